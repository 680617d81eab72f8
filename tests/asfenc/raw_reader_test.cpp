/*
 * Reads headerless I420 data from temporary files and checks how the reader splits it into frames.
 * A file that stops on a frame boundary ends normally; one that stops inside a frame raises an
 * error.
 */
#include "raw_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"
#include "test_files.h"

namespace asfenc {
namespace {

using testing::file_holding;

constexpr FrameSize tiny{4, 2};  // 8 luma + 2 x 2 chroma bytes

TEST(RawI420Reader, CountsAndReadsWholeFramesAndRewinds) {
    ASSERT_EQ(i420_frame_bytes(tiny), 12u);
    std::vector<uint8_t> bytes(36);
    // Each byte equals its offset, so a frame's first and last bytes show where it was read from:
    // the second runs from 12 to 23.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    RawI420Reader reader(file_holding(bytes), tiny, {25, 1});
    EXPECT_EQ(reader.frame_count(), 3);
    std::vector<uint8_t> frame(12);
    for (int first : {0, 12, 24}) {
        ASSERT_TRUE(reader.read_frame(frame));
        EXPECT_EQ(frame.front(), first);
        EXPECT_EQ(frame.back(), first + 11);
    }
    EXPECT_FALSE(reader.read_frame(frame));
    reader.rewind();
    ASSERT_TRUE(reader.read_frame(frame));
    EXPECT_EQ(frame.front(), 0);
}

TEST(RawI420Reader, APartialLastFrameIsAnErrorThatPointsAtTheSize) {
    // One whole frame and 5 bytes of the next, which is where the message gets its "5 of 12".
    RawI420Reader reader(file_holding(std::string(12 + 5, 'x')), tiny, {25, 1});
    std::vector<uint8_t> frame(12);
    ASSERT_TRUE(reader.read_frame(frame));
    try {
        reader.read_frame(frame);
        // Reached only if nothing was thrown; without it the test would pass when no error came.
        FAIL() << "read a partial frame";
    } catch (const Error& error) {
        std::string message = error.what();
        EXPECT_NE(message.find("ends inside frame 2 (5 of 12 bytes)"), std::string::npos) << message;
        EXPECT_NE(message.find("--size 4x2"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace asfenc
