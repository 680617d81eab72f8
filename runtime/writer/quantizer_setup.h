// How the stream's bitrate mode sets up the video encoder's quantiser: rate
// control where the mode aims at a bitrate, a fixed quantiser in the quality
// mode.
#pragma once

#include <cstdint>
#include <optional>

#include "profile/bitrate_mode.h"
#include "vc1/rate_control.h"
#include "vc1/vc1_encoder.h"

namespace rt {

// Bits per picture at the bitrate for pictures of this duration (100-ns units).
std::uint32_t target_bits_per_picture(DWORD bits_per_second, std::int64_t frame_duration);

// Quality 0..100 to a PQINDEX 31..1: quality 100 is the finest quantiser.
int pqindex_for_quality(DWORD quality);

// The limits and targets of the rate control; none in the quality mode.
std::optional<vc1::RateSettings> rate_settings(const VideoRateSettings& rate, std::int64_t frame_duration);

vc1::EncoderConfig video_encoder_config(const VideoRateSettings& rate, int width, int height,
                                        std::int64_t frame_duration);

}  // namespace rt
