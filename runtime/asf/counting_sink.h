// Wraps the caller's ByteSink: counts what was appended and remembers the
// first refusal, after which nothing more is attempted.
#pragma once

#include <cstdint>
#include <span>

#include "asf_muxer.h"

namespace asf {

class CountingSink {
public:
    explicit CountingSink(ByteSink& sink) : sink_(sink) {}

    bool append(std::span<const std::uint8_t> bytes) {
        if (failed_ || !sink_.append(bytes)) return fail();
        bytes_ += bytes.size();
        return true;
    }

    bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        if (failed_ || !sink_.write_at(offset, bytes)) return fail();
        return true;
    }

    std::uint64_t bytes() const { return bytes_; }
    bool failed() const { return failed_; }

private:
    bool fail() {
        failed_ = true;
        return false;
    }

    ByteSink& sink_;
    std::uint64_t bytes_ = 0;
    bool failed_ = false;
};

}  // namespace asf
