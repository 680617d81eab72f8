// UTF-16 text at the interfaces: reading a caller's zero-terminated string,
// answering into a caller's buffer of a given capacity, and UTF-8 for paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wm_runtime.h"

namespace rt {

// Longest name or path read from a caller, in UTF-16 units.
inline constexpr std::size_t max_text_units = 32768;

// The caller's zero-terminated text, or no value when it is null or longer
// than max_text_units.
std::optional<std::u16string> read_text(LPCWSTR text);

// Answers text into name[capacity] (terminator included). With a null buffer
// only the capacity needed is reported; with a short one, RT_E_BUFFER_TOO_SMALL
// and the capacity needed.
template <class Count>
HRESULT copy_text_out(std::u16string_view text, WCHAR* buffer, Count* capacity);

// UTF-8 of valid UTF-16 (surrogates paired), else no value.
std::optional<std::string> to_utf8(std::u16string_view text);

// UTF-16 of ASCII text, for names and descriptions built inside.
std::u16string widen(std::string_view ascii);

}  // namespace rt
