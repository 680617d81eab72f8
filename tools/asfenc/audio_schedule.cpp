#include "audio_schedule.h"

#include "audio_source.h"

namespace asfenc {

int64_t audio_frames_through(int64_t video_frames, FrameRate rate) {
    // frames x scale x 48000 overflows 64 bits for long inputs at odd rates.
    __extension__ using Wide = unsigned __int128;
    Wide ticks = static_cast<Wide>(video_frames) * static_cast<Wide>(rate.scale) * static_cast<Wide>(writer_audio_rate);
    auto rate_value = static_cast<Wide>(rate.rate);
    return static_cast<int64_t>((ticks + rate_value - 1) / rate_value);
}

}  // namespace asfenc
