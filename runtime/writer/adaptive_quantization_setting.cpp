/*
 * Reads the adaptive quantisation strength through the shared number parser, from a given string
 * or from the environment.
 */
#include "writer/adaptive_quantization_setting.h"

#include <cstdlib>
#include <string>

namespace rt {

NumberSetting parse_adaptive_quantization(const char* value) {
    // The names off and psnr both map to 0, so they ask for the same strength.
    return parse_number_setting(adaptive_quantization_variable, value, aq_strength_highest,
                                {{"off", 0}, {"psnr", aq_strength_psnr}, {"ssim", aq_strength_ssim}},
                                "adaptive quantisation",
                                "off, psnr, ssim or a strength 0.." + std::to_string(aq_strength_highest));
}

NumberSetting adaptive_quantization_from_environment() {
    return parse_adaptive_quantization(std::getenv(adaptive_quantization_variable));
}

}  // namespace rt
