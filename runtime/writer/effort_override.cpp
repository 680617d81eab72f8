#include "writer/effort_override.h"

#include <cstdlib>
#include <string_view>

#include "vc1/effort_presets.h"

namespace rt {

EffortOverride parse_effort_override(const char* value) {
    if (value == nullptr || *value == '\0') return {};
    const std::string_view text(value);
    // One digit only: "03", " 3" or "3.0" are more likely a slip than a wish.
    if (text.size() == 1 && text[0] >= '0' + vc1::lowest_effort && text[0] <= '0' + vc1::highest_effort) {
        return {text[0] - '0', {}};
    }
    return {std::nullopt, std::string(effort_variable) + "='" + std::string(text) + "' is no effort level " +
                              std::to_string(vc1::lowest_effort) + ".." + std::to_string(vc1::highest_effort) +
                              "; the stream's own effort is used. Set it to one of those or unset it."};
}

EffortOverride effort_override_from_environment() { return parse_effort_override(std::getenv(effort_variable)); }

}  // namespace rt
