/*
 * Turns a setting's text into a number by trying the names first and plain decimal digits next,
 * and otherwise returns a message without a value.
 */
#include "writer/number_setting.h"

#include <charconv>

namespace rt {

NumberSetting parse_number_setting(const char* variable, const char* value, int highest,
                                   std::initializer_list<NamedNumber> names, std::string_view what,
                                   std::string_view accepted) {
    if (value == nullptr || *value == '\0') return {};
    const std::string_view text(value);
    for (const NamedNumber& named : names)
        if (text == named.name) return {named.value, {}};
    const bool digits = text.find_first_not_of("0123456789") == std::string_view::npos;
    // The text is not empty here, so text[0] exists. "0" passes, "007" does not.
    if (digits && (text.size() == 1 || text[0] != '0')) {
        int number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars reports a number too large for int as an error instead of wrapping it. With a
        // limit of 60, both "61" and "99999999999" therefore end in the message.
        if (error == std::errc{} && end == text.data() + text.size() && number <= highest) return {number, {}};
    }
    return {std::nullopt, std::string(variable) + "='" + std::string(text) + "' is no " + std::string(what) +
                              "; the default is used. Set it to " + std::string(accepted) + ", or unset it."};
}

}  // namespace rt
