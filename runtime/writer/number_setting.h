// A setting from the environment that takes a whole number up to a limit, or one of a few names
// standing for numbers. Digits only, and no leading zero but in 0 itself: "08" or " 8" are more
// likely a slip than a wish, so they are refused with the rest.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

struct NamedNumber {
    std::string_view name;
    int value;
};

struct NumberSetting {
    std::optional<int> value;  // what the value asks for, when it is one
    std::string problem;       // what is wrong with a value that is set but none; else empty
};

// What `variable`'s `value` (nullptr or empty: unset) asks for of 0..highest or `names`; a problem
// names the value as no `what`, says the default is used and that `accepted` would be taken.
NumberSetting parse_number_setting(const char* variable, const char* value, int highest,
                                   std::initializer_list<NamedNumber> names, std::string_view what,
                                   std::string_view accepted);

}  // namespace rt
