#include <emmintrin.h>

#include <cstdint>

#include "dsp/x86/init_x86.h"
#include "dsp/x86/transform_parts.h"
#include "dsp/x86/transpose_sse2.h"

namespace vc1 {
namespace {

using tables::transform_t4;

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

__m128i load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load4(const std::int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void store(std::int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
void store4(std::int16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

__m128i pair(int a, int b) {
    return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(b) << 16) | (static_cast<unsigned>(a) & 0xFFFF)));
}

// a * x + b * y in 32 bits, for the low (lanes 0-3) or high (4-7) half of x and y.
template <bool high>
__m128i weighted(__m128i x, __m128i y, __m128i weights) {
    return _mm_madd_epi16(high ? _mm_unpackhi_epi16(x, y) : _mm_unpacklo_epi16(x, y), weights);
}

// (v + rounding) >> shift, cut to 16 bits as the decoder's int16 stages cut it.
__m128i cut16(__m128i low, __m128i high, __m128i rounding, int shift) {
    low = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(low, rounding), shift), 16), 16);
    high = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(high, rounding), shift), 16), 16);
    return _mm_packs_epi32(low, high);
}

// The decoder's inverse passes over vectors: out[x] = sum over k of T[k][x] * in[k], each
// lane an independent line, in 32 bits.
template <bool high>
[[gnu::always_inline]] inline void inverse_8(const __m128i in[8], __m128i out[8]) {
    const __m128i e0 = weighted<high>(in[0], in[4], pair(12, 12));
    const __m128i e1 = weighted<high>(in[0], in[4], pair(12, -12));
    const __m128i e2 = weighted<high>(in[2], in[6], pair(16, 6));
    const __m128i e3 = weighted<high>(in[2], in[6], pair(6, -16));
    const __m128i even0 = _mm_add_epi32(e0, e2), even3 = _mm_sub_epi32(e0, e2);
    const __m128i even1 = _mm_add_epi32(e1, e3), even2 = _mm_sub_epi32(e1, e3);
    const __m128i o0 =
        _mm_add_epi32(weighted<high>(in[1], in[3], pair(16, 15)), weighted<high>(in[5], in[7], pair(9, 4)));
    const __m128i o1 =
        _mm_add_epi32(weighted<high>(in[1], in[3], pair(15, -4)), weighted<high>(in[5], in[7], pair(-16, -9)));
    const __m128i o2 =
        _mm_add_epi32(weighted<high>(in[1], in[3], pair(9, -16)), weighted<high>(in[5], in[7], pair(4, 15)));
    const __m128i o3 =
        _mm_add_epi32(weighted<high>(in[1], in[3], pair(4, -9)), weighted<high>(in[5], in[7], pair(15, -16)));
    out[0] = _mm_add_epi32(even0, o0);
    out[1] = _mm_add_epi32(even1, o1);
    out[2] = _mm_add_epi32(even2, o2);
    out[3] = _mm_add_epi32(even3, o3);
    out[4] = _mm_sub_epi32(even3, o3);
    out[5] = _mm_sub_epi32(even2, o2);
    out[6] = _mm_sub_epi32(even1, o1);
    out[7] = _mm_sub_epi32(even0, o0);
}

template <bool high>
[[gnu::always_inline]] inline void inverse_4(const __m128i in[4], __m128i out[4]) {
    const __m128i even0 = weighted<high>(in[0], in[2], pair(17, 17));
    const __m128i even1 = weighted<high>(in[0], in[2], pair(17, -17));
    const __m128i odd0 = weighted<high>(in[1], in[3], pair(22, 10));
    const __m128i odd1 = weighted<high>(in[1], in[3], pair(10, -22));
    out[0] = _mm_add_epi32(even0, odd0);
    out[1] = _mm_add_epi32(even1, odd1);
    out[2] = _mm_sub_epi32(even1, odd1);
    out[3] = _mm_sub_epi32(even0, odd0);
}

template <int points>
void inverse_pass(const __m128i in[8], __m128i low[8], __m128i high[8]) {
    if constexpr (points == 8) {
        inverse_8<false>(in, low);
        inverse_8<true>(in, high);
    } else {
        inverse_4<false>(in, low);
        inverse_4<true>(in, high);
    }
}

