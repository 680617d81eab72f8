#include "profile/bitrate_mode.h"

#include <algorithm>

#include "profile/codec_identity.h"

namespace rt {

VideoRateSettings video_rate_settings(const StreamSettings& stream) {
    VideoRateSettings rate;
    rate.passes = stream.codec_setup.passes;
    rate.bitrate = stream.bitrate;
    rate.buffer_window_ms = stream.buffer_window_ms;
    const bool vbr = stream.properties.dword(setting_vbr_enabled).value_or(stream.codec_setup.vbr ? 1 : 0) != 0;
    if (!vbr) return rate;
    if (rate.passes == 1) {
        rate.mode = BitrateMode::quality;
        // The value is stored as a DWORD; a negative quality comes through as a
        // large number and counts as the lowest.
        const auto stored =
            static_cast<LONG>(stream.properties.dword(property_vbr_quality).value_or(default_vbr_quality));
        rate.quality = static_cast<DWORD>(std::clamp<LONG>(stored, 0, 100));
        return rate;
    }
    rate.mode = BitrateMode::peak_constrained;
    rate.peak_bitrate = stream.properties.dword(property_peak_bitrate).value_or(0);
    rate.peak_buffer_ms = stream.properties.dword(property_peak_buffer).value_or(0);
    return rate;
}

bool targets_bitrate(BitrateMode mode) { return mode != BitrateMode::quality; }

}  // namespace rt
