/*
 * Turns identifiers, wide strings and raw values into readable text, with a fallback for input
 * that has no regular form: an unknown GUID is shown by its leading fields, an unpaired surrogate
 * as an escape, a null pointer as "null". Wide text is first copied to UTF-16 units and then
 * encoded as UTF-8.
 */
#include "naming.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace scripted {
namespace {

// Holds addresses, not copies, so the table does not depend on the GUIDs' values being set up
// before it.
const std::pair<const GUID*, const char*> known_guids[] = {
    {&WMMEDIATYPE_Video, "Video"},
    {&WMMEDIATYPE_Audio, "Audio"},
    {&WMMEDIASUBTYPE_I420, "I420"},
    {&WMMEDIASUBTYPE_YV12, "YV12"},
    {&WMMEDIASUBTYPE_PCM, "PCM"},
    {&WMMEDIASUBTYPE_WMV3, "WMV3"},
    {&WMMEDIASUBTYPE_WMAudioV8, "WMA"},
    {&IID_IUnknown, "IUnknown"},
    {&IID_IWMProfileManager, "IWMProfileManager"},
    {&IID_IWMCodecInfo3, "IWMCodecInfo3"},
    {&IID_IWMProfile, "IWMProfile"},
    {&IID_IWMStreamConfig, "IWMStreamConfig"},
    {&IID_IWMMediaProps, "IWMMediaProps"},
    {&IID_IWMVideoMediaProps, "IWMVideoMediaProps"},
    {&IID_IWMInputMediaProps, "IWMInputMediaProps"},
    {&IID_IWMPropertyVault, "IWMPropertyVault"},
    {&IID_IWMWriter, "IWMWriter"},
    {&IID_IWMWriterAdvanced2, "IWMWriterAdvanced2"},
    {&IID_IWMWriterPreprocess, "IWMWriterPreprocess"},
    {&IID_IWMWriterSink, "IWMWriterSink"},
    {&IID_IWMWriterFileSink, "IWMWriterFileSink"},
    {&IID_IWMWriterFileSink2, "IWMWriterFileSink2"},
    {&IID_INSSBuffer, "INSSBuffer"},
};

// Picks one to four bytes by the size of the code point: 0xE9 is below 0x800 and becomes C3 A9.
// Surrogates are not checked here; narrow() keeps them out.
void append_utf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

}  // namespace

std::string guid_name(const GUID& guid) {
    for (const auto& [known, name] : known_guids) {
        if (*known == guid) {
            return name;
        }
    }
    char digits[40];
    std::snprintf(digits, sizeof(digits), "{%08x-%04x-%04x-...}", static_cast<unsigned>(guid.Data1), guid.Data2,
                  guid.Data3);
    return digits;
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        // The bound is tested before the next unit is read, so a high surrogate at the end falls
        // through to the escape.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "\\u{%04X}", static_cast<unsigned>(unit));
            out += escaped;
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// Null gives an empty string here; the narrow() overload below tests for null first to keep the
// two apart.
std::u16string units(LPCWSTR text) {
    static_assert(sizeof(WCHAR) == sizeof(char16_t));
    std::u16string copy;
    for (; text != nullptr && *text != 0; ++text) {
        copy += static_cast<char16_t>(*text);
    }
    return copy;
}

std::string narrow(LPCWSTR text) { return text == nullptr ? "null" : narrow(units(text)); }

std::string count_text(const DWORD* count) { return count == nullptr ? "null" : std::to_string(*count); }

std::string value_text(const BYTE* value, DWORD size) {
    if (value == nullptr) {
        return "null";
    }
    // Up to four bytes are read as a number in the machine's byte order, with the bytes not
    // supplied left zero; longer values become two hex digits a byte. On a little-endian machine
    // 01 00 00 00 gives "1".
    if (size <= 4) {
        std::uint32_t number = 0;
        std::memcpy(&number, value, size);
        return std::to_string(number);
    }
    std::string hex;
    for (DWORD i = 0; i < size; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02x", value[i]);
        hex += byte;
    }
    return hex;
}

}  // namespace scripted
