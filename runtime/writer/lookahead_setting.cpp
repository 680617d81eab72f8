#include "writer/lookahead_setting.h"

#include <cstdlib>
#include <string_view>

namespace rt {

LookaheadSetting parse_lookahead(const char* value) {
    if (value == nullptr || *value == '\0') return {};
    const std::string_view text(value);
    if (text == "off") return {0, {}};
    // Digits only, without a leading zero but for 0 itself.
    if (text.size() <= 2 && text.find_first_not_of("0123456789") == std::string_view::npos &&
        (text.size() == 1 || text[0] != '0')) {
        const int pictures = std::atoi(std::string(text).c_str());
        if (pictures <= max_lookahead) return {pictures, {}};
    }
    return {std::nullopt, std::string(lookahead_variable) + "='" + std::string(text) +
                              "' is no look-ahead; the default is used. Set it to off or a number of pictures 0.." +
                              std::to_string(max_lookahead) + ", or unset it."};
}

LookaheadSetting lookahead_from_environment() { return parse_lookahead(std::getenv(lookahead_variable)); }

}  // namespace rt
