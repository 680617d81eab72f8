/*
 * Checks that the built-in test picture depends only on frame index, size and rate, and that
 * PatternSource delivers those same pictures in order. Frames drawn directly serve as the
 * reference for frames read from the source. The motion is followed by searching the luma plane
 * for the white box.
 */
#include "test_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace asfenc {
namespace {

std::vector<uint8_t> frame_of(int64_t index, FrameSize size, FrameRate rate = pattern_default_rate) {
    std::vector<uint8_t> frame(i420_frame_bytes(size));
    draw_pattern_frame(index, size, rate, frame);
    return frame;
}

// Top-left corner of the box: the first row holding pure white luma.
std::pair<size_t, size_t> box_corner(const std::vector<uint8_t>& frame, FrameSize size) {
    // Luma comes first in I420 with one byte per pixel, so pixel (x, y) is at y * width + x and
    // the chroma planes are not searched.
    auto width = static_cast<size_t>(size.width);
    for (size_t y = 0; y < static_cast<size_t>(size.height); ++y) {
        for (size_t x = 0; x < width; ++x) {
            if (frame[y * width + x] == 235) return {x, y};
        }
    }
    // Stands for "no box found"; as the largest value, it fails the upper bounds checked below
    // instead of slipping through.
    return {SIZE_MAX, SIZE_MAX};
}

TEST(TestPattern, TheSameFrameIsTheSamePictureEveryTime) {
    // Odd sizes and a single pixel cover the case where the chroma planes must round up.
    for (FrameSize size : {pattern_default_size, FrameSize{33, 17}, FrameSize{1, 1}}) {
        EXPECT_EQ(frame_of(42, size), frame_of(42, size));
    }
    PatternSource source(pattern_default_size, pattern_default_rate, 50);
    std::vector<uint8_t> frame(i420_frame_bytes(pattern_default_size));
    // Reads 43 frames, 0 to 42, each overwriting the last, so the buffer ends up holding frame 42.
    for (int i = 0; i <= 42; ++i)
        ASSERT_TRUE(source.read_frame(frame));
    EXPECT_EQ(frame, frame_of(42, pattern_default_size));
}

TEST(TestPattern, TheBoxMovesFromFrameToFrame) {
    auto [x0, y0] = box_corner(frame_of(0, pattern_default_size), pattern_default_size);
    auto [x1, y1] = box_corner(frame_of(1, pattern_default_size), pattern_default_size);
    auto [x9, y9] = box_corner(frame_of(9, pattern_default_size), pattern_default_size);
    EXPECT_EQ(x0, 0u);
    EXPECT_EQ(y0, 0u);
    // The box moves 5 pixels right and 3 down per frame, which gives 45 and 27 at frame 9.
    EXPECT_EQ(x1, 5u);
    EXPECT_EQ(y1, 3u);
    EXPECT_EQ(x9, 45u);
    EXPECT_EQ(y9, 27u);
    // It turns back at the edges instead of leaving the picture.
    for (int64_t i = 0; i < 600; i += 7) {
        auto [x, y] = box_corner(frame_of(i, pattern_default_size), pattern_default_size);
        ASSERT_LE(x, 640u - 60) << "frame " << i;
        ASSERT_LE(y, 480u - 60) << "frame " << i;
    }
}

TEST(TestPattern, EveryFrameDiffersFromTheOneBefore) {
    std::vector<uint8_t> previous = frame_of(0, {64, 48});
    for (int64_t i = 1; i < 40; ++i) {
        std::vector<uint8_t> current = frame_of(i, {64, 48});
        EXPECT_NE(current, previous) << "frame " << i;
        previous = std::move(current);
    }
}

TEST(TestPattern, StaysInStudioRange) {
    std::vector<uint8_t> frame = frame_of(17, {33, 17});
    // The range is taken over luma and chroma together, hence the upper bound of 240, the chroma
    // limit.
    auto [low, high] = std::minmax_element(frame.begin(), frame.end());
    EXPECT_GE(*low, 16);
    EXPECT_LE(*high, 240);
}

TEST(TestPattern, DefaultLengthIsTenSecondsAndTheSourceStopsThere) {
    // The length is rounded to whole frames: 24000/1001 gives 239.76, so 240. At one frame a
    // minute ten seconds hold only a sixth of a frame, and the result is still 1.
    EXPECT_EQ(pattern_default_frames(pattern_default_rate), 300);
    EXPECT_EQ(pattern_default_frames({25, 1}), 250);
    EXPECT_EQ(pattern_default_frames({24000, 1001}), 240);
    EXPECT_EQ(pattern_default_frames({1, 60}), 1);
    PatternSource source({16, 16}, {25, 1}, 3);
    EXPECT_EQ(source.frame_count(), 3);
    std::vector<uint8_t> frame(i420_frame_bytes({16, 16}));
    int frames = 0;
    while (source.read_frame(frame))
        ++frames;
    EXPECT_EQ(frames, 3);
    source.rewind();
    EXPECT_TRUE(source.read_frame(frame));
    // After rewinding, the source must start again at index 0, not carry on from where it stopped.
    EXPECT_EQ(frame, frame_of(0, {16, 16}, {25, 1}));
}

}  // namespace
}  // namespace asfenc
