#include <smmintrin.h>

#include "dsp/x86/init_x86.h"

namespace vc1 {
namespace {

__m128i load_row(const std::int16_t* p, int width) {
    return width == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                      : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// floor(numerator / d) for four 32-bit lanes as (numerator * ceil(2^30 / d)) >> 30: exact for
// numerators below 2^20 and d below 1024 (12 steps of at most 63).
__m128i divide(__m128i numerator, __m128i reciprocal) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(numerator, reciprocal), 30);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(numerator, 32), reciprocal), 30);
    return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
}

// Every coefficient like an AC one, with the dead zone of inter or intra blocks.
template <int dead_zone_twelfths>
int quantize_ac(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels, int width,
                int height) {
    for (int i = 0; i < 64; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm_setzero_si128());
    }
    const int threshold = ((6 + dead_zone_twelfths) * q.ac_step + 11) / 12 + (q.non_uniform ? q.pquant : 0);
    // Most residual blocks fall wholly in the dead zone: one comparison for them. Magnitudes
    // compare unsigned: abs(-32768) stays 0x8000 in 16 bits.
    const __m128i threshold16 = _mm_set1_epi16(static_cast<short>(threshold));
    __m128i any = _mm_setzero_si128();
    for (int y = 0; y < height; ++y) {
        const __m128i magnitude = _mm_abs_epi16(load_row(coefficients + 8 * y, width));
        any = _mm_or_si128(any, _mm_cmpeq_epi16(_mm_max_epu16(magnitude, threshold16), magnitude));
    }
    if (_mm_testz_si128(any, any) != 0) {
        return 0;
    }
    const unsigned divisor = 12u * static_cast<unsigned>(q.ac_step);
    const __m128i reciprocal = _mm_set1_epi32(static_cast<int>(((1u << 30) + divisor - 1) / divisor));
    const __m128i threshold32 = _mm_set1_epi32(threshold - 1);
    const __m128i reconstruction_offset = _mm_set1_epi32(q.non_uniform ? q.pquant : 0);
    const __m128i offset = _mm_set1_epi32((6 - dead_zone_twelfths) * q.ac_step);
    const __m128i largest = _mm_set1_epi32(max_ac_level(q));
    __m128i coded_count = _mm_setzero_si128();  // minus the coded lanes
    for (int y = 0; y < height; ++y) {
        const __m128i c = load_row(coefficients + 8 * y, width);
        const __m128i magnitude = _mm_abs_epi16(c);
        __m128i quantized[2];
        for (int half = 0; half < (width == 8 ? 2 : 1); ++half) {
            const __m128i m =
                half == 0 ? _mm_cvtepu16_epi32(magnitude) : _mm_unpackhi_epi16(magnitude, _mm_setzero_si128());
            const __m128i coded = _mm_cmpgt_epi32(m, threshold32);
            const __m128i above = _mm_sub_epi32(m, reconstruction_offset);
            const __m128i twelfths = _mm_add_epi32(_mm_slli_epi32(above, 3), _mm_slli_epi32(above, 2));
            const __m128i level = _mm_min_epi32(divide(_mm_add_epi32(twelfths, offset), reciprocal), largest);
            quantized[half] = _mm_and_si128(level, coded);
            coded_count = _mm_add_epi32(coded_count, coded);
        }
        if (width == 8) {
            const __m128i row = _mm_sign_epi16(_mm_packs_epi32(quantized[0], quantized[1]), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 8 * y), row);
        } else {
            const __m128i row = _mm_sign_epi16(_mm_packs_epi32(quantized[0], quantized[0]), c);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + 8 * y), row);
        }
    }
    coded_count = _mm_add_epi32(coded_count, _mm_shuffle_epi32(coded_count, 0x4E));
    coded_count = _mm_add_epi32(coded_count, _mm_shuffle_epi32(coded_count, 0xB1));
    return -_mm_cvtsi128_si32(coded_count);
}

int quantize_inter(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels, int width,
                   int height) {
    return quantize_ac<inter_dead_zone_twelfths>(q, coefficients, levels, width, height);
}

void quantize_intra(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels) {
    quantize_ac<intra_dead_zone_twelfths>(q, coefficients, levels, 8, 8);
    levels[0] = quantize_dc(q, coefficients[0]);
}

void dequantize_inter(const PictureQuantizer& q, const std::int16_t* levels, std::int16_t* coefficients, int width,
                      int height) {
    const __m128i step = _mm_set1_epi16(static_cast<short>(q.ac_step));
    const __m128i pquant = _mm_set1_epi16(static_cast<short>(q.non_uniform ? q.pquant : 0));
    for (int y = 0; y < height; ++y) {
        const __m128i level = load_row(levels + 8 * y, width);
        // Non-uniform: level * step + sign(level) * PQUANT, cut to 16 bits as the C form cuts it.
        const __m128i value = _mm_add_epi16(_mm_mullo_epi16(level, step), _mm_sign_epi16(pquant, level));
        if (width == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 8 * y), value);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(coefficients + 8 * y), value);
        }
    }
}

void dequantize_intra(const PictureQuantizer& q, const std::int16_t* levels, std::int16_t* coefficients) {
    dequantize_inter(q, levels, coefficients, 8, 8);
    coefficients[0] = static_cast<std::int16_t>(levels[0] * q.dc_step);
}

}  // namespace

void init_quant_sse41(QuantKernels& kernels) {
    kernels.quantize_inter = quantize_inter;
    kernels.dequantize_inter = dequantize_inter;
    kernels.quantize_intra = quantize_intra;
    kernels.dequantize_intra = dequantize_intra;
}

}  // namespace vc1
