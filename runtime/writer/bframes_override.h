// ASFW_BFRAMES: the most B pictures the video encoder puts between two references, for every
// video stream a writer codes (0..7; 0 codes I and P pictures only, in display order). Unset or
// empty, the runtime's default holds; a value that is no such count is refused with a message and
// the default holds too.
#pragma once

#include <optional>
#include <string>

namespace rt {

inline constexpr const char* bframes_variable = "ASFW_BFRAMES";
// B pictures stay off unless asked for.
inline constexpr int default_b_pictures = 0;

struct BFramesOverride {
    std::optional<int> count;  // the count asked for, when the value is one
    std::string problem;       // what is wrong with a value that is set but no count; else empty
};

// What the variable's value asks for (nullptr: unset).
BFramesOverride parse_bframes_override(const char* value);

BFramesOverride bframes_override_from_environment();

}  // namespace rt
