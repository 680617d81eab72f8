/*
 * Checks the generated test tone through the samples that read() hands out: its pitch over time,
 * its level, and that the signal does not depend on how a caller slices its reads. Buffers are
 * interleaved 16-bit stereo, so a buffer holds two samples per frame and read() counts frames.
 */
#include "tone_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace asfenc {
namespace {

std::vector<int16_t> tone(size_t frames) {
    ToneSource source;
    std::vector<int16_t> samples(2 * frames);
    EXPECT_EQ(source.read(samples), frames);
    return samples;
}

// Looks at the left channel and counts steps from below zero to zero or above, one per cycle: 4800
// frames of 880 Hz at 48 kHz give 880 * 0.1 = 88. A cycle cut by the window's edge can move the
// count by one, hence the tolerance in the test.
int rising_zero_crossings(const std::vector<int16_t>& samples, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[2 * (i - 1)] < 0 && samples[2 * i] >= 0) ++count;
    }
    return count;
}

TEST(ToneSource, MarksTheStartOfEverySecondWithTheHigherTone) {
    std::vector<int16_t> samples = tone(2 * 48000);
    // 100 ms at 880 Hz, then 440 Hz.
    EXPECT_NEAR(rising_zero_crossings(samples, 0, 4800), 88, 1);
    EXPECT_NEAR(rising_zero_crossings(samples, 4800, 9600), 44, 1);
    EXPECT_NEAR(rising_zero_crossings(samples, 48000, 52800), 88, 1);
    EXPECT_NEAR(rising_zero_crossings(samples, 52800, 57600), 44, 1);
}

TEST(ToneSource, IsTheSameInBothChannelsAtAQuarterOfFullScale) {
    std::vector<int16_t> samples = tone(48000);
    int peak = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
        ASSERT_EQ(samples[i], samples[i + 1]);
        peak = std::max(peak, std::abs(int{samples[i]}));
    }
    EXPECT_NEAR(peak, 8192, 2);
}

TEST(ToneSource, ReadsInPiecesGiveTheSameSignal) {
    std::vector<int16_t> whole = tone(5000);
    ToneSource source;
    std::vector<int16_t> pieces;
    // The pieces add up to 5000 frames, and the last one, frames 4000 to 4999, spans the change of
    // tone at 4800.
    for (size_t piece : {size_t{1}, size_t{999}, size_t{3000}, size_t{1000}}) {
        std::vector<int16_t> block(2 * piece);
        source.read(block);
        pieces.insert(pieces.end(), block.begin(), block.end());
    }
    EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace asfenc
