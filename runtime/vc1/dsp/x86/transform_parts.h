// Pieces of the forward 8x8 transform that the SSE2 and AVX2 files share. Internal to each
// file that includes it (an unnamed namespace): each copy is built for its file's instruction
// set, and none may stand in for another at link time.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "code_tables.h"
#include "dsp/x86/transpose_sse2.h"

namespace vc1 {
namespace {

using tables::transform_t4;
using tables::transform_t8;

__m128i times(__m128i v, int k) { return _mm_mullo_epi16(v, _mm_set1_epi16(static_cast<short>(k))); }

// The first forward pass in 16 bits: residuals of 8-bit samples keep every sum inside them.
// out[k] = sum over x of T[k][x] * in[x], folding x with its mirror as the C form does.
[[gnu::always_inline]] inline void forward_8_16bit(const __m128i in[8], __m128i out[8]) {
    const __m128i s0 = _mm_add_epi16(in[0], in[7]), d0 = _mm_sub_epi16(in[0], in[7]);
    const __m128i s1 = _mm_add_epi16(in[1], in[6]), d1 = _mm_sub_epi16(in[1], in[6]);
    const __m128i s2 = _mm_add_epi16(in[2], in[5]), d2 = _mm_sub_epi16(in[2], in[5]);
    const __m128i s3 = _mm_add_epi16(in[3], in[4]), d3 = _mm_sub_epi16(in[3], in[4]);
    const __m128i a = _mm_add_epi16(s0, s3), b = _mm_add_epi16(s1, s2);
    const __m128i c = _mm_sub_epi16(s0, s3), d = _mm_sub_epi16(s1, s2);
    out[0] = times(_mm_add_epi16(a, b), 12);
    out[4] = times(_mm_sub_epi16(a, b), 12);
    out[2] = _mm_add_epi16(times(c, 16), times(d, 6));
    out[6] = _mm_sub_epi16(times(c, 6), times(d, 16));
    out[1] = _mm_add_epi16(_mm_add_epi16(times(d0, 16), times(d1, 15)), _mm_add_epi16(times(d2, 9), times(d3, 4)));
    out[3] = _mm_sub_epi16(_mm_sub_epi16(times(d0, 15), times(d1, 4)), _mm_add_epi16(times(d2, 16), times(d3, 9)));
    out[5] = _mm_add_epi16(_mm_sub_epi16(times(d0, 9), times(d1, 16)), _mm_add_epi16(times(d2, 4), times(d3, 15)));
    out[7] = _mm_sub_epi16(_mm_add_epi16(times(d0, 4), times(d2, 15)), _mm_add_epi16(times(d1, 9), times(d3, 16)));
}

constexpr int norm8(int k) {
    int sum = 0;
    for (int x = 0; x < 8; ++x) {
        sum += transform_t8[k][x] * transform_t8[k][x];
    }
    return sum;
}

// The 8x8 scale: (|sum| * scale + 2^31) >> 32 with scale = round(2^42 / (n_u * n_v)).
struct Scales8x8 {
    std::int32_t value[64];
};

constexpr Scales8x8 make_scales_8x8() {
    Scales8x8 s{};
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            const std::int64_t n = std::int64_t{norm8(u)} * norm8(v);
            s.value[8 * u + v] = static_cast<std::int32_t>(((std::int64_t{1} << 42) + n / 2) / n);
        }
    }
    return s;
}
constexpr Scales8x8 scales_8x8 = make_scales_8x8();

}  // namespace
}  // namespace vc1
