// The built-in moving test pattern: colour bars, a scrolling ramp, a bouncing
// box and a bar that fills once a second.
#pragma once

#include "video_source.h"

namespace asfenc {

inline constexpr FrameSize pattern_default_size{640, 480};
inline constexpr FrameRate pattern_default_rate{30000, 1001};
inline constexpr int64_t pattern_default_seconds = 10;

// Draws frame number index into frame (i420_frame_bytes(size) bytes). The
// picture depends on nothing but its arguments.
void draw_pattern_frame(int64_t index, FrameSize size, FrameRate rate, std::span<uint8_t> frame);

// Frames in the pattern's default length at rate, rounded to nearest, at
// least one.
int64_t pattern_default_frames(FrameRate rate);

class PatternSource final : public VideoSource {
public:
    PatternSource(FrameSize size, FrameRate rate, int64_t frames);

    FrameSize size() const override { return size_; }
    FrameRate rate() const override { return rate_; }
    std::optional<int64_t> frame_count() const override { return frames_; }
    bool read_frame(std::span<uint8_t> frame) override;
    void rewind() override { next_ = 0; }

private:
    FrameSize size_;
    FrameRate rate_;
    int64_t frames_;
    int64_t next_ = 0;
};

}  // namespace asfenc
