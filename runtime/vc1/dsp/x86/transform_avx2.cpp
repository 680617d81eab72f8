#include <immintrin.h>

#include "dsp/x86/init_x86.h"
#include "dsp/x86/transform_parts.h"

namespace vc1 {
namespace {

// Row u's basis weights of columns 2p and 2p + 1 as one 32-bit pair for madd, made once:
// building the pairs per call took a third of the transform's time.
struct BasisPairs {
    std::int32_t value[8][4];
};

constexpr BasisPairs make_basis_pairs() {
    BasisPairs pairs{};
    for (int u = 0; u < 8; ++u) {
        for (int p = 0; p < 4; ++p) {
            pairs.value[u][p] = static_cast<std::int32_t>((static_cast<unsigned>(transform_t8[u][2 * p + 1]) << 16) |
                                                          (static_cast<unsigned>(transform_t8[u][2 * p]) & 0xFFFF));
        }
    }
    return pairs;
}
constexpr BasisPairs basis_pairs = make_basis_pairs();

// (a * b + 2^31) >> 32 for eight unsigned 32-bit lanes.
__m256i multiply_high(__m256i a, __m256i b) {
    const __m256i half = _mm256_set1_epi64x(std::int64_t{1} << 31);
    const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(a, b), half), 32);
    const __m256i odd = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), half);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// Pairs of row u's basis weights along a line, (T[u][0], T[u][1]) .. (T[u][6], T[u][7]), in
// both lanes: madd of a line's samples gives its four partial sums for coefficient u.
struct RowWeights {
    std::int32_t value[8][8];
};

constexpr RowWeights make_row_weights() {
    RowWeights w{};
    for (int u = 0; u < 8; ++u) {
        for (int i = 0; i < 8; ++i) {
            const int p = i % 4;
            w.value[u][i] = static_cast<std::int32_t>((static_cast<unsigned>(transform_t8[u][2 * p + 1]) << 16) |
                                                      (static_cast<unsigned>(transform_t8[u][2 * p]) & 0xFFFF));
        }
    }
    return w;
}
constexpr RowWeights row_weights = make_row_weights();

// The first pass along two lines (one a lane) by madd and horizontal sums, no transposes:
// the line's eight coefficients, exact in 16 bits for residuals of 8-bit samples.
__m256i forward_rows(__m256i lines) {
    __m256i partial[8];
    for (int u = 0; u < 8; ++u) {
        partial[u] =
            _mm256_madd_epi16(lines, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row_weights.value[u])));
    }
    const __m256i low =
        _mm256_hadd_epi32(_mm256_hadd_epi32(partial[0], partial[1]), _mm256_hadd_epi32(partial[2], partial[3]));
    const __m256i high =
        _mm256_hadd_epi32(_mm256_hadd_epi32(partial[4], partial[5]), _mm256_hadd_epi32(partial[6], partial[7]));
    return _mm256_packs_epi32(low, high);
}

// The first pass two lines a register; the second pass and the scaling a whole row of eight
// at once.
void forward_8x8(const std::int16_t* samples, std::int16_t* coefficients) {
    // Lines 2p and 2p + 1 paired per column, columns 0-3 in the low lane and 4-7 in the high one.
    const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                                10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i pairs[4];
    for (int p = 0; p < 4; ++p) {
        const __m256i rows = forward_rows(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 16 * p)));
        pairs[p] = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(rows, 0xD8), interleave);
    }
#pragma GCC unroll 4
    for (int u = 0; u < 8; u += 2) {
        __m256i out[2];
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const std::int32_t* weights = basis_pairs.value[u + k];
            __m256i sum = _mm256_madd_epi16(pairs[0], _mm256_set1_epi32(weights[0]));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs[1], _mm256_set1_epi32(weights[1])));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs[2], _mm256_set1_epi32(weights[2])));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs[3], _mm256_set1_epi32(weights[3])));
            // sum: the row's coefficients 0-7 in order.
            const __m256i scale = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scales_8x8.value + 8 * (u + k)));
            out[k] = _mm256_sign_epi32(multiply_high(_mm256_abs_epi32(sum), scale), sum);
        }
        // Per lane: four coefficients of row u, then four of row u + 1; back in row order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(out[0], out[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 8 * u), packed);
    }
}

