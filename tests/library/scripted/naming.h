// How the call log writes identifiers, UTF-16 text and setting values.
#pragma once

#include <string>
#include <string_view>

#include "wm_runtime.h"

namespace scripted {

// "Video", "Audio", "I420", "IWMMediaProps", ... or the GUID's digits.
std::string guid_name(const GUID& guid);

// The runtime's wide text (char16_t, or wchar_t on Windows) as UTF-16 units;
// empty for null.
std::u16string units(LPCWSTR text);

// UTF-8 for the log; a lone surrogate is written as \u{XXXX}.
std::string narrow(std::u16string_view text);
std::string narrow(LPCWSTR text);

// The number an in-out count holds, or "null".
std::string count_text(const DWORD* count);

// A setting value: the number for 4 bytes or fewer, else its bytes in hex.
std::string value_text(const BYTE* value, DWORD size);

}  // namespace scripted
