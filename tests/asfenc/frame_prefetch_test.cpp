/*
 * Runs FramePrefetch over a synthetic source whose frames carry their own index in every byte, so
 * a lost, repeated or mixed frame shows in the pixels read back. The tests pull frames until the
 * end, into a source failure, and across rewinds. In each test the source is declared before the
 * prefetcher, so it is destroyed after it.
 */
#include "frame_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace asfenc {
namespace {

// Frame i is four bytes of value i; a broken input throws at frame `fails_at`.
class CountingSource final : public VideoSource {
public:
    CountingSource(int frames, std::optional<int> fails_at = std::nullopt) : frames_(frames), fails_at_(fails_at) {}

    FrameSize size() const override { return {2, 2}; }
    FrameRate rate() const override { return {25, 1}; }
    std::optional<int64_t> frame_count() const override { return frames_; }
    bool read_frame(std::span<uint8_t> frame) override {
        // This test comes before the end check and before next_ moves, so a failed source throws
        // again at the same frame until it is rewound.
        if (fails_at_ && next_ == *fails_at_) throw Error("frame " + std::to_string(next_) + " is broken");
        if (next_ == frames_) return false;
        // The increment happens once, when the argument is evaluated, so the whole frame gets one
        // value.
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(next_++));
        return true;
    }
    void rewind() override { next_ = 0; }

private:
    int frames_;
    std::optional<int> fails_at_;
    int next_ = 0;
};

// The count is tested before next() is called, so stopping at at_most does not consume a further
// frame.
std::vector<int> read_all(FramePrefetch& prefetch, int at_most = 100) {
    std::vector<int> seen;
    std::vector<uint8_t> frame(i420_frame_bytes({2, 2}));
    while (static_cast<int>(seen.size()) < at_most && prefetch.next(frame)) {
        EXPECT_EQ(frame.size(), i420_frame_bytes({2, 2}));
        EXPECT_EQ(std::count(frame.begin(), frame.end(), frame[0]), static_cast<std::ptrdiff_t>(frame.size()));
        seen.push_back(frame[0]);
    }
    return seen;
}

TEST(FramePrefetch, GivesTheFramesInOrderThenTheEndAgainAndAgain) {
    CountingSource source(5);
    FramePrefetch prefetch(source, i420_frame_bytes(source.size()));
    EXPECT_EQ(read_all(prefetch), (std::vector<int>{0, 1, 2, 3, 4}));
    std::vector<uint8_t> frame(i420_frame_bytes(source.size()));
    EXPECT_FALSE(prefetch.next(frame));
}

TEST(FramePrefetch, ThrowsAtTheFrameTheSourceFailedOn) {
    CountingSource source(5, 2);
    FramePrefetch prefetch(source, i420_frame_bytes(source.size()));
    std::vector<uint8_t> frame(i420_frame_bytes(source.size()));
    ASSERT_TRUE(prefetch.next(frame));
    ASSERT_TRUE(prefetch.next(frame));
    EXPECT_EQ(frame[0], 1);
    // With fails_at 2, frames 0 and 1 must still arrive; the error belongs to the third call, even
    // if the source was read ahead.
    EXPECT_THROW(prefetch.next(frame), Error);
}

TEST(FramePrefetch, RewindStartsFromTheFirstFrameMidwayAndAtTheEnd) {
    CountingSource source(4);
    FramePrefetch prefetch(source, i420_frame_bytes(source.size()));
    // Stopping after two of four frames makes the first rewind happen midway; the second one
    // follows a full read to the end.
    EXPECT_EQ(read_all(prefetch, 2), (std::vector<int>{0, 1}));
    prefetch.rewind();
    EXPECT_EQ(read_all(prefetch), (std::vector<int>{0, 1, 2, 3}));
    prefetch.rewind();
    EXPECT_EQ(read_all(prefetch), (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace asfenc
