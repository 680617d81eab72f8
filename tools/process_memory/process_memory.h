// What this process holds in memory, for checks that memory stays flat over a
// long recording.
#pragma once

#include <cstdint>

namespace asfw::memory {

// Resident set size, from /proc/self/statm; 0 when it cannot be read.
std::uint64_t resident_bytes();

// Bytes allocated on the heap and not yet freed: the allocator's own count,
// which (unlike the resident size) neither pages nor a sanitizer's
// quarantine of freed blocks blur.
std::uint64_t live_heap_bytes();

}  // namespace asfw::memory
