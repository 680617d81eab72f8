#include <immintrin.h>

#include "dsp/x86/init_x86.h"

namespace vc1 {
namespace {

// Eight coefficients of a 4-wide block: two of its rows.
__m128i load_rows_4(const std::int16_t* p, int group) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16 * group)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16 * group + 8)));
}

void store_rows_4(std::int16_t* p, int group, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16 * group), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16 * group + 8), _mm_unpackhi_epi64(v, v));
}

// floor(numerator / d) as (numerator * ceil(2^30 / d)) >> 30, exact for numerators below
// 2^20 and d below 1024, on eight 32-bit lanes.
__m256i divide(__m256i numerator, __m256i reciprocal) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(numerator, reciprocal), 30);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(numerator, 32), reciprocal), 30);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// Every coefficient like an AC one, with the dead zone of inter or intra blocks.
template <int dead_zone_twelfths>
int quantize_ac(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels, int width,
                int height) {
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + i), zero);
    }
    const int threshold = ((6 + dead_zone_twelfths) * q.ac_step + 11) / 12 + (q.non_uniform ? q.pquant : 0);
    const unsigned divisor = 12u * static_cast<unsigned>(q.ac_step);
    const __m256i reciprocal = _mm256_set1_epi32(static_cast<int>(((1u << 30) + divisor - 1) / divisor));
    const __m256i below = _mm256_set1_epi32(threshold - 1);
    // 12 * (magnitude - reconstruction offset) + offset, as 12 * magnitude + one constant.
    const __m256i offset =
        _mm256_set1_epi32((6 - dead_zone_twelfths) * q.ac_step - 12 * (q.non_uniform ? q.pquant : 0));
    const __m256i largest = _mm256_set1_epi32(max_ac_level(q));
    __m256i coded_count = zero;  // minus the coded lanes
    // Every group, in the dead zone or not: which ones are lies in the residual's detail, and a
    // branch on it mispredicted often enough to cost more than the arithmetic it saved.
    // abs(-32768) stays 0x8000, read unsigned.
    const auto quantize_magnitudes = [&](__m128i magnitudes) {
        const __m256i m = _mm256_cvtepu16_epi32(magnitudes);
        const __m256i coded = _mm256_cmpgt_epi32(m, below);
        const __m256i twelfths = _mm256_add_epi32(_mm256_slli_epi32(m, 3), _mm256_slli_epi32(m, 2));
        const __m256i level = _mm256_min_epi32(divide(_mm256_add_epi32(twelfths, offset), reciprocal), largest);
        coded_count = _mm256_add_epi32(coded_count, coded);
        return _mm256_and_si256(level, coded);
    };
    if (width == 8) {
        // Two rows at a time.
        for (int pair = 0; pair < height / 2; ++pair) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 16 * pair));
            const __m256i magnitudes = _mm256_abs_epi16(c);
            const __m256i first = quantize_magnitudes(_mm256_castsi256_si128(magnitudes));
            const __m256i second = quantize_magnitudes(_mm256_extracti128_si256(magnitudes, 1));
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + 16 * pair), _mm256_sign_epi16(packed, c));
        }
    } else {
        for (int g = 0; g < height / 2; ++g) {
            const __m128i c = load_rows_4(coefficients, g);
            const __m256i level = quantize_magnitudes(_mm_abs_epi16(c));
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(level, zero), 0x08);
            store_rows_4(levels, g, _mm_sign_epi16(_mm256_castsi256_si128(packed), c));
        }
    }
    __m128i count = _mm_add_epi32(_mm256_castsi256_si128(coded_count), _mm256_extracti128_si256(coded_count, 1));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0x4E));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0xB1));
    return -_mm_cvtsi128_si32(count);
}

int quantize_inter(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels, int width,
                   int height) {
    return quantize_ac<inter_dead_zone_twelfths>(q, coefficients, levels, width, height);
}

void quantize_intra(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels) {
    quantize_ac<intra_dead_zone_twelfths>(q, coefficients, levels, 8, 8);
    levels[0] = quantize_dc(q, coefficients[0]);
}

}  // namespace

void init_quant_avx2(QuantKernels& kernels) {
    kernels.quantize_inter = quantize_inter;
    kernels.quantize_intra = quantize_intra;
}

}  // namespace vc1
