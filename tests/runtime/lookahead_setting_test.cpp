// ASFW_LOOKAHEAD: which values set the look-ahead of temporal propagation, and what a wrong one does.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "writer/lookahead_setting.h"

namespace rt::test {
namespace {

// Runs parse_lookahead over a table of values and checks both halves of its result: the number of
// pictures, and the problem text. An unset or empty value gives neither a number nor a problem,
// "off" and "0" both give 0, and a refused value gives no number but a message. Parsing is strict,
// so a leading zero or a trailing space is refused as well.
TEST(LookaheadSetting, TakesOffOrPicturesUpTo60AndNamesAnythingElse) {
    struct Case {
        const char* value;
        std::optional<int> pictures;
        bool problem;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, false},
        {"", std::nullopt, false},
        {"off", 0, false},
        {"0", 0, false},
        {"7", 7, false},
        {"60", 60, false},
        {"61", std::nullopt, true},
        {"100", std::nullopt, true},
        {"-1", std::nullopt, true},
        {"08", std::nullopt, true},
        {"2 ", std::nullopt, true},
        {"on", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value == nullptr ? "unset" : std::string("'").append(c.value).append("'");
        const NumberSetting parsed = parse_lookahead(c.value);
        EXPECT_EQ(parsed.value, c.pictures) << shown;
        if (c.problem) {
            // The message must quote the value as it was given: "2 " has to appear as
            // ASFW_LOOKAHEAD='2 ', where the quotes make the stray space visible.
            EXPECT_NE(parsed.problem.find("ASFW_LOOKAHEAD=" + shown), std::string::npos) << parsed.problem;
            EXPECT_NE(parsed.problem.find("0..60"), std::string::npos) << parsed.problem;
        } else {
            EXPECT_EQ(parsed.problem, "") << shown;
        }
    }
}

}  // namespace
}  // namespace rt::test
