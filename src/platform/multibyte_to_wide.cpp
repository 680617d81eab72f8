/*
 * Checks the arguments, measures the source, then picks the decoder that suits the current locale.
 * Both decoders report the units the whole input needs, so a target too small shows only after
 * decoding.
 */
#include "multibyte_to_wide.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "locale_to_utf16.h"
#include "utf8_to_utf16.h"

namespace asfw {

int MultiByteToWideChar(std::uint32_t codePage, DWORD flags, const char* source, int sourceLength, WCHAR* target,
                        int targetCapacity) {
    // An empty source is refused, so a result of 0 always means failure.
    if (codePage != CP_ACP || flags != 0 || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        targetCapacity < 0 || (targetCapacity > 0 && target == nullptr)) {
        return 0;
    }
    // With -1, "ab" gives 3 bytes: the terminator is decoded like any other character.
    const std::size_t length = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceLength);
    const std::string_view input(source, length);
    const auto capacity = static_cast<std::size_t>(targetCapacity);
    const std::optional<std::size_t> needed =
        locale_text_is_utf8() ? utf8_to_utf16(input, target, capacity) : locale_to_utf16(input, target, capacity);
    // A count of units never exceeds the count of bytes, so it fits in an int.
    if (!needed || (capacity > 0 && *needed > capacity)) {
        return 0;
    }
    return static_cast<int>(*needed);
}

}  // namespace asfw
