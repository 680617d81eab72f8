// The bytes of one output file, written through POSIX calls so that every
// failure is seen: each append goes to the file at once (nothing waits in a
// user-space buffer), so a writer that dies keeps what it appended.
#pragma once

#include <cstdint>
#include <string>

#include "asf/asf_muxer.h"
#include "wm_runtime.h"

namespace rt {

class FileOutput final : public asf::ByteSink {
public:
    FileOutput() = default;
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Creates or truncates the file; closes any file open before.
    HRESULT open(const std::string& utf8_path);
    bool is_open() const { return descriptor_ >= 0; }

    bool append(std::span<const std::uint8_t> bytes) override;
    bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

    // Flushes to the device and closes. The first failure of the file's life
    // (a write, the flush or the close) decides the status.
    HRESULT close();

    std::uint64_t size() const { return size_; }
    // The first write failure since open(), S_OK while there is none.
    HRESULT failure() const { return failure_; }

private:
    bool write_all(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void note_failure(int error_number);

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    HRESULT failure_ = S_OK;
};

// The status for a system error number met opening or writing a file.
HRESULT status_from_errno(int error_number);

}  // namespace rt
