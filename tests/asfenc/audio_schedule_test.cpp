/*
 * Checks audio_frames_through, which turns a number of video frames at a given rate into the
 * number of 48 kHz audio samples that cover them, rounded up. A table pins exact, rounded and very
 * large cases, and a sweep checks both bounds.
 */
#include "audio_schedule.h"

#include <gtest/gtest.h>

namespace asfenc {
namespace {

TEST(AudioSchedule, CoversEachFrameRoundedUp) {
    struct Case {
        int64_t frames;
        FrameRate rate;
        int64_t samples;
    };
    const Case cases[] = {
        {0, {25, 1}, 0},
        {1, {25, 1}, 1920},
        {3, {25, 1}, 5760},
        {1, {30000, 1001}, 1602},  // 1601.6
        {5, {30000, 1001}, 8008},
        {30, {30000, 1001}, 48048},
        {1, {30, 1}, 1600},
        {1, {1, 60}, 2'880'000},  // one frame a minute
        // 10^12 frames: the product overflows 64 bits, the result does not.
        {1'000'000'000'000, {30000, 1001}, 1'601'600'000'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audio_frames_through(c.frames, c.rate), c.samples)
            << c.frames << " frames at " << c.rate.rate << "/" << c.rate.scale;
    }
}

TEST(AudioSchedule, NeverFallsBehindTheVideoNorRunsAFullSampleAhead) {
    const FrameRate rate{30000, 1001};
    // Both bounds are multiplied out to stay in integers. For n = 1 the result 1602 gives
    // 48'060'000 >= 48'048'000, and 1601 gives 48'030'000, which is less.
    for (int64_t n = 1; n < 1000; ++n) {
        int64_t samples = audio_frames_through(n, rate);
        // samples / 48000 >= n * 1001 / 30000 > (samples - 1) / 48000
        ASSERT_GE(samples * 30000, n * 1001 * 48000) << n;
        ASSERT_LT((samples - 1) * 30000, n * 1001 * 48000) << n;
    }
}

}  // namespace
}  // namespace asfenc
