#include "utf8_to_utf16.h"

#include "utf16_writer.h"

namespace asfw {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// Length of the sequence a lead byte starts and the bits it carries; 0 for a
// byte that cannot lead (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
struct Lead {
    std::size_t length;
    char32_t bits;
};

Lead classify(unsigned char byte) {
    if (byte < 0x80u) {
        return {1, byte};
    }
    if (byte >= 0xC2u && byte <= 0xDFu) {
        return {2, byte & 0x1Fu};
    }
    if (byte >= 0xE0u && byte <= 0xEFu) {
        return {3, byte & 0x0Fu};
    }
    if (byte >= 0xF0u && byte <= 0xF4u) {
        return {4, byte & 0x07u};
    }
    return {0, 0};
}

// The smallest value each sequence length may carry; below it the form is overlong.
constexpr char32_t smallest_of_length[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

std::optional<std::size_t> utf8_to_utf16(std::string_view input, char16_t* output, std::size_t capacity) {
    Utf16Writer writer(output, capacity);
    std::size_t at = 0;
    while (at < input.size()) {
        const Lead lead = classify(static_cast<unsigned char>(input[at]));
        if (lead.length == 0 || input.size() - at < lead.length) {
            return std::nullopt;
        }
        char32_t value = lead.bits;
        for (std::size_t i = 1; i < lead.length; ++i) {
            const auto byte = static_cast<unsigned char>(input[at + i]);
            if (!is_continuation(byte)) {
                return std::nullopt;
            }
            value = (value << 6) | (byte & 0x3Fu);
        }
        if (value < smallest_of_length[lead.length] || !writer.put(value)) {
            return std::nullopt;
        }
        at += lead.length;
    }
    return writer.units();
}

}  // namespace asfw
