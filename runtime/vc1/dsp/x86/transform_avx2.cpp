#include <immintrin.h>

#include "dsp/x86/init_x86.h"
#include "dsp/x86/transform_parts.h"

namespace vc1 {
namespace {

// A row of eight 16-bit values spread over the two 128-bit lanes, four in each one's low half,
// so that an in-lane interleave of two rows pairs columns 0-3 in one lane and 4-7 in the other.
__m256i spread(__m128i row) { return _mm256_permute4x64_epi64(_mm256_castsi128_si256(row), 0x50); }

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

// The SSE2 form's first pass; the second pass and the scaling a whole row of eight at once.
void forward_8x8(const std::int16_t* samples, std::int16_t* coefficients) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r) {
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * r));
    }
    transpose8x8(v);
    __m128i rows[8];
    forward_8_16bit(v, rows);
    transpose8x8(rows);
    __m256i pairs[4];
    for (int p = 0; p < 4; ++p) {
        pairs[p] = _mm256_unpacklo_epi16(spread(rows[2 * p]), spread(rows[2 * p + 1]));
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

}  // namespace

void init_transform_avx2(TransformKernels& kernels) { kernels.forward[0] = forward_8x8; }

}  // namespace vc1
