/*
 * Reads the B picture count from the environment through the shared one-digit parser, with 0..7 as
 * the range and default_b_pictures named in the message as the fallback.
 */
#include "writer/bframes_override.h"

#include <cstdlib>
#include <string>

namespace rt {

BFramesOverride parse_bframes_override(const char* value) {
    return parse_digit_setting(bframes_variable, value, 0, 7, "count of B pictures",
                               std::to_string(default_b_pictures) + " is used");
}

BFramesOverride bframes_override_from_environment() { return parse_bframes_override(std::getenv(bframes_variable)); }

}  // namespace rt
