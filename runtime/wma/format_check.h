// Checks of a requested format and input before libavcodec sees them, so that
// a refusal says in our words what is wrong and what to choose instead.
#pragma once

#include <cstdint>
#include <string>

#include "wma_encoder.h"

namespace wma {

// Empty when the encoder can be asked for this format; else the reason.
std::string check_format(const Format& format);

// Empty when the raw input can be converted; else the reason.
std::string check_input(std::uint32_t input_rate, std::uint16_t input_channels);

}  // namespace wma
