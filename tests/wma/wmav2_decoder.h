// Decodes our blocks with libavcodec's wmav2 decoder, the reference reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wma_encoder.h"

namespace wma_test {

struct Decoded {
    // Stream time, in samples, of the first decoded sample: the decoder's
    // frame timestamps when the blocks carry their presentation times.
    std::int64_t first_sample = 0;
    std::vector<std::vector<float>> channels;
    std::string error;  // empty when every block decoded
};

Decoded decode(const wma::Format& format, const std::vector<wma::Block>& blocks);

}  // namespace wma_test
