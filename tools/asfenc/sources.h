// Opens the video and audio that the options name.
#pragma once

#include <memory>

#include "audio_source.h"
#include "options.h"
#include "video_source.h"

namespace asfenc {

// The y4m or raw file, standard input, or the test pattern. A pipe that
// two passes must read twice is copied to a temporary file first.
// Throws Error when the input cannot be opened or does not fit the options.
std::unique_ptr<VideoSource> open_video(const Options& options);

// The WAV file, the pattern's tone, or nothing when the file has no audio.
std::unique_ptr<AudioSource> open_audio(const Options& options);

}  // namespace asfenc
