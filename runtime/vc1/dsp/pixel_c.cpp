/*
 * Measures how far two sample blocks differ, and goes from samples to residuals and back, in
 * scalar code. The difference measures walk two planes by their own strides, while predictions and
 * residuals lie in blocks 8 samples wide. Adding an unchanged residual to its prediction gives the
 * source again; a changed one can push the sum out of the sample range, so it is clipped.
 */
#include <algorithm>
#include <cstdlib>

#include "dsp/kernels_c.h"

namespace vc1 {
namespace {

// Samples widen to int before the subtraction, so a negative difference doesn't wrap. The largest
// sum, 256 * 255 = 65280 for 16x16, fits an int.
template <int width, int height>
int sad(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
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

template <int size>
void sad_x4(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
            std::ptrdiff_t candidate_stride, int sads[4]) {
    // Each candidate is measured in full, with no early exit, so all four sums are exact.
    for (int i = 0; i < 4; ++i) {
        sads[i] = sad<size, size>(source, source_stride, candidates[i], candidate_stride);
    }
}

}  // namespace

int sad16x16_c(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    return sad<16, 16>(a, a_stride, b, b_stride);
}

int sad8x8_c(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    return sad<8, 8>(a, a_stride, b, b_stride);
}

void sad16x16_x4_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
                   std::ptrdiff_t candidate_stride, int sads[4]) {
    sad_x4<16>(source, source_stride, candidates, candidate_stride, sads);
}

void sad8x8_x4_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
                 std::ptrdiff_t candidate_stride, int sads[4]) {
    sad_x4<8>(source, source_stride, candidates, candidate_stride, sads);
}

std::int64_t ssd8x8_c(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    int sum = 0;  // at most 64 * 255^2
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int d = a[x] - b[x];
            sum += d * d;
        }
        a += a_stride;
        b += b_stride;
    }
    return sum;
}

void subtract8x8_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* prediction,
                   std::int16_t* residual) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // A difference lies in -255..255, one bit more than a byte holds, hence the 16-bit
            // type.
            residual[8 * y + x] = static_cast<std::int16_t>(source[y * source_stride + x] - prediction[8 * y + x]);
        }
    }
}

void add_residual_c(const std::uint8_t* prediction, const std::int16_t* residual, std::uint8_t* out, int width,
                    int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The row step stays 8 for narrower sub-blocks, so samples of out beyond width and
            // height keep their old values. A prediction of 250 with a residual of 10 makes 260
            // and is stored as 255.
            const int k = 8 * y + x;
            out[k] = static_cast<std::uint8_t>(std::clamp(prediction[k] + residual[k], 0, 255));
        }
    }
}

}  // namespace vc1
