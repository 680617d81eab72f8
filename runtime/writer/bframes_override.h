// ASFW_BFRAMES: the most B pictures the video encoder puts between two references, for every
// video stream a writer codes (0..7; 0 codes I and P pictures only, in display order). Unset or
// empty, the runtime's default holds; a value that is no such count is refused with a message and
// the default holds too.
#pragma once

#include "writer/digit_setting.h"

namespace rt {

inline constexpr const char* bframes_variable = "ASFW_BFRAMES";
// B pictures stay off unless asked for.
inline constexpr int default_b_pictures = 0;

using BFramesOverride = DigitSetting;  // value: the count asked for

// What the variable's value asks for (nullptr: unset).
BFramesOverride parse_bframes_override(const char* value);

BFramesOverride bframes_override_from_environment();

}  // namespace rt
