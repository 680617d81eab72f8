/*
 * Turns a stream's rate settings into what the encoder and the rate control take. The quality mode
 * gives a fixed PQINDEX and no rate settings. The other modes give a bit target per picture and a
 * RateSettings, which carries a buffer size in the constant mode and otherwise a peak limit, if
 * both the peak's rate and its window are set.
 */
#include "writer/quantizer_setup.h"

#include <algorithm>

namespace rt {

namespace {
constexpr int finest_pqindex = 1;
constexpr int coarsest_pqindex = 31;
constexpr DWORD best_quality = 100;
}  // namespace

std::uint32_t target_bits_per_picture(DWORD bits_per_second, std::int64_t frame_duration) {
    if (frame_duration <= 0) return 0;
    // Widened to 64 bits before multiplying, as the product soon outgrows 32: 1,000,000 bits/s at
    // 333,333 units per picture gives 33,333 bits.
    const std::uint64_t bits = std::uint64_t{bits_per_second} * static_cast<std::uint64_t>(frame_duration) / 10'000'000;
    // At least 1, so that a tiny bitrate still gives a target; 0 is returned only for a duration
    // that is not positive.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bits, 1, 0xFFFFFFFFu));
}

int pqindex_for_quality(DWORD quality) {
    // Anything above 100 counts as 100. Quality 75 gives (75 * 30 + 50) / 100 = 23 steps down from
    // 31, so index 8.
    const DWORD clamped = std::min(quality, best_quality);
    const DWORD span = coarsest_pqindex - finest_pqindex;
    // Rounded to the nearest index.
    const auto steps = static_cast<int>((clamped * span + best_quality / 2) / best_quality);
    return coarsest_pqindex - steps;
}

std::optional<vc1::RateSettings> rate_settings(const VideoRateSettings& rate, std::int64_t frame_duration) {
    if (rate.mode == BitrateMode::quality) return std::nullopt;
    constexpr std::int64_t ticks_per_ms = 10'000;
    vc1::RateSettings settings;
    settings.bits_per_second = rate.bitrate;
    settings.frame_duration = frame_duration;
    if (rate.mode == BitrateMode::constant) {
        // The bits that arrive during the window: 1,000,000 bits/s over 3,000 ms is 3,000,000
        // bits.
        settings.buffer_bits = std::int64_t{rate.bitrate} * rate.buffer_window_ms / 1000;
    } else if (rate.peak_bitrate != 0 && rate.peak_buffer_ms != 0) {
        settings.peak_bits = std::int64_t{rate.peak_bitrate} * rate.peak_buffer_ms / 1000;
        // Given in 100-ns units like frame_duration: 3,000 ms becomes 30,000,000.
        settings.peak_window = std::int64_t{rate.peak_buffer_ms} * ticks_per_ms;
    }
    return settings;
}

vc1::EncoderConfig video_encoder_config(const VideoRateSettings& rate, int width, int height,
                                        std::int64_t frame_duration) {
    vc1::EncoderConfig config;
    config.width = width;
    config.height = height;
    config.frame_duration = frame_duration;
    if (rate.mode == BitrateMode::quality)
        config.pqindex = pqindex_for_quality(rate.quality);
    else
        config.target_bits_per_picture = target_bits_per_picture(rate.bitrate, frame_duration);
    return config;
}

}  // namespace rt
