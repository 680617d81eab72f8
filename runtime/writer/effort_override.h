// ASFW_EFFORT: the video encoder's effort for every video stream a writer codes. The library's
// calls fix the stream's complexity property, so the environment is how a user reaches the other
// levels. Unset or empty, the property decides; a value that is no effort is refused with a message
// and the property decides too, so a mistyped setting never stops a recording.
#pragma once

#include "writer/digit_setting.h"

namespace rt {

inline constexpr const char* effort_variable = "ASFW_EFFORT";

using EffortOverride = DigitSetting;  // value: the level asked for

// What the variable's value asks for (nullptr: unset).
EffortOverride parse_effort_override(const char* value);

EffortOverride effort_override_from_environment();

}  // namespace rt
