#include "rd_cost.h"

#include <cmath>

namespace vc1 {

RdLambda rd_lambda(const PictureQuantizer& q) {
    // The step is about 2 * PQUANT; HALFQP adds half a PQUANT.
    const double quant = q.pquant + (q.half_qp ? 0.5 : 0.0);
    RdLambda lambda;
    lambda.ssd = 0.85 * quant * quant;
    lambda.sad_q4 = static_cast<int>(std::lround(16 * std::sqrt(lambda.ssd)));
    return lambda;
}

}  // namespace vc1
