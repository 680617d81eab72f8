/*
 * Decodes text one character at a time with the C library and hands each code point to a
 * Utf16Writer, which goes on counting once the output is full. The locale is process-wide state,
 * looked up at each call, so it must not change during a conversion.
 */
#include "locale_to_utf16.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "utf16_writer.h"

// wchar_t must hold Unicode code points for the locale's characters to carry over.
static_assert(__STDC_ISO_10646__ > 0 && sizeof(wchar_t) == 4);

namespace asfw {
namespace {

bool names_utf8(const char* codeset) {
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 ||
           std::strcmp(codeset, "UTF8") == 0 || std::strcmp(codeset, "utf-8") == 0;
}

}  // namespace

bool locale_text_is_utf8() {
    // A null locale name only queries the setting and changes nothing.
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
        return true;
    }
    return names_utf8(nl_langinfo(CODESET));
}

std::optional<std::size_t> locale_to_utf16(std::string_view input, char16_t* output, std::size_t capacity) {
    Utf16Writer writer(output, capacity);
    std::mbstate_t state{};
    std::size_t at = 0;
    while (at < input.size()) {
        wchar_t character = 0;
        const std::size_t used = std::mbrtowc(&character, input.data() + at, input.size() - at, &state);
        // -1 marks an invalid sequence, -2 one cut off by the end of the input; neither is a
        // length to advance by.
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            return std::nullopt;
        }
        if (!writer.put(static_cast<char32_t>(character))) {
            return std::nullopt;
        }
        at += used == 0 ? 1 : used;  // 0 is a decoded NUL, one byte long
    }
    return writer.units();
}

}  // namespace asfw
