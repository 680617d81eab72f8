// The system text service that turns the host's 8-bit text into UTF-16.
#pragma once

#include <cstdint>

#include "wm_runtime.h"

namespace asfw {

// The code page of the host's text: the process locale's multibyte encoding.
inline constexpr std::uint32_t CP_ACP = 0;

// Converts `sourceLength` bytes of `source` (-1: up to and including its
// terminator) to UTF-16 in `target`, which holds `targetCapacity` units.
// Returns the number of units written, terminator included when it was part of
// the source; with a capacity of 0 nothing is written and the number needed is
// returned. Returns 0 on every failure: an unknown code page, flags other than
// 0, a source length of 0 or below -1, a null pointer, input that is not valid
// in the encoding (always refused, never replaced), or a target too small; the
// target's content is then unspecified.
int MultiByteToWideChar(std::uint32_t codePage, DWORD flags, const char* source, int sourceLength, WCHAR* target,
                        int targetCapacity);

}  // namespace asfw
