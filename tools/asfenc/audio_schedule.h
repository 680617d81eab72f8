// When to hand audio to the writer so that it stays level with the video.
#pragma once

#include <cstdint>

#include "options.h"

namespace asfenc {

// Audio sample frames (at the writer's 48 kHz) that cover the first
// video_frames frames at rate, rounded up: delivering this many after each
// frame keeps the audio at most one sample ahead of the video's end.
int64_t audio_frames_through(int64_t video_frames, FrameRate rate);

}  // namespace asfenc
