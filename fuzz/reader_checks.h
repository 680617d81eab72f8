// What every asfenc reader owes a bad file, for the reader fuzzers: an
// asfenc::Error that names the input, and nothing else (any other exception
// escapes to libFuzzer as a crash).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "error.h"

namespace fuzz {

[[noreturn]] inline void reader_fault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "reader fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void require(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) reader_fault(what, detail);
}

// Runs `read`; an Error must say which input failed.
template <class Read>
bool completes_or_explains(const std::string& input_name, Read&& read) {
    try {
        read();
        return true;
    } catch (const asfenc::Error& error) {
        const std::string message = error.what();
        require(message.find(input_name) != std::string::npos, "an error does not name the input:", message);
        return false;
    }
}

// A frame buffer of the size a header or the options give, as asfenc
// allocates it; left uninitialised so that a 4096x4096 frame costs no more
// than the bytes read into it.
struct FrameBuffer {
    explicit FrameBuffer(std::size_t size) : bytes(new std::uint8_t[size]), span(bytes.get(), size) {}
    std::unique_ptr<std::uint8_t[]> bytes;
    std::span<std::uint8_t> span;
};

inline std::uint64_t fingerprint(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const std::uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

}  // namespace fuzz
