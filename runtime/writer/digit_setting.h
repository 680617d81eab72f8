// A setting from the environment that takes one digit of a range. One digit only: "03", " 3" or
// "3.0" are more likely a slip than a wish, so they are refused with the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

struct DigitSetting {
    std::optional<int> value;  // the digit asked for, when the value is one
    std::string problem;       // what is wrong with a value that is set but no such digit; else empty
};

// What `variable`'s `value` (nullptr: unset) asks for of lowest..highest; a problem names the value
// as no `what` of that range and says that `fallback` holds.
DigitSetting parse_digit_setting(const char* variable, const char* value, int lowest, int highest,
                                 std::string_view what, std::string_view fallback);

}  // namespace rt
