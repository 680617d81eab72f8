// The video stream's bitrate mode, read from its codec setup and properties.
#pragma once

#include "profile/stream_settings.h"

namespace rt {

enum class BitrateMode {
    constant,          // CBR in 1 or 2 passes
    quality,           // VBR in 1 pass at "_VBRQUALITY"
    peak_constrained,  // VBR in 2 passes, average bitrate with "_RMAX"/"_BMAX"
};

struct VideoRateSettings {
    BitrateMode mode = BitrateMode::constant;
    DWORD passes = 1;
    DWORD bitrate = 0;  // average, bits per second
    DWORD quality = 0;  // 0..100, quality mode only
    DWORD peak_bitrate = 0;
    DWORD peak_buffer_ms = 0;
    DWORD buffer_window_ms = 0;
};

// Quality used when a quality-mode stream carries no "_VBRQUALITY".
inline constexpr DWORD default_vbr_quality = 75;

VideoRateSettings video_rate_settings(const StreamSettings& stream);

// Whether the mode aims at a bitrate, so that a bitrate of 0 is unusable.
bool targets_bitrate(BitrateMode mode);

}  // namespace rt
