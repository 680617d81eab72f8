// A file read front to back, from a path or from an already open stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace asfenc {

class InputFile {
public:
    // Throws Error naming the path when it cannot be opened.
    static InputFile open(const std::string& path);
    // Takes ownership of stream; name is used in messages.
    static InputFile adopt(std::FILE* stream, std::string name);
    // Standard input, not closed at the end.
    static InputFile standard_input();

    const std::string& name() const { return name_; }

    // Reads until data is full or the input ends; returns the bytes read.
    // Throws Error on a read failure.
    size_t read(std::span<uint8_t> data);
    // Reads one byte; nullopt at the end.
    std::optional<uint8_t> read_byte();
    // Throws Error when the stream cannot seek (a pipe).
    void seek(int64_t offset);
    int64_t position();
    // Bytes from here to the end, when the input is a regular file.
    std::optional<int64_t> remaining();

private:
    struct Closer {
        bool owned = true;
        void operator()(std::FILE* stream) const {
            if (owned) std::fclose(stream);
        }
    };

    InputFile(std::FILE* stream, bool owned, std::string name)
        : stream_(stream, Closer{owned}), name_(std::move(name)) {}

    std::unique_ptr<std::FILE, Closer> stream_;
    std::string name_;
};

}  // namespace asfenc