// Rows first, each cut to 16 bits after (v + 4) >> 3; then columns, (v + 64) >> 7, with one
// more in the rounding of the lower four rows of an 8-row block.
template <int width, int height>
void inverse(const std::int16_t* coefficients, std::int16_t* samples) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r) {
        v[r] = r >= height  ? _mm_setzero_si128()
               : width == 8 ? load(coefficients + 8 * r)
                            : load4(coefficients + 8 * r);
    }
    transpose8x8(v);  // v[k]: coefficient k of every row
    __m128i low[8], high[8];
    inverse_pass<width>(v, low, high);
    const __m128i four = _mm_set1_epi32(4);
    for (int x = 0; x < width; ++x) {
        v[x] = cut16(low[x], high[x], four, 3);  // v[x]: sample x of every row
    }
    for (int x = width; x < 8; ++x) {
        v[x] = _mm_setzero_si128();
    }
    transpose8x8(v);  // v[r]: row r
    inverse_pass<height>(v, low, high);
    const __m128i upper = _mm_set1_epi32(64);
    const __m128i lower = _mm_set1_epi32(height == 8 ? 65 : 64);
    for (int y = 0; y < height; ++y) {
        const __m128i row = cut16(low[y], high[y], y >= 4 ? lower : upper, 7);
        if constexpr (width == 8) {
            store(samples + 8 * y, row);
        } else {
            store4(samples + 8 * y, row);
        }
    }
}

// A lone DC as the C form (and the decoder) treat it: both stages at once, in 32 bits.
void inverse_8x8(const std::int16_t* coefficients, std::int16_t* samples) {
    __m128i others = _mm_andnot_si128(_mm_cvtsi32_si128(0xFFFF), load(coefficients));
    for (int r = 1; r < 8; ++r) {
        others = _mm_or_si128(others, load(coefficients + 8 * r));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(others, _mm_setzero_si128())) == 0xFFFF) {
        const int value = (12 * ((12 * coefficients[0] + 4) >> 3) + 64) >> 7;
        const __m128i row = _mm_set1_epi16(static_cast<short>(value));
        for (int r = 0; r < 8; ++r) {
            store(samples + 8 * r, row);
        }
        return;
    }
    inverse<8, 8>(coefficients, samples);
}
void inverse_8x4(const std::int16_t* coefficients, std::int16_t* samples) { inverse<8, 4>(coefficients, samples); }
void inverse_4x8(const std::int16_t* coefficients, std::int16_t* samples) { inverse<4, 8>(coefficients, samples); }
void inverse_4x4(const std::int16_t* coefficients, std::int16_t* samples) { inverse<4, 4>(coefficients, samples); }

[[gnu::always_inline]] inline void forward_4_16bit(const __m128i in[4], __m128i out[4]) {
    const __m128i s0 = _mm_add_epi16(in[0], in[3]), d0 = _mm_sub_epi16(in[0], in[3]);
    const __m128i s1 = _mm_add_epi16(in[1], in[2]), d1 = _mm_sub_epi16(in[1], in[2]);
    out[0] = times(_mm_add_epi16(s0, s1), 17);
    out[2] = times(_mm_sub_epi16(s0, s1), 17);
    out[1] = _mm_add_epi16(times(d0, 22), times(d1, 10));
    out[3] = _mm_sub_epi16(times(d0, 10), times(d1, 22));
}

// The second pass in 32 bits: out[k] = sum over y of T[k][y] * in[y], by pairs of lines.
template <int points, bool high>
[[gnu::always_inline]] inline __m128i forward_second(const __m128i in[8], int k) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < points; y += 2) {
        const int a = points == 8 ? transform_t8[k][y] : transform_t4[k][y];
        const int b = points == 8 ? transform_t8[k][y + 1] : transform_t4[k][y + 1];
        sum = _mm_add_epi32(sum, weighted<high>(in[y], in[y + 1], pair(a, b)));
    }
    return sum;
}

constexpr int norm4(int k) {
    int sum = 0;
    for (int x = 0; x < 4; ++x) {
        sum += transform_t4[k][x] * transform_t4[k][x];
    }
    return sum;
}

template <int points>
constexpr int norm(int k) {
    return points == 8 ? norm8(k) : norm4(k);
}

// The sign of `sum` on a magnitude.
__m128i with_sign(__m128i magnitude, __m128i sum) {
    const __m128i sign = _mm_srai_epi32(sum, 31);
    return _mm_sub_epi32(_mm_xor_si128(magnitude, sign), sign);
}

