/*
 * Reads the look-ahead from the environment through the shared number parser, with "off" as a name
 * for 0 and max_lookahead as the limit.
 */
#include "writer/lookahead_setting.h"

#include <cstdlib>
#include <string>

namespace rt {

NumberSetting parse_lookahead(const char* value) {
    const std::string accepted = "off or a number of pictures 0.." + std::to_string(max_lookahead);
    return parse_number_setting(lookahead_variable, value, max_lookahead, {{"off", 0}}, "look-ahead", accepted);
}

NumberSetting lookahead_from_environment() { return parse_lookahead(std::getenv(lookahead_variable)); }

}  // namespace rt
