#include "rd_cost.h"

#include <cmath>
#include <cstdlib>

namespace vc1 {

RdLambda rd_lambda(const PictureQuantizer& q) {
    // The step is about 2 * PQUANT; HALFQP adds half a PQUANT.
    const double quant = q.pquant + (q.half_qp ? 0.5 : 0.0);
    RdLambda lambda;
    lambda.ssd = 0.85 * quant * quant;
    lambda.sad_q4 = static_cast<int>(std::lround(16 * std::sqrt(lambda.ssd)));
    return lambda;
}

int sad(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride, int width,
        int height) {
    int sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            sum += std::abs(a[x] - b[x]);
        }
        a += a_stride;
        b += b_stride;
    }
    return sum;
}

std::int64_t ssd(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride,
                 int width, int height) {
    std::int64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        int row = 0;
        for (int x = 0; x < width; ++x) {
            const int d = a[x] - b[x];
            row += d * d;
        }
        sum += row;
        a += a_stride;
        b += b_stride;
    }
    return sum;
}

}  // namespace vc1
