// Strict UTF-8 decoding to UTF-16.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace asfw {

// Decodes `input` and writes the UTF-16 units, with surrogate pairs above
// U+FFFF, into `output` while they fit in `capacity`. Returns the number of
// units the whole input needs, or nothing when the input is not well-formed
// UTF-8: overlong forms, surrogate code points, values above U+10FFFF, stray
// continuation bytes and truncated sequences are all refused.
std::optional<std::size_t> utf8_to_utf16(std::string_view input, char16_t* output, std::size_t capacity);

}  // namespace asfw
