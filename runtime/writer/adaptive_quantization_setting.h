// ASFW_AQ: the video encoder's spatial adaptive quantisation for every video stream a writer
// codes: `off`, `psnr` (what measures best by PSNR), `ssim` (busy areas coarser, flat ones
// finer, which SSIM and the eye favour) or a strength 0..400. Unset or empty: the default. A
// value that is none of these is refused with a message and the default is used.
#pragma once

#include "writer/number_setting.h"

namespace rt {

inline constexpr const char* adaptive_quantization_variable = "ASFW_AQ";

// The strengths the names stand for (vc1::EncoderConfig::adaptive_quantization).
inline constexpr int aq_strength_psnr = 0;
inline constexpr int aq_strength_ssim = 50;
inline constexpr int aq_strength_default = aq_strength_psnr;
inline constexpr int aq_strength_highest = 400;

// What the variable's value asks for (nullptr: unset).
NumberSetting parse_adaptive_quantization(const char* value);

NumberSetting adaptive_quantization_from_environment();

}  // namespace rt