__m128i magnitude_of(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

// The high 32 bits of (a * b + add) for four unsigned 32-bit lanes, shifted down `shift`
// beyond them.
__m128i multiply_high(__m128i a, __m128i b, __m128i add, int shift) {
    const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(a, b), add), 32 + shift);
    const __m128i odd =
        _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)), add), 32 + shift);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// Sub-blocks: round(1024 * |sum| / n) = floor((1024 |sum| + n / 2) / n) (n is even) as a
// multiplication by floor(2^52 / n) + 1 and a shift by 52: exact for numerators below 2^31,
// which residuals of 8-bit samples keep.
struct SubBlockScales {
    std::int32_t half[64];
    std::uint32_t magic[64];
};

template <int width, int height>
constexpr SubBlockScales make_sub_block_scales() {
    SubBlockScales s{};
    for (int u = 0; u < height; ++u) {
        for (int v = 0; v < width; ++v) {
            const std::int64_t n = std::int64_t{norm<height>(u)} * norm<width>(v);
            s.half[8 * u + v] = static_cast<std::int32_t>(n / 2);
            s.magic[8 * u + v] = static_cast<std::uint32_t>((std::int64_t{1} << 52) / n + 1);
        }
    }
    return s;
}

template <int width, int height>
constexpr SubBlockScales sub_block_scales = make_sub_block_scales<width, height>();

__m128i load32(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

template <int width, int height>
__m128i scale(__m128i sum, int index) {
    const __m128i magnitude = magnitude_of(sum);
    if constexpr (width == 8 && height == 8) {
        return with_sign(multiply_high(magnitude, load32(scales_8x8.value + index), _mm_set1_epi64x(1LL << 31), 0),
                         sum);
    } else {
        const SubBlockScales& s = sub_block_scales<width, height>;
        const __m128i numerator = _mm_add_epi32(_mm_slli_epi32(magnitude, 10), load32(s.half + index));
        return with_sign(multiply_high(numerator, load32(s.magic + index), _mm_setzero_si128(), 20), sum);
    }
}

// Rows first in 16 bits, then columns in 32; the sums are exact, so the order is free.
template <int width, int height>
void forward(const std::int16_t* samples, std::int16_t* coefficients) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r) {
        v[r] = r >= height ? _mm_setzero_si128() : width == 8 ? load(samples + 8 * r) : load4(samples + 8 * r);
    }
    transpose8x8(v);  // v[x]: sample x of every row
    __m128i rows[8];
    if constexpr (width == 8) {
        forward_8_16bit(v, rows);
    } else {
        forward_4_16bit(v, rows);
        rows[4] = rows[5] = rows[6] = rows[7] = _mm_setzero_si128();
    }
    transpose8x8(rows);  // rows[y]: the row's coefficients
    for (int u = 0; u < height; ++u) {
        const __m128i low = scale<width, height>(forward_second<height, false>(rows, u), 8 * u);
        if constexpr (width == 8) {
            const __m128i high = scale<width, height>(forward_second<height, true>(rows, u), 8 * u + 4);
            store(coefficients + 8 * u, _mm_packs_epi32(low, high));
        } else {
            store4(coefficients + 8 * u, _mm_packs_epi32(low, low));
        }
    }
}

void forward_8x8(const std::int16_t* samples, std::int16_t* coefficients) { forward<8, 8>(samples, coefficients); }
void forward_8x4(const std::int16_t* samples, std::int16_t* coefficients) { forward<8, 4>(samples, coefficients); }
void forward_4x8(const std::int16_t* samples, std::int16_t* coefficients) { forward<4, 8>(samples, coefficients); }
void forward_4x4(const std::int16_t* samples, std::int16_t* coefficients) { forward<4, 4>(samples, coefficients); }

}  // namespace

void init_transform_sse2(TransformKernels& kernels) {
    kernels.forward[0] = forward_8x8;
    kernels.forward[1] = forward_8x4;
    kernels.forward[2] = forward_4x8;
    kernels.forward[3] = forward_4x4;
    kernels.inverse[0] = inverse_8x8;
    kernels.inverse[1] = inverse_8x4;
    kernels.inverse[2] = inverse_4x8;
    kernels.inverse[3] = inverse_4x4;
}

}  // namespace vc1
