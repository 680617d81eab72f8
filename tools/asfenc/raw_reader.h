// Reads headerless I420 frames of a size and rate given on the command line.
#pragma once

#include "input_file.h"
#include "video_source.h"

namespace asfenc {

class RawI420Reader final : public VideoSource {
public:
    RawI420Reader(InputFile file, FrameSize size, FrameRate rate);

    FrameSize size() const override { return size_; }
    FrameRate rate() const override { return rate_; }
    std::optional<int64_t> frame_count() const override { return frame_count_; }
    bool read_frame(std::span<uint8_t> frame) override;
    void rewind() override;

private:
    InputFile file_;
    FrameSize size_;
    FrameRate rate_;
    std::optional<int64_t> frame_count_;
    int64_t frames_read_ = 0;
};

}  // namespace asfenc
