/*
 * Measures how far apart two pixel blocks are, each walked row by row with its own stride. Where
 * SSE2 is compiled in, sad and ssd pick a vector loop by width and hand every other shape to the
 * scalar loops; elsewhere they forward straight to them. Both routes return the same exact
 * integers, so a change to one must be matched in the other. No state is kept between calls.
 */
#include "pixel_metrics.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vc1 {

int sad_scalar(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride,
               int width, int height) {
    int sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            sum += std::abs(a[x] - b[x]);
        }
        a += a_stride;
        b += b_stride;
    }
    return sum;
}

std::int64_t ssd_scalar(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b,
                        std::ptrdiff_t b_stride, int width, int height) {
    std::int64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        // A row is summed in int, which holds 255^2 per pixel for widths up to 33025; only the
        // running total needs 64 bits.
        int row = 0;
        for (int x = 0; x < width; ++x) {
            const int d = a[x] - b[x];
            row += d * d;
        }
        sum += row;
        a += a_stride;
        b += b_stride;
    }
    return sum;
}

#if defined(__SSE2__)

namespace {

// Reads exactly 8 bytes and zeroes the upper half of the register; neither this load nor load16
// needs an aligned pointer, so blocks may start at any pixel.
__m128i load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// _mm_sad_epu8 leaves one sum in each 64-bit half, one per 8 byte pairs, so both must be added for
// 16 pixels.
int sum_of_halves(__m128i v) { return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8)); }

// Squared differences of eight byte pairs (as 16-bit lanes), summed pairwise into 32 bits.
__m128i squared8(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    // Widening to 16 bits first keeps the sign of the difference (-255..255), which madd then
    // squares and adds in pairs.
    const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    return _mm_madd_epi16(d, d);
}

__m128i squared16(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

// Folds the upper two lanes onto the lower two, then the second onto the first: (a, b, c, d) ends
// as a + c + b + d in lane 0.
int horizontal_sum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

}  // namespace

int sad(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride, int width,
        int height) {
    __m128i sum = _mm_setzero_si128();
    if (width == 16) {
        for (int y = 0; y < height; ++y) {
            sum = _mm_add_epi64(sum, _mm_sad_epu8(load16(a), load16(b)));
            a += a_stride;
            b += b_stride;
        }
        return sum_of_halves(sum);
    }
    if (width == 8) {
        for (int y = 0; y < height; ++y) {
            sum = _mm_add_epi64(sum, _mm_sad_epu8(load8(a), load8(b)));
            a += a_stride;
            b += b_stride;
        }
        // load8 zeroed the upper bytes of both operands, so the upper half's sum is 0 and the low
        // one is complete.
        return _mm_cvtsi128_si32(sum);
    }
    return sad_scalar(a, a_stride, b, b_stride, width, height);
}

std::int64_t ssd(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride,
                 int width, int height) {
    // 32-bit lanes hold up to 2^31 / (2 * 255^2) rows of 16 before they could overflow.
    if ((width == 16 || width == 8) && height <= 256) {
        __m128i sum = _mm_setzero_si128();
        for (int y = 0; y < height; ++y) {
            sum = _mm_add_epi32(sum, width == 16 ? squared16(load16(a), load16(b)) : squared8(load8(a), load8(b)));
            a += a_stride;
            b += b_stride;
        }
        // Each lane gains at most 4 * 255^2 = 260100 a row at width 16, so after 256 rows the four
        // together reach at most 266342400, which still fits an int.
        return horizontal_sum32(sum);
    }
    return ssd_scalar(a, a_stride, b, b_stride, width, height);
}

#else

int sad(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride, int width,
        int height) {
    return sad_scalar(a, a_stride, b, b_stride, width, height);
}

std::int64_t ssd(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride,
                 int width, int height) {
    return ssd_scalar(a, a_stride, b, b_stride, width, height);
}

#endif

}  // namespace vc1