// Weights a and b of a madd pair, in every 32-bit lane.
__m256i pair(int a, int b) {
    return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(b) << 16) | (static_cast<unsigned>(a) & 0xFFFF)));
}

// The decoder's 8-point inverse over pairs of inputs (in[0], in[4]), (in[2], in[6]), (in[1], in[5])
// and (in[3], in[7]) in each 32-bit lane: out[x] = sum over k of T[k][x] * in[k], in 32 bits.
[[gnu::always_inline]] inline void inverse_8(__m256i p04, __m256i p26, __m256i p15, __m256i p37, __m256i out[8]) {
    const __m256i e0 = _mm256_madd_epi16(p04, pair(12, 12));
    const __m256i e1 = _mm256_madd_epi16(p04, pair(12, -12));
    const __m256i e2 = _mm256_madd_epi16(p26, pair(16, 6));
    const __m256i e3 = _mm256_madd_epi16(p26, pair(6, -16));
    const __m256i even0 = _mm256_add_epi32(e0, e2), even3 = _mm256_sub_epi32(e0, e2);
    const __m256i even1 = _mm256_add_epi32(e1, e3), even2 = _mm256_sub_epi32(e1, e3);
    const __m256i o0 = _mm256_add_epi32(_mm256_madd_epi16(p15, pair(16, 9)), _mm256_madd_epi16(p37, pair(15, 4)));
    const __m256i o1 = _mm256_add_epi32(_mm256_madd_epi16(p15, pair(15, -16)), _mm256_madd_epi16(p37, pair(-4, -9)));
    const __m256i o2 = _mm256_add_epi32(_mm256_madd_epi16(p15, pair(9, 4)), _mm256_madd_epi16(p37, pair(-16, 15)));
    const __m256i o3 = _mm256_add_epi32(_mm256_madd_epi16(p15, pair(4, 15)), _mm256_madd_epi16(p37, pair(-9, -16)));
    out[0] = _mm256_add_epi32(even0, o0);
    out[1] = _mm256_add_epi32(even1, o1);
    out[2] = _mm256_add_epi32(even2, o2);
    out[3] = _mm256_add_epi32(even3, o3);
    out[4] = _mm256_sub_epi32(even3, o3);
    out[5] = _mm256_sub_epi32(even2, o2);
    out[6] = _mm256_sub_epi32(even1, o1);
    out[7] = _mm256_sub_epi32(even0, o0);
}

// The low 16 bits of a's and b's 32-bit lanes side by side, as the decoder's int16 stages
// cut them: lane i holds (a_i, b_i).
__m256i cut_pair(__m256i a, __m256i b) { return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA); }

