// ASFW_LOOKAHEAD: how many pictures after each reference picture the video encoder looks at to
// give what later pictures reuse a finer quantiser (temporal propagation): 0 or `off` for none,
// up to max_lookahead (number_setting.h). Unset or empty: the default. Any other value is refused
// with a message and the default is used.
#pragma once

#include "writer/number_setting.h"

namespace rt {

inline constexpr const char* lookahead_variable = "ASFW_LOOKAHEAD";

inline constexpr int max_lookahead = 60;
// Off: on the natural clips it gains on still scenes only (street576 -10.1 % BD-rate at 10
// pictures, -10.7 % at 20), and costs 5-16 % more instructions at 10 and a frame of memory per
// picture held (3.1 MB at 1080p).
inline constexpr int default_lookahead = 0;

// What the variable's value asks for (nullptr: unset).
NumberSetting parse_lookahead(const char* value);

NumberSetting lookahead_from_environment();

}  // namespace rt
