// Rate-distortion costs: the Lagrange multipliers tied to the quantiser, and the cost of a
// distortion (the dsp table's SAD and SSD) with its bits.
#pragma once

#include <cstdint>

#include "quantizer.h"

namespace vc1 {

struct RdLambda {
    double ssd = 0;  // squared error per bit, for mode decisions on reconstructions
    int sad_q4 = 0;  // absolute error per bit, in 1/16, for the motion search
};

RdLambda rd_lambda(const PictureQuantizer& q);

inline double rd_cost(std::int64_t ssd, std::int64_t bits, const RdLambda& lambda) {
    return static_cast<double>(ssd) + lambda.ssd * static_cast<double>(bits);
}

}  // namespace vc1
