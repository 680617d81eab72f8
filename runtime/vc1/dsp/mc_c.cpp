/*
 * Predicts blocks at fractional positions by filtering a reference plane in plain integer
 * arithmetic. Both bicubic entry points share one block routine, which has separate paths for
 * whole-sample, vertical-only, horizontal-only and two-dimensional positions. The bilinear and
 * chroma predictions are weighted averages that stay within 8 bits, so only the bicubic filters
 * clip. Wherever samples are filtered, rnd moves the rounding term.
 */
#include <algorithm>
#include <cstring>

#include "dsp/kernels_c.h"
#include "dsp/mc_taps.h"

namespace vc1 {
namespace {

using namespace mc_taps;

// The outer taps are negative, so a filtered sum can leave the sample range: 0, 255, 255, 0 under
// the vertical quarter filter with rnd 0 gives (18105 + 31) >> 6 = 283, stored as 255.
std::uint8_t clip255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

int apply(const int* t, const std::uint8_t* p, std::ptrdiff_t step) {
    return t[0] * p[-step] + t[1] * p[0] + t[2] * p[step] + t[3] * p[2 * step];
}

}  // namespace

namespace {

// A width x height block, width at most 16.
void bicubic_block(const std::uint8_t* src, std::ptrdiff_t src_stride, int width, int height, int fx, int fy, int rnd,
                   std::uint8_t* out, std::ptrdiff_t stride) {
    // The whole-sample case has to leave first: its taps are all zero and its tap_shift is 0, so
    // the rounding helpers would shift by -1.
    if (fx == 0 && fy == 0) {
        for (int j = 0; j < height; ++j) {
            std::memcpy(out + j * stride, src + j * src_stride, static_cast<std::size_t>(width));
        }
        return;
    }
    if (fx == 0) {
        const int shift = tap_shift[fy];
        const int round = vertical_rounding(fy, rnd);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                out[j * stride + i] = clip255((apply(taps[fy], src + j * src_stride + i, src_stride) + round) >> shift);
            }
        }
        return;
    }
    if (fy == 0) {
        const int shift = tap_shift[fx];
        // Ties go the other way than in the vertical pass: with fraction 2 and rnd 0, a sum of 8
        // gives (8 + 8) >> 4 = 1 here but (8 + 7) >> 4 = 0 there.
        const int round = horizontal_rounding(fx, rnd);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                out[j * stride + i] = clip255((apply(taps[fx], src + j * src_stride + i, 1) + round) >> shift);
            }
        }
        return;
    }
    // The two shifts together undo the gain of both filters. For fx 1 and fy 2 the tap sums are 64
    // and 16, a gain of 1024, and the shifts are (5 + 1) >> 1 = 3 and then 7, ten bits in all.
    const int shift = first_pass_shift(fx, fy);
    const int round = first_pass_rounding(fx, fy, rnd);
    int column[16 * 19];  // the vertical pass for columns -1 .. width + 1
    const int columns = width + 3;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < columns; ++i) {
            // Kept as an int and not clipped, because clipping between the passes would change the
            // final sample.
            column[j * columns + i] = (apply(taps[fy], src + j * src_stride + i - 1, src_stride) + round) >> shift;
        }
    }
    const int* t = taps[fx];
    for (int j = 0; j < height; ++j) {
        const int* c = column + j * columns + 1;
        for (int i = 0; i < width; ++i) {
            const int sum = t[0] * c[i - 1] + t[1] * c[i] + t[2] * c[i + 1] + t[3] * c[i + 2];
            out[j * stride + i] = clip255((sum + 64 - rnd) >> 7);
        }
    }
}

}  // namespace

void bicubic_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
               std::ptrdiff_t stride) {
    bicubic_block(src, src_stride, size, size, fx, fy, rnd, out, stride);
}

void bicubic_area_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int width, int height, int fx, int fy, int rnd,
                    std::uint8_t* out, std::ptrdiff_t stride) {
    for (int y = 0; y < height; y += 16) {
        for (int x = 0; x < width; x += 16) {
            bicubic_block(src + y * src_stride + x, src_stride, 16, std::min(16, height - y), fx, fy, rnd,
                          out + y * stride + x, stride);
        }
    }
}

void bilinear_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                std::uint8_t* out, std::ptrdiff_t stride) {
    const std::ptrdiff_t dx = fx != 0 ? 1 : 0;
    const std::ptrdiff_t dy = fy != 0 ? src_stride : 0;
    for (int j = 0; j < size; ++j) {
        const std::uint8_t* p = src + j * src_stride;
        std::uint8_t* o = out + j * stride;
        for (int i = 0; i < size; ++i) {
            const int a = p[i];
            if (dx != 0 && dy != 0) {
                o[i] = static_cast<std::uint8_t>((a + p[i + dx] + p[i + dy] + p[i + dx + dy] + 2 - rnd) >> 2);
            } else if (dx != 0 || dy != 0) {
                // Just one of dx and dy is non-zero here, so their sum is the offset of the one
                // neighbour.
                o[i] = static_cast<std::uint8_t>((a + p[i + dx + dy] + 1 - rnd) >> 1);
            } else {
                o[i] = static_cast<std::uint8_t>(a);
            }
        }
    }
}

int bilinear_sad16_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* src,
                     std::ptrdiff_t src_stride, int fx, int fy, int rnd) {
    std::uint8_t prediction[256];
    bilinear_c(src, src_stride, 16, fx, fy, rnd, prediction, 16);
    return sad16x16_c(source, source_stride, prediction, 16);
}

void chroma_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int fx, int fy, int rnd, std::uint8_t* out,
              std::ptrdiff_t stride) {
    // The four weights add up to 64 at every fraction: fx 3 and fy 2 give 30, 18, 10 and 6. The
    // shift by 6 therefore lands in 0..255 without a clip.
    const int wa = (8 - fx) * (8 - fy);
    const int wb = fx * (8 - fy);
    const int wc = (8 - fx) * fy;
    const int wd = fx * fy;
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* q = src + j * src_stride;
        for (int i = 0; i < 8; ++i) {
            out[j * stride + i] = static_cast<std::uint8_t>(
                (wa * q[i] + wb * q[i + 1] + wc * q[i + src_stride] + wd * q[i + src_stride + 1] + 32 - 4 * rnd) >> 6);
        }
    }
}

}  // namespace vc1
