// How the stream's bitrate mode sets up the video encoder's quantiser: a
// target size per picture where the mode aims at a bitrate, a fixed quantiser
// in the quality mode. A first model; rate control refines it.
#pragma once

#include <cstdint>

#include "profile/bitrate_mode.h"
#include "vc1/vc1_encoder.h"

namespace rt {

// Bits per picture at the bitrate for pictures of this duration (100-ns units).
std::uint32_t target_bits_per_picture(DWORD bits_per_second, std::int64_t frame_duration);

// Quality 0..100 to a PQINDEX 31..1: quality 100 is the finest quantiser.
int pqindex_for_quality(DWORD quality);

vc1::EncoderConfig video_encoder_config(const VideoRateSettings& rate, int width, int height,
                                        std::int64_t frame_duration);

}  // namespace rt
