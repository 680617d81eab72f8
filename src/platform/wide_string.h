// The system's UTF-16 string services that the codec and input names go through.
#pragma once

#include "wm_runtime.h"

namespace asfw {

// Whole, case-sensitive comparison by code unit: below 0, 0 or above 0. A null
// string sorts before every other and equals another null.
int lstrcmpW(LPCWSTR first, LPCWSTR second);

// Length in UTF-16 units, without the terminator; 0 for null.
int lstrlenW(LPCWSTR text);

// Compares at most `count` leading units, ignoring letter case in ASCII and
// Latin-1 (U+00C0 to U+00DE fold to U+00E0 to U+00FE, U+00D7 excepted).
// Stops at a terminator. A count of 0 or less compares equal.
int StrCmpNIW(LPCWSTR first, LPCWSTR second, int count);

}  // namespace asfw
