// The raw formats a writer input takes: planar 4:2:0 video (YV12, I420) at the
// stream's frame size, and 16-bit PCM at the common rates, mono or stereo.
#pragma once

#include <optional>
#include <vector>

#include "profile/stream_settings.h"
#include "vc1/vc1_encoder.h"

namespace rt {

struct RawVideoFormat {
    LONG width = 0;
    LONG height = 0;
    bool yv12 = false;  // V plane before U
    DWORD frame_bytes() const;
};

struct RawAudioFormat {
    DWORD sample_rate = 0;
    WORD channels = 0;
};

// Bytes of one planar 4:2:0 frame: the luma plane and two chroma planes of
// half the size, rounded up.
DWORD planar_420_frame_bytes(LONG width, LONG height);

// The planes of one frame of the format, in the encoder's order (Y, U, V).
vc1::PictureView planar_picture(const RawVideoFormat& format, const BYTE* frame);

// In the order the input lists them; the first is the input's default.
std::vector<MediaType> raw_formats(const StreamSettings& stream);

std::optional<RawVideoFormat> raw_video_format(const MediaType& type);
std::optional<RawAudioFormat> raw_audio_format(const MediaType& type);

}  // namespace rt
