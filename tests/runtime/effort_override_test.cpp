// ASFW_EFFORT: which values override the stream's effort, and what a wrong one does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "runtime_fixtures.h"
#include "scoped_variable.h"
#include "writer/effort_override.h"
#include "writer/video_pipeline.h"

namespace rt::test {
namespace {

// 4 is the last accepted value and 5 the first refused one. A leading zero or a space on either
// side is refused as well, although a lenient parser would read 3 from each of those rows. Null
// and empty count as not set, with no problem text.
TEST(EffortOverride, TakesOneDigitOfTheEffortRangeAndNamesAnythingElse) {
    struct Case {
        const char* value;
        std::optional<int> effort;
        bool problem;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, false},
        {"", std::nullopt, false},
        {"0", 0, false},
        {"4", 4, false},
        {"5", std::nullopt, true},
        {"-1", std::nullopt, true},
        {"03", std::nullopt, true},
        {" 3", std::nullopt, true},
        {"3 ", std::nullopt, true},
        {"high", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value == nullptr ? "unset" : std::string("'").append(c.value).append("'");
        const EffortOverride parsed = parse_effort_override(c.value);
        EXPECT_EQ(parsed.value, c.effort) << shown;
        if (c.problem) {
            EXPECT_NE(parsed.problem.find("ASFW_EFFORT=" + shown), std::string::npos) << parsed.problem;
            EXPECT_NE(parsed.problem.find("0..4"), std::string::npos) << parsed.problem;
        } else {
            EXPECT_EQ(parsed.problem, "") << shown;
        }
    }
}

class EffortOfAStream : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so config is ready to be read. Complexity
    // 1 then gives the stream a known effort for the variable to override.
    EffortOfAStream() {
        stream = settings_of(config.get());
        const DWORD complexity = 1;
        stream.properties.set(u"_COMPLEXITYEX", WMT_TYPE_DWORD,
                              {reinterpret_cast<const BYTE*>(&complexity), sizeof complexity});
    }
    // Builds the configuration anew at each call, so it sees the variable as it is at that moment.
    int effort() const { return stream_encoder_config(stream, input).value().effort; }

    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    StreamSettings stream;
    RawVideoFormat input{64, 48, false};
};

TEST_F(EffortOfAStream, TheVariableOverridesTheComplexityProperty) {
    {
        // The inner block ends this setting before the loop makes its own.
        const ScopedVariable unset(effort_variable, nullptr);
        EXPECT_EQ(effort(), 1);
    }
    // These are the two ends of the range. Neither equals the property's 1, so a match can only
    // come from the variable.
    for (const char* value : {"0", "4"}) {
        const ScopedVariable set(effort_variable, value);
        EXPECT_EQ(effort(), std::atoi(value));
    }
}

TEST_F(EffortOfAStream, AWrongValueLeavesThePropertyInChargeAndSaysSoOnceWhenThePipelineOpens) {
    const ScopedVariable wrong(effort_variable, "9");
    // Called before the capture starts, so nothing it might print counts towards the text compared
    // below.
    EXPECT_EQ(effort(), 1);
    VideoPipeline pipeline;
    ::testing::internal::CaptureStderr();
    const HRESULT opened = pipeline.open(stream, input);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, S_OK);
    // The whole output is compared, not searched, so a repeated message or any other line on
    // stderr fails the test.
    EXPECT_EQ(said, "asfwriter: " + parse_effort_override("9").problem + "\n");
}

}  // namespace
}  // namespace rt::test
