// Decoding of the process locale's multibyte encoding to UTF-16.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace asfw {

// True when the current locale's text is to be read as UTF-8: the "C" and
// "POSIX" locales (whose own encoding is plain ASCII, a subset) and every
// locale whose codeset is UTF-8.
bool locale_text_is_utf8();

// Decodes `input` in the current locale's multibyte encoding, writing UTF-16
// into `output` while it fits in `capacity`. Returns the number of units the
// whole input needs, or nothing when a sequence is invalid or truncated.
std::optional<std::size_t> locale_to_utf16(std::string_view input, char16_t* output, std::size_t capacity);

}  // namespace asfw
