// The video codec's one format: a template that the caller rewrites with its
// frame size, frame duration and bitrate.
#pragma once

#include "profile/stream_settings.h"

namespace rt {

// Values of the template before the caller edits it.
inline constexpr LONG template_width = 320;
inline constexpr LONG template_height = 240;
inline constexpr REFERENCE_TIME template_frame_duration = 333'666;  // 30000/1001 frames per second
inline constexpr DWORD template_bitrate = 500'000;
inline constexpr DWORD video_buffer_window_ms = 3000;

StreamSettings video_stream_settings(const CodecSetup& setup);

// "constant bitrate, 1 pass" and the like.
std::u16string describe_video_setup(const CodecSetup& setup);

}  // namespace rt
