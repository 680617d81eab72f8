/*
 * Accepts a value only if it is a single character between the two limits, and otherwise returns a
 * message without a value.
 */
#include "writer/digit_setting.h"

namespace rt {

DigitSetting parse_digit_setting(const char* variable, const char* value, int lowest, int highest,
                                 std::string_view what, std::string_view fallback) {
    if (value == nullptr || *value == '\0') return {};
    const std::string_view text(value);
    // Compares characters, so both limits must themselves lie in 0..9. With 0..7, "5" gives 5,
    // while "8" and "05" go on to the message.
    if (text.size() == 1 && text[0] >= '0' + lowest && text[0] <= '0' + highest) return {text[0] - '0', {}};
    return {std::nullopt, std::string(variable) + "='" + std::string(text) + "' is no " + std::string(what) + " " +
                              std::to_string(lowest) + ".." + std::to_string(highest) + "; " + std::string(fallback) +
                              ". Set it to one of those or unset it."};
}

}  // namespace rt
