// ASFW_BFRAMES: which values set the B pictures per group, and what a wrong one does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "runtime_fixtures.h"
#include "scoped_variable.h"
#include "writer/bframes_override.h"
#include "writer/video_pipeline.h"

namespace rt::test {
namespace {

// Null and empty both mean that nothing is overridden and nothing is reported. Otherwise exactly
// one digit is taken: 7 is the last accepted value and 8 the first refused one. "02" and "2 "
// stand in the table because a lenient number parser would read both as 2.
TEST(BFramesOverride, TakesOneDigitFrom0To7AndNamesAnythingElse) {
    struct Case {
        const char* value;
        std::optional<int> count;
        bool problem;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, false},
        {"", std::nullopt, false},
        {"0", 0, false},
        {"7", 7, false},
        {"8", std::nullopt, true},
        {"-1", std::nullopt, true},
        {"02", std::nullopt, true},
        {"2 ", std::nullopt, true},
        {"two", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // The problem text has to quote the value as given, so for "2 " the search below is for
        // ASFW_BFRAMES='2 ' with the space inside the quotes.
        const std::string shown = c.value == nullptr ? "unset" : std::string("'").append(c.value).append("'");
        const BFramesOverride parsed = parse_bframes_override(c.value);
        EXPECT_EQ(parsed.value, c.count) << shown;
        if (c.problem) {
            EXPECT_NE(parsed.problem.find("ASFW_BFRAMES=" + shown), std::string::npos) << parsed.problem;
            EXPECT_NE(parsed.problem.find("0..7"), std::string::npos) << parsed.problem;
        } else {
            EXPECT_EQ(parsed.problem, "") << shown;
        }
    }
}

TEST(BFramesOverride, SetsTheStreamsEncoderWherePPicturesAreAndSaysWhatIsWrong) {
    const ScopedVariable variable(bframes_variable, nullptr);
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    const StreamSettings stream = settings_of(config.get());
    const RawVideoFormat input{64, 48, false};

    // The variable changes between these calls while stream and input stay the same, so each call
    // has to read the environment again.
    EXPECT_EQ(stream_encoder_config(stream, input).value().max_b_pictures, default_b_pictures);
    setenv(bframes_variable, "3", 1);
    EXPECT_EQ(stream_encoder_config(stream, input).value().max_b_pictures, 3);
    // Every picture a key frame leaves no room for B pictures.
    StreamSettings all_key = stream;
    // The variable still holds "3" here, and the key frame spacing wins over it.
    all_key.max_key_frame_spacing = 1;
    EXPECT_EQ(stream_encoder_config(all_key, input).value().max_b_pictures, 0);

    setenv(bframes_variable, "9", 1);
    // 9 falls back to the default count; it is not clamped to 7.
    EXPECT_EQ(stream_encoder_config(stream, input).value().max_b_pictures, default_b_pictures);
    VideoPipeline pipeline;
    ::testing::internal::CaptureStderr();
    // A wrong value does not stop the pipeline from opening. It only puts the parser's problem
    // text on stderr behind the "asfwriter: " prefix.
    const HRESULT opened = pipeline.open(stream, input);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, S_OK);
    EXPECT_NE(said.find("asfwriter: " + parse_bframes_override("9").problem), std::string::npos) << said;
}

}  // namespace
}  // namespace rt::test
