#include <immintrin.h>

#include "dsp/x86/init_x86.h"
#include "dsp/x86/rows_avx2.h"

namespace vc1 {
namespace {

int sad16x16(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    __m256i sum = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2) {
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(two_rows(a, a_stride), two_rows(b, b_stride)));
        a += 2 * a_stride;
        b += 2 * b_stride;
    }
    return sum_of_quarters(sum);
}

void sad16x16_x4(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
                 std::ptrdiff_t candidate_stride, int sads[4]) {
    const std::uint8_t* c0 = candidates[0];
    const std::uint8_t* c1 = candidates[1];
    const std::uint8_t* c2 = candidates[2];
    const std::uint8_t* c3 = candidates[3];
    __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
    __m256i s2 = _mm256_setzero_si256(), s3 = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2) {
        const __m256i s = two_rows(source, source_stride);
        s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(s, two_rows(c0, candidate_stride)));
        s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(s, two_rows(c1, candidate_stride)));
        s2 = _mm256_add_epi64(s2, _mm256_sad_epu8(s, two_rows(c2, candidate_stride)));
        s3 = _mm256_add_epi64(s3, _mm256_sad_epu8(s, two_rows(c3, candidate_stride)));
        source += 2 * source_stride;
        c0 += 2 * candidate_stride;
        c1 += 2 * candidate_stride;
        c2 += 2 * candidate_stride;
        c3 += 2 * candidate_stride;
    }
    sads[0] = sum_of_quarters(s0);
    sads[1] = sum_of_quarters(s1);
    sads[2] = sum_of_quarters(s2);
    sads[3] = sum_of_quarters(s3);
}

// Two 8-sample rows widened to the sixteen 16-bit lanes.
__m256i two_rows8(const std::uint8_t* p, std::ptrdiff_t stride) {
    const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
    return _mm256_cvtepu8_epi16(rows);
}

std::int64_t ssd8x8(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride) {
    __m256i sum = _mm256_setzero_si256();
    for (int y = 0; y < 8; y += 2) {
        const __m256i d = _mm256_sub_epi16(two_rows8(a, a_stride), two_rows8(b, b_stride));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
        a += 2 * a_stride;
        b += 2 * b_stride;
    }
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    half = _mm_add_epi32(half, _mm_srli_si128(half, 8));
    half = _mm_add_epi32(half, _mm_srli_si128(half, 4));
    return _mm_cvtsi128_si32(half);
}

}  // namespace

void init_pixel_avx2(PixelKernels& kernels) {
    kernels.sad16x16 = sad16x16;
    kernels.sad16x16_x4 = sad16x16_x4;
    kernels.ssd8x8 = ssd8x8;
}

}  // namespace vc1
