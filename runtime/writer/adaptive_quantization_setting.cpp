#include "writer/adaptive_quantization_setting.h"

#include <cstdlib>
#include <string_view>

namespace rt {

AdaptiveQuantizationSetting parse_adaptive_quantization(const char* value) {
    if (value == nullptr || *value == '\0') return {};
    const std::string_view text(value);
    if (text == "off") return {0, {}};
    if (text == "psnr") return {aq_strength_psnr, {}};
    if (text == "ssim") return {aq_strength_ssim, {}};
    // Digits only, as a strength.
    if (text.size() <= 3 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        const int strength = std::atoi(std::string(text).c_str());
        if (strength <= 400) return {strength, {}};
    }
    return {std::nullopt, std::string(adaptive_quantization_variable) + "='" + std::string(text) +
                              "' is no adaptive quantisation; the default is used. Set it to off, psnr, ssim or a "
                              "strength 0..400, or unset it."};
}

AdaptiveQuantizationSetting adaptive_quantization_from_environment() {
    return parse_adaptive_quantization(std::getenv(adaptive_quantization_variable));
}

}  // namespace rt
