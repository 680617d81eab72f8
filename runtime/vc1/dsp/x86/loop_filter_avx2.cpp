#include <immintrin.h>

#include <cstring>

#include "dsp/x86/init_x86.h"

namespace vc1 {
namespace {

// The SSE2 form's corrections over the sixteen lines of two block edges, 16-bit lanes: p[k]
// holds sample k of every line, the edge between p[3] and p[4]; each 128-bit lane is one
// edge's eight lines, two segments of four. Zero in a segment whose third line (the deciding
// one) is left alone or that `segments` leaves out.
[[gnu::always_inline]] inline __m256i corrections(const __m256i p[8], int pquant, unsigned segments) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i five = _mm256_set1_epi16(5);
    const __m256i four = _mm256_set1_epi16(4);
    const auto a = [&](__m256i x0, __m256i x1, __m256i x2, __m256i x3) {
        // (2 * (x0 - x3) - 5 * (x1 - x2) + 4) >> 3
        const __m256i twice = _mm256_slli_epi16(_mm256_sub_epi16(x0, x3), 1);
        const __m256i sum = _mm256_sub_epi16(twice, _mm256_mullo_epi16(_mm256_sub_epi16(x1, x2), five));
        return _mm256_srai_epi16(_mm256_add_epi16(sum, four), 3);
    };
    const __m256i a0 = a(p[2], p[3], p[4], p[5]);
    const __m256i a1 = a(p[0], p[1], p[2], p[3]);
    const __m256i a2 = a(p[4], p[5], p[6], p[7]);
    const __m256i a0_size = _mm256_abs_epi16(a0);
    const __m256i a3 = _mm256_min_epi16(_mm256_abs_epi16(a1), _mm256_abs_epi16(a2));
    // Divisions toward zero, as the decoder does them.
    const __m256i step = _mm256_sub_epi16(p[3], p[4]);
    const __m256i limit = _mm256_srai_epi16(_mm256_sub_epi16(step, _mm256_srai_epi16(step, 15)), 1);
    const __m256i signed_a3 = _mm256_sign_epi16(a3, _mm256_or_si256(a0, _mm256_set1_epi16(1)));
    const __m256i t = _mm256_mullo_epi16(_mm256_sub_epi16(signed_a3, a0), five);
    const __m256i d =
        _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_and_si256(_mm256_srai_epi16(t, 15), _mm256_set1_epi16(7))), 3);
    const __m256i limited =
        _mm256_min_epi16(_mm256_max_epi16(d, _mm256_min_epi16(limit, zero)), _mm256_max_epi16(limit, zero));
    const __m256i filters =
        _mm256_andnot_si256(_mm256_cmpeq_epi16(limit, zero),
                            _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(pquant)), a0_size),
                                             _mm256_cmpgt_epi16(a0_size, a3)));
    // Lane 2 of each four decides for them.
    const __m256i deciding = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(filters, 0xAA), 0xAA);
    const auto wanted = [segments](unsigned bit) { return static_cast<short>((segments & bit) != 0 ? -1 : 0); };
    const __m256i chosen =
        _mm256_setr_epi16(wanted(1), wanted(1), wanted(1), wanted(1), wanted(2), wanted(2), wanted(2), wanted(2),
                          wanted(4), wanted(4), wanted(4), wanted(4), wanted(8), wanted(8), wanted(8), wanted(8));
    return _mm256_and_si256(_mm256_and_si256(limited, filters), _mm256_and_si256(deciding, chosen));
}

// Rows of eight 16-bit values become columns, in each 128-bit lane.
[[gnu::always_inline]] inline void transpose8x8(__m256i v[8]) {
    const __m256i a0 = _mm256_unpacklo_epi16(v[0], v[1]), a1 = _mm256_unpackhi_epi16(v[0], v[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(v[2], v[3]), a3 = _mm256_unpackhi_epi16(v[2], v[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(v[4], v[5]), a5 = _mm256_unpackhi_epi16(v[4], v[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(v[6], v[7]), a7 = _mm256_unpackhi_epi16(v[6], v[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    v[0] = _mm256_unpacklo_epi64(b0, b4);
    v[1] = _mm256_unpackhi_epi64(b0, b4);
    v[2] = _mm256_unpacklo_epi64(b1, b5);
    v[3] = _mm256_unpackhi_epi64(b1, b5);
    v[4] = _mm256_unpacklo_epi64(b2, b6);
    v[5] = _mm256_unpackhi_epi64(b2, b6);
    v[6] = _mm256_unpacklo_epi64(b3, b7);
    v[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Only the segments asked for are written: the samples beside them may belong to a block
// another thread is coding.
// Eight samples at a and eight at b, widened: a's in the low lane, b's in the high one.
__m256i two_lines(const std::uint8_t* a, const std::uint8_t* b) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    return _mm256_cvtepu8_epi16(
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(b))));
}

// Only the segments asked for are written: the samples beside them may belong to a block
// another thread is coding. `v` holds a's eight samples, then b's.
void store_segments(std::uint8_t* a, std::uint8_t* b, __m256i v, unsigned segments) {
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    if (segments == 15) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(a), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm_unpackhi_epi64(bytes, bytes));
        return;
    }
    alignas(16) std::uint8_t all[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(all), bytes);
    for (int s = 0; s < 4; ++s) {
        if ((segments >> s & 1) != 0) {
            std::memcpy(s < 2 ? a + 4 * s : b + 4 * (s - 2), all + 4 * s, 4);
        }
    }
}

void across_rows_pair(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant, unsigned segments) {
    __m256i p[8];
    for (int k = 0; k < 8; ++k) {
        p[k] = two_lines(first + (k - 4) * stride, second + (k - 4) * stride);
    }
    const __m256i d = corrections(p, pquant, segments);
    if (_mm256_testz_si256(d, d) != 0) {
        return;
    }
    store_segments(first - stride, second - stride, _mm256_sub_epi16(p[3], d), segments);
    store_segments(first, second, _mm256_add_epi16(p[4], d), segments);
}

void across_columns_pair(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant,
                         unsigned segments) {
    __m256i p[8];
    for (int line = 0; line < 8; ++line) {
        p[line] = two_lines(first + line * stride - 4, second + line * stride - 4);
    }
    transpose8x8(p);  // p[k]: sample k of the first edge's lines, then of the second's
    const __m256i d = corrections(p, pquant, segments);
    if (_mm256_testz_si256(d, d) != 0) {
        return;
    }
    // The two samples beside the edge of each line, the first edge's lines then the second's.
    const __m256i before = _mm256_sub_epi16(p[3], d);
    const __m256i after = _mm256_add_epi16(p[4], d);
    const __m256i pairs =
        _mm256_packus_epi16(_mm256_unpacklo_epi16(before, after), _mm256_unpackhi_epi16(before, after));
    alignas(32) std::uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), pairs);
    for (int line = 0; line < 16; ++line) {
        if ((segments >> (line / 4) & 1) != 0) {
            std::uint8_t* edge = line < 8 ? first + line * stride : second + (line - 8) * stride;
            std::memcpy(edge - 1, bytes + 2 * line, 2);
        }
    }
}

}  // namespace

void init_loop_filter_avx2(LoopFilterKernels& kernels) {
    kernels.across_rows = across_rows_pair;
    kernels.across_columns = across_columns_pair;
}

}  // namespace vc1
