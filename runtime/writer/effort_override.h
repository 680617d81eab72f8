// ASFW_EFFORT: the video encoder's effort for every video stream a writer codes. The library's
// calls fix the stream's complexity property, so the environment is how a user reaches the other
// levels. Unset or empty, the property decides; a value that is no effort is refused with a message
// and the property decides too, so a mistyped setting never stops a recording.
#pragma once

#include <optional>
#include <string>

namespace rt {

inline constexpr const char* effort_variable = "ASFW_EFFORT";

struct EffortOverride {
    std::optional<int> effort;  // the level asked for, when the value is one
    std::string problem;        // what is wrong with a value that is set but no effort; else empty
};

// What the variable's value asks for (nullptr: unset).
EffortOverride parse_effort_override(const char* value);

EffortOverride effort_override_from_environment();

}  // namespace rt