// The SSE2 form's passes with both halves of every line in one register, and transposes
// that fold into the 16-bit cut. Each register of rows holds two rows, one per lane.
void inverse_8x8(const std::int16_t* coefficients, std::int16_t* samples) {
    __m256i rows[4];  // rows[i]: rows 2i and 2i + 1
    for (int i = 0; i < 4; ++i) {
        rows[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 16 * i));
    }
    const __m256i ac = _mm256_andnot_si256(_mm256_setr_epi64x(0xFFFF, 0, 0, 0), rows[0]);
    const __m256i others = _mm256_or_si256(_mm256_or_si256(ac, rows[1]), _mm256_or_si256(rows[2], rows[3]));
    if (_mm256_testz_si256(others, others) != 0) {
        // A lone DC as the C form (and the decoder) treat it: both stages at once, in 32 bits.
        const int value = (12 * ((12 * coefficients[0] + 4) >> 3) + 64) >> 7;
        const __m256i all = _mm256_set1_epi16(static_cast<short>(value));
        for (int i = 0; i < 4; ++i) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + 16 * i), all);
        }
        return;
    }
    // Each row's coefficients as the pairs (0, 4), (1, 5), (2, 6), (3, 7).
    const __m256i pairing = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                             11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i r[4];
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_shuffle_epi8(rows[i], pairing);
    }
    // Lanes of rows 0, 2, 4, 6 and 1, 3, 5, 7.
    const __m256i low_02 = _mm256_unpacklo_epi32(r[0], r[1]), high_02 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i low_46 = _mm256_unpacklo_epi32(r[2], r[3]), high_46 = _mm256_unpackhi_epi32(r[2], r[3]);
    __m256i out[8];
    inverse_8(_mm256_unpacklo_epi64(low_02, low_46), _mm256_unpacklo_epi64(high_02, high_46),
              _mm256_unpackhi_epi64(low_02, low_46), _mm256_unpackhi_epi64(high_02, high_46), out);
    const __m256i four = _mm256_set1_epi32(4);
    __m256i cut[4];  // cut[i]: samples 2i and 2i + 1 of each row, in the rows' lane order
    for (int i = 0; i < 4; ++i) {
        cut[i] = cut_pair(_mm256_srai_epi32(_mm256_add_epi32(out[2 * i], four), 3),
                          _mm256_srai_epi32(_mm256_add_epi32(out[2 * i + 1], four), 3));
    }
    const __m256i a = _mm256_unpacklo_epi32(cut[0], cut[1]), b = _mm256_unpackhi_epi32(cut[0], cut[1]);
    const __m256i c = _mm256_unpacklo_epi32(cut[2], cut[3]), d = _mm256_unpackhi_epi32(cut[2], cut[3]);
    const __m256i rows_01 = _mm256_unpacklo_epi64(a, c), rows_23 = _mm256_unpackhi_epi64(a, c);
    const __m256i rows_45 = _mm256_unpacklo_epi64(b, d), rows_67 = _mm256_unpackhi_epi64(b, d);
    // Rows k and k + 4 paired per sample, samples 0-3 in the low lane and 4-7 in the high one.
    const __m256i low_0145 = _mm256_unpacklo_epi16(rows_01, rows_45);
    const __m256i high_0145 = _mm256_unpackhi_epi16(rows_01, rows_45);
    const __m256i low_2367 = _mm256_unpacklo_epi16(rows_23, rows_67);
    const __m256i high_2367 = _mm256_unpackhi_epi16(rows_23, rows_67);
    inverse_8(_mm256_permute2x128_si256(low_0145, high_0145, 0x20),
              _mm256_permute2x128_si256(low_2367, high_2367, 0x20),
              _mm256_permute2x128_si256(low_0145, high_0145, 0x31),
              _mm256_permute2x128_si256(low_2367, high_2367, 0x31), out);
    const __m256i upper = _mm256_set1_epi32(64);
    const __m256i lower = _mm256_set1_epi32(65);
    // Per lane: four samples of row y, then four of row y + 1; back in row order.
    const __m256i rows_apart = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9,
                                                12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    for (int y = 0; y < 8; y += 2) {
        const __m256i rounding = y >= 4 ? lower : upper;
        const __m256i both = cut_pair(_mm256_srai_epi32(_mm256_add_epi32(out[y], rounding), 7),
                                      _mm256_srai_epi32(_mm256_add_epi32(out[y + 1], rounding), 7));
        const __m256i ordered = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(both, rows_apart), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + 8 * y), ordered);
    }
}

}  // namespace

void init_transform_avx2(TransformKernels& kernels) {
    kernels.forward[0] = forward_8x8;
    kernels.inverse[0] = inverse_8x8;
}

}  // namespace vc1
