// The raw media a capture host hands CAsfWriter: I420 frames of a moving
// picture and 48 kHz stereo 16-bit PCM of a tone, the audio cut so that each
// frame comes with the samples up to its end time.
#pragma once

#include <cstdint>
#include <vector>

namespace asfw::media {

struct MediaShape {
    int width = 96;
    int height = 64;
    int rate = 25;  // frames every `scale` seconds
    int scale = 1;
};

class HostMedia {
public:
    explicit HostMedia(const MediaShape& shape);

    // The frame of the given number; valid until the next call.
    const std::vector<std::uint8_t>& frame(std::int64_t number);
    // The PCM from frame `number`'s start time to its end time; valid until the next call.
    const std::vector<std::uint8_t>& audio_for_frame(std::int64_t number);

    std::int32_t frame_bytes() const { return static_cast<std::int32_t>(frame_.size()); }
    const MediaShape& shape() const { return shape_; }

private:
    std::int64_t audio_frames_until(std::int64_t frame_number) const;

    MediaShape shape_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> audio_;
};

}  // namespace asfw::media
