// ASFW_AQ: which values set the video encoder's adaptive quantisation, and what a wrong one does.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "writer/adaptive_quantization_setting.h"

namespace rt::test {
namespace {

TEST(AdaptiveQuantizationSetting, TakesTheTuningsAndStrengthsAndNamesAnythingElse) {
    struct Case {
        const char* value;
        std::optional<int> strength;
        // Tells refused text from no setting: both give no strength, but unset and empty values
        // must leave the problem text empty.
        bool problem;
    };
    // 400 passes and 401 does not, which pins the upper limit. "SSIM", " ssim" and "050" show that
    // case, spaces and leading zeros are not forgiven.
    const Case cases[] = {
        {nullptr, std::nullopt, false},
        {"", std::nullopt, false},
        {"off", 0, false},
        {"psnr", aq_strength_psnr, false},
        {"ssim", aq_strength_ssim, false},
        {"0", 0, false},
        {"400", 400, false},
        {"401", std::nullopt, true},
        {"-5", std::nullopt, true},
        {"SSIM", std::nullopt, true},
        {" ssim", std::nullopt, true},
        {"1000", std::nullopt, true},
        {"050", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // A null pointer cannot be appended to a string, so it gets its own label; the quotes make
        // the empty value and the leading space visible in a failure.
        const std::string shown = c.value == nullptr ? "unset" : std::string("'").append(c.value).append("'");
        const NumberSetting parsed = parse_adaptive_quantization(c.value);
        EXPECT_EQ(parsed.value, c.strength) << shown;
        EXPECT_EQ(!parsed.problem.empty(), c.problem) << shown;
        if (c.problem) {
            // The problem text must contain the variable's name, so its reader can tell which
            // setting was refused.
            EXPECT_NE(parsed.problem.find(adaptive_quantization_variable), std::string::npos) << parsed.problem;
        }
    }
}

}  // namespace
}  // namespace rt::test
