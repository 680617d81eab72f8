#include <emmintrin.h>

#include <cstring>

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

// One source row against the same row of four candidates, written out: the source is loaded
// once, and the accumulators stay in registers.
void sad16x16_x4(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
                 std::ptrdiff_t candidate_stride, int sads[4]) {
    const std::uint8_t* c0 = candidates[0];
    const std::uint8_t* c1 = candidates[1];
    const std::uint8_t* c2 = candidates[2];
    const std::uint8_t* c3 = candidates[3];
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128(), s2 = _mm_setzero_si128(), s3 = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const __m128i s = load16(source);
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(s, load16(c0)));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(s, load16(c1)));
        s2 = _mm_add_epi64(s2, _mm_sad_epu8(s, load16(c2)));
        s3 = _mm_add_epi64(s3, _mm_sad_epu8(s, load16(c3)));
        source += source_stride;
        c0 += candidate_stride;
        c1 += candidate_stride;
        c2 += candidate_stride;
        c3 += candidate_stride;
    }
    sads[0] = sum_of_halves(s0);
    sads[1] = sum_of_halves(s1);
    sads[2] = sum_of_halves(s2);
    sads[3] = sum_of_halves(s3);
}

void sad8x8_x4(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
               std::ptrdiff_t candidate_stride, int sads[4]) {
    const std::uint8_t* c0 = candidates[0];
    const std::uint8_t* c1 = candidates[1];
    const std::uint8_t* c2 = candidates[2];
    const std::uint8_t* c3 = candidates[3];
    const auto two_rows = [candidate_stride](const std::uint8_t* p) {
        return _mm_unpacklo_epi64(load8(p), load8(p + candidate_stride));
    };
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128(), s2 = _mm_setzero_si128(), s3 = _mm_setzero_si128();
    for (int y = 0; y < 8; y += 2) {
        const __m128i s = _mm_unpacklo_epi64(load8(source), load8(source + source_stride));
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(s, two_rows(c0)));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(s, two_rows(c1)));
        s2 = _mm_add_epi64(s2, _mm_sad_epu8(s, two_rows(c2)));
        s3 = _mm_add_epi64(s3, _mm_sad_epu8(s, two_rows(c3)));
        source += 2 * source_stride;
        c0 += 2 * candidate_stride;
        c1 += 2 * candidate_stride;
        c2 += 2 * candidate_stride;
        c3 += 2 * candidate_stride;
    }
    sads[0] = sum_of_halves(s0);
    sads[1] = sum_of_halves(s1);
    sads[2] = sum_of_halves(s2);
    sads[3] = sum_of_halves(s3);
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

void subtract8x8(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* prediction,
                 std::int16_t* residual) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        const __m128i s = _mm_unpacklo_epi8(load8(source + y * source_stride), zero);
        const __m128i p = _mm_unpacklo_epi8(load8(prediction + 8 * y), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + 8 * y), _mm_sub_epi16(s, p));
    }
}

// The saturating add keeps every sum's side of 0..255, so the pack clips it as the C form does.
void add_residual(const std::uint8_t* prediction, const std::int16_t* residual, std::uint8_t* out, int width,
                  int height) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < height; ++y) {
        // A 4-wide sub-block may end at the block's last sample: no read past it.
        std::int32_t four_samples = 0;
        if (width == 4) {
            std::memcpy(&four_samples, prediction + 8 * y, 4);
        }
        const __m128i samples = width == 8 ? load8(prediction + 8 * y) : _mm_cvtsi32_si128(four_samples);
        const __m128i p = _mm_unpacklo_epi8(samples, zero);
        const __m128i r = width == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * y))
                                     : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(residual + 8 * y));
        const __m128i sum = _mm_packus_epi16(_mm_adds_epi16(p, r), zero);
        if (width == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * y), sum);
        } else {
            const int four = _mm_cvtsi128_si32(sum);
            std::memcpy(out + 8 * y, &four, 4);
        }
    }
}

}  // namespace

void init_pixel_sse2(PixelKernels& kernels) {
    kernels.sad16x16 = sad16x16;
    kernels.sad8x8 = sad8x8;
    kernels.sad16x16_x4 = sad16x16_x4;
    kernels.sad8x8_x4 = sad8x8_x4;
    kernels.ssd8x8 = ssd8x8;
    kernels.subtract8x8 = subtract8x8;
    kernels.add_residual = add_residual;
}

}  // namespace vc1
