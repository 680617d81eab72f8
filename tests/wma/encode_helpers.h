// Runs the encoder over a whole PCM buffer, optionally in pieces.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wma_encoder.h"

namespace wma_test {

struct Encoded {
    bool ok = false;
    std::string error;
    std::int64_t delay = 0;
    std::int64_t input_duration = 0;  // after the flush
    std::vector<wma::Block> blocks;
};

// pieces: byte counts used in turn until the input is used up; empty = one push.
Encoded encode(const wma::Format& format, std::uint32_t input_rate, std::uint16_t input_channels,
               std::span<const std::uint8_t> pcm, std::span<const std::size_t> pieces = {});

// The listed format; fails the test if it is not listed.
const wma::Format& listed(std::uint32_t rate, std::uint16_t channels, std::uint32_t bitrate);

}  // namespace wma_test
