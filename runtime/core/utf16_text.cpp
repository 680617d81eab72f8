/*
 * Moves text across the interface boundary: read_text copies a caller's string in, copy_text_out
 * answers into a caller's buffer, and to_utf8 and widen convert between encodings. The functions
 * share no state, and unusable input comes back as an empty optional or a failure status.
 */
#include "core/utf16_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/runtime_status.h"

namespace rt {

std::optional<std::u16string> read_text(LPCWSTR text) {
    if (text == nullptr) return std::nullopt;
    std::size_t length = 0;
    while (text[length] != u'\0') {
        // Exactly 32768 units are still accepted; a 32769th that is not zero gives up, which
        // bounds the scan of an unterminated string.
        if (++length > max_text_units) return std::nullopt;
    }
    return std::u16string(text, length);
}

template <class Count>
HRESULT copy_text_out(std::u16string_view text, WCHAR* buffer, Count* capacity) {
    if (capacity == nullptr) return E_POINTER;
    const std::size_t needed = text.size() + 1;
    // The count must fit the caller's type: with WORD, 65535 units plus the terminator need 65536,
    // which would wrap to 0.
    if (needed > std::numeric_limits<Count>::max()) return E_INVALIDARG;
    // The incoming capacity is not looked at here, so a caller may leave it unset when asking for
    // the size.
    if (buffer == nullptr) {
        *capacity = static_cast<Count>(needed);
        return S_OK;
    }
    if (*capacity < needed) {
        *capacity = static_cast<Count>(needed);
        return RT_E_BUFFER_TOO_SMALL;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    *capacity = static_cast<Count>(needed);
    return S_OK;
}

// The template body is visible in this file alone, so another count type needs its own
// instantiation here.
template HRESULT copy_text_out<DWORD>(std::u16string_view, WCHAR*, DWORD*);
template HRESULT copy_text_out<WORD>(std::u16string_view, WCHAR*, WORD*);

std::optional<std::string> to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= text.size()) return std::nullopt;
            const std::uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // For the pair D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::u16string widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace rt
