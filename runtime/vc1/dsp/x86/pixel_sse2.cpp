#include <emmintrin.h>

#include "dsp/x86/init_x86.h"

namespace vc1 {
namespace {

__m128i load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

int sum_of_halves(__m128i v) { return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8)); }

int sad16x16(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        sum = _mm_add_epi64(sum, _mm_sad_epu8(load16(a), load16(b)));
        a += a_stride;
        b += b_stride;
    }
    return sum_of_halves(sum);
}

int sad8x8(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 8; y += 2) {
        // Two rows of each block in one register.
        const __m128i a2 = _mm_unpacklo_epi64(load8(a), load8(a + a_stride));
        const __m128i b2 = _mm_unpacklo_epi64(load8(b), load8(b + b_stride));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(a2, b2));
        a += 2 * a_stride;
        b += 2 * b_stride;
    }
    return sum_of_halves(sum);
}

// The four SADs of a row go into 64-bit halves of two accumulators.
void sad16x16_x4(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
                 std::ptrdiff_t candidate_stride, int sads[4]) {
    __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int y = 0; y < 16; ++y) {
        const __m128i s = load16(source + y * source_stride);
        for (int i = 0; i < 4; ++i) {
            sum[i] = _mm_add_epi64(sum[i], _mm_sad_epu8(s, load16(candidates[i] + y * candidate_stride)));
        }
    }
    for (int i = 0; i < 4; ++i) {
        sads[i] = sum_of_halves(sum[i]);
    }
}

void sad8x8_x4(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
               std::ptrdiff_t candidate_stride, int sads[4]) {
    __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int y = 0; y < 8; y += 2) {
        const __m128i s = _mm_unpacklo_epi64(load8(source + y * source_stride), load8(source + (y + 1) * source_stride));
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* c = candidates[i] + y * candidate_stride;
            sum[i] = _mm_add_epi64(sum[i], _mm_sad_epu8(s, _mm_unpacklo_epi64(load8(c), load8(c + candidate_stride))));
        }
    }
    for (int i = 0; i < 4; ++i) {
        sads[i] = sum_of_halves(sum[i]);
    }
}

// Squared differences of eight byte pairs (as 16-bit lanes), summed pairwise into 32 bits.
__m128i squared8(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    return _mm_madd_epi16(d, d);
}

int horizontal_sum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

std::int64_t ssd8x8(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        sum = _mm_add_epi32(sum, squared8(load8(a), load8(b)));
        a += a_stride;
        b += b_stride;
    }
    return horizontal_sum32(sum);
}

}  // namespace

void init_pixel_sse2(PixelKernels& kernels) {
    kernels.sad16x16 = sad16x16;
    kernels.sad8x8 = sad8x8;
    kernels.sad16x16_x4 = sad16x16_x4;
    kernels.sad8x8_x4 = sad8x8_x4;
    kernels.ssd8x8 = ssd8x8;
}

}  // namespace vc1
