// The shortcuts of the P-picture mode decision: where their thresholds lie against the
// quantiser, and which smaller transform a residual's shape puts first.
#include <gtest/gtest.h>

#include <array>

#include "dsp/dsp.h"
#include "mode_decision.h"

namespace vc1 {
namespace {

// The activity is the sum of absolute deviations from the rounded mean, on every kernel set,
// with the block inside a wider picture.
TEST(Vc1ModeShortcuts, ActivityIsTheDeviationFromTheRoundedMean) {
    constexpr std::ptrdiff_t stride = 40;
    std::array<std::uint8_t, 16 * stride> picture{};
    struct Case {
        int low, high;  // left and right halves
        int expected;
    };
    // Mean 127.5 rounds up to 128; 0 and 255 against it.
    for (const Case c : {Case{90, 90, 0}, Case{0, 255, 128 * 128 + 128 * 127}, Case{10, 13, 128 * 1 + 128 * 2}}) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 40; ++x) {
                picture[static_cast<std::size_t>(y * stride + x)] = static_cast<std::uint8_t>(x < 12 ? c.low : c.high);
            }
        }
        for (int level = 0; level <= static_cast<int>(detected_simd_level()); ++level) {
            const Dsp dsp = make_dsp(static_cast<SimdLevel>(level));
            EXPECT_EQ(activity(dsp.pixel, picture.data() + 4, stride), c.expected) << c.low << "/" << c.high;
        }
    }
}

TEST(Vc1ModeShortcuts, IntraTriedAboveItsShareOfTheActivity) {
    struct Case {
        int motion_sad, activity, quarters;
        bool everywhere, tried;
    };
    const Case cases[] = {
        {1001, 1000, 4, false, true}, {1000, 1000, 4, false, false},  // above the whole activity
        {501, 1000, 2, false, true},  {500, 1000, 2, false, false},   // above half of it
        {0, 0, 2, false, false},      {0, 1000, 2, true, true},       // everywhere: whatever the SAD
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worth_trying_intra(c.everywhere, c.motion_sad, c.activity, c.quarters), c.tried)
            << c.motion_sad << " against " << c.activity << " in " << c.quarters << " quarters";
    }
}

TEST(Vc1ModeShortcuts, ZeroBlockBelowItsQuantiserSteps) {
    struct Case {
        int sad, pquant, steps;
        bool zero;
    };
    const Case cases[] = {
        {0, 1, 12, true},   {23, 1, 12, true},   {24, 1, 12, false},  // 12 steps of 2 at PQUANT 1
        {191, 8, 12, true}, {192, 8, 12, false},                      // scales with PQUANT
        {63, 8, 4, true},   {64, 8, 4, false},                        // and with the steps
        {0, 8, 0, false},   {0, 31, 0, false},                        // zero steps: always transformed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_zero_block(c.sad, c.pquant, c.steps), c.zero) << c.sad << " at " << c.pquant << ", " << c.steps;
    }
}

TEST(Vc1ModeShortcuts, SkipBeforeSearchBelowItsShareOfTheQuantisationNoise) {
    // PQUANT 4: step 8, noise 64/12 per sample, 2048 over 384 samples; a quarter is 512.
    EXPECT_TRUE(skip_without_search(511, 4, 4));
    EXPECT_FALSE(skip_without_search(512, 4, 4));
    EXPECT_TRUE(skip_without_search(1023, 4, 8));
    EXPECT_FALSE(skip_without_search(1024, 4, 8));
    // PQUANT 8 allows four times the error.
    EXPECT_TRUE(skip_without_search(2047, 8, 4));
    EXPECT_FALSE(skip_without_search(2048, 8, 4));
    EXPECT_FALSE(skip_without_search(0, 31, 0));
}

TEST(Vc1ModeShortcuts, SkipBeforeSearchGrowsWithTheStepOnlyAboveItsSquaredRange) {
    struct Case {
        std::int64_t ssd;
        int pquant, square_pquant;
        bool skipped;
    };
    // A quarter of the noise of 384 samples, step * other / 12 each: 8 step * other.
    const Case cases[] = {
        {511, 4, 4, true},   {512, 4, 4, false},    // at the cap as without it
        {1023, 8, 4, true},  {1024, 8, 4, false},   // PQUANT 8: step 16 times 8, half of 2048
        {1535, 12, 4, true}, {1536, 12, 4, false},  // and linear in the step from there
        {2047, 8, 0, true},  {2048, 8, 0, false},   // 0: the square throughout
        {127, 2, 4, true},   {128, 2, 4, false},    // below the cap the square
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skip_without_search(c.ssd, c.pquant, 4, c.square_pquant), c.skipped)
            << c.ssd << " at " << c.pquant << ", squared up to " << c.square_pquant;
    }
}

TEST(Vc1ModeShortcuts, SubTransformsRankedByWhereTheResidualLies) {
    using T = TransformType;
    struct Case {
        const char* residual;
        QuadrantSads quadrants;  // top left, top right, bottom left, bottom right
        std::array<T, 3> order;
    };
    const Case cases[] = {
        {"top half", {90, 80, 5, 5}, {T::t8x4, T::t4x8, T::t4x4}},
        {"right half", {5, 80, 10, 90}, {T::t4x8, T::t8x4, T::t4x4}},
        {"one diagonal", {70, 0, 0, 60}, {T::t4x4, T::t8x4, T::t4x8}},
        {"bottom left", {0, 0, 50, 0}, {T::t8x4, T::t4x8, T::t4x4}},  // ties keep 8x4, 4x8, 4x4
        {"even", {20, 20, 20, 20}, {T::t8x4, T::t4x8, T::t4x4}},
    };
    for (const Case& c : cases) {
        TransformType order[3];
        rank_sub_transforms(c.quadrants, order);
        EXPECT_EQ((std::array<T, 3>{order[0], order[1], order[2]}), c.order) << c.residual;
    }
}

}  // namespace
}  // namespace vc1
