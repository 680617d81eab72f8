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

namespace {

int satd_4x4(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    int d[16];
    for (int y = 0; y < 4; ++y) {
        const int d0 = a[y * a_stride] - b[y * b_stride];
        const int d1 = a[y * a_stride + 1] - b[y * b_stride + 1];
        const int d2 = a[y * a_stride + 2] - b[y * b_stride + 2];
        const int d3 = a[y * a_stride + 3] - b[y * b_stride + 3];
        const int s01 = d0 + d1, t01 = d0 - d1, s23 = d2 + d3, t23 = d2 - d3;
        d[4 * y] = s01 + s23;
        d[4 * y + 1] = s01 - s23;
        d[4 * y + 2] = t01 - t23;
        d[4 * y + 3] = t01 + t23;
    }
    int sum = 0;
    for (int x = 0; x < 4; ++x) {
        const int s01 = d[x] + d[4 + x], t01 = d[x] - d[4 + x];
        const int s23 = d[8 + x] + d[12 + x], t23 = d[8 + x] - d[12 + x];
        sum += std::abs(s01 + s23) + std::abs(s01 - s23) + std::abs(t01 - t23) + std::abs(t01 + t23);
    }
    return sum;
}

}  // namespace

int satd(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride, int width,
         int height) {
    int sum = 0;
    for (int y = 0; y < height; y += 4) {
        for (int x = 0; x < width; x += 4) {
            sum += satd_4x4(a + y * a_stride + x, a_stride, b + y * b_stride + x, b_stride);
        }
    }
    return sum / 2;
}

}  // namespace vc1
