#include "writer/bframes_override.h"

#include <cstdlib>
#include <string_view>

namespace rt {

BFramesOverride parse_bframes_override(const char* value) {
    if (value == nullptr || *value == '\0') return {};
    const std::string_view text(value);
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') return {text[0] - '0', {}};
    return {std::nullopt, std::string(bframes_variable) + "='" + std::string(text) +
                              "' is no count of B pictures 0..7; " + std::to_string(default_b_pictures) +
                              " is used. Set it to one of those or unset it."};
}

BFramesOverride bframes_override_from_environment() { return parse_bframes_override(std::getenv(bframes_variable)); }

}  // namespace rt
