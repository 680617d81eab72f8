/*
 * Reads the encoder's effort level from the environment through the shared one-digit parser, with
 * the range taken from the encoder's presets.
 */
#include "writer/effort_override.h"

#include <cstdlib>

#include "vc1/effort_presets.h"

namespace rt {

EffortOverride parse_effort_override(const char* value) {
    return parse_digit_setting(effort_variable, value, vc1::lowest_effort, vc1::highest_effort, "effort level",
                               "the stream's own effort is used");
}

EffortOverride effort_override_from_environment() { return parse_effort_override(std::getenv(effort_variable)); }

}  // namespace rt
