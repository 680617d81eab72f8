#include <emmintrin.h>

#include <cstring>

#include "dsp/x86/init_x86.h"
#include "dsp/x86/transpose_sse2.h"

namespace vc1 {
namespace {

// An edge's eight lines side by side in 16-bit lanes, two segments of four: p[k] holds
// sample k of every line, the edge between p[3] and p[4]. Returns the corrections, zero in
// a segment whose third line (the deciding one) is left alone or that `segments` leaves out.
[[gnu::always_inline]] inline __m128i corrections(const __m128i p[8], int pquant, unsigned segments) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i five = _mm_set1_epi16(5);
    const __m128i four = _mm_set1_epi16(4);
    const auto a = [&](__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
        // (2 * (x0 - x3) - 5 * (x1 - x2) + 4) >> 3
        const __m128i sum =
            _mm_sub_epi16(_mm_mullo_epi16(_mm_sub_epi16(x0, x3), two), _mm_mullo_epi16(_mm_sub_epi16(x1, x2), five));
        return _mm_srai_epi16(_mm_add_epi16(sum, four), 3);
    };
    const auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i a0 = a(p[2], p[3], p[4], p[5]);
    const __m128i a1 = a(p[0], p[1], p[2], p[3]);
    const __m128i a2 = a(p[4], p[5], p[6], p[7]);
    const __m128i a0_size = absolute(a0);
    const __m128i a3 = _mm_min_epi16(absolute(a1), absolute(a2));
    // Divisions toward zero, as the decoder does them.
    const __m128i step = _mm_sub_epi16(p[3], p[4]);
    const __m128i limit = _mm_srai_epi16(_mm_sub_epi16(step, _mm_srai_epi16(step, 15)), 1);
    const __m128i negative = _mm_srai_epi16(a0, 15);
    const __m128i signed_a3 = _mm_sub_epi16(_mm_xor_si128(a3, negative), negative);
    const __m128i t = _mm_mullo_epi16(_mm_sub_epi16(signed_a3, a0), five);
    const __m128i d = _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(_mm_srai_epi16(t, 15), _mm_set1_epi16(7))), 3);
    const __m128i limited = _mm_min_epi16(_mm_max_epi16(d, _mm_min_epi16(limit, zero)), _mm_max_epi16(limit, zero));
    const __m128i filters =
        _mm_andnot_si128(_mm_cmpeq_epi16(limit, zero),
                         _mm_and_si128(_mm_cmplt_epi16(a0_size, _mm_set1_epi16(static_cast<short>(pquant))),
                                       _mm_cmplt_epi16(a3, a0_size)));
    // Lane 2 decides for lanes 0-3, lane 6 for lanes 4-7.
    const __m128i deciding = _mm_shufflehi_epi16(_mm_shufflelo_epi16(filters, 0xAA), 0xAA);
    const auto wanted = [segments](unsigned bit) { return static_cast<short>((segments & bit) != 0 ? -1 : 0); };
    const __m128i chosen =
        _mm_set_epi16(wanted(2), wanted(2), wanted(2), wanted(2), wanted(1), wanted(1), wanted(1), wanted(1));
    return _mm_and_si128(_mm_and_si128(limited, filters), _mm_and_si128(deciding, chosen));
}

bool all_zero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF; }

// Only the segments asked for are written: the samples beside them may belong to a block
// another thread is coding.
void store_segments(std::uint8_t* p, __m128i v, unsigned segments) {
    const __m128i bytes = _mm_packus_epi16(v, v);
    if (segments == 3) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
        return;
    }
    const int s = segments == 1 ? 0 : 1;
    const std::int32_t four = _mm_cvtsi128_si32(_mm_srli_epi64(bytes, 32 * s));
    std::memcpy(p + 4 * s, &four, 4);
}

void across_rows(std::uint8_t* first, std::ptrdiff_t stride, int pquant, unsigned segments) {
    const __m128i zero = _mm_setzero_si128();
    __m128i p[8];
    for (int k = 0; k < 8; ++k) {
        p[k] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + (k - 4) * stride)), zero);
    }
    const __m128i d = corrections(p, pquant, segments);
    if (all_zero(d)) {
        return;
    }
    store_segments(first - stride, _mm_sub_epi16(p[3], d), segments);
    store_segments(first, _mm_add_epi16(p[4], d), segments);
}

void across_columns(std::uint8_t* first, std::ptrdiff_t stride, int pquant, unsigned segments) {
    const __m128i zero = _mm_setzero_si128();
    __m128i p[8];
    for (int line = 0; line < 8; ++line) {
        p[line] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + line * stride - 4)), zero);
    }
    transpose8x8(p);  // p[k]: sample k of every line
    const __m128i d = corrections(p, pquant, segments);
    if (all_zero(d)) {
        return;
    }
    // The two samples beside the edge of each line, in line order.
    const __m128i pairs = _mm_packus_epi16(_mm_unpacklo_epi16(_mm_sub_epi16(p[3], d), _mm_add_epi16(p[4], d)),
                                           _mm_unpackhi_epi16(_mm_sub_epi16(p[3], d), _mm_add_epi16(p[4], d)));
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), pairs);
    for (int line = 0; line < 8; ++line) {
        if ((segments >> (line / 4) & 1) != 0) {
            std::memcpy(first + line * stride - 1, bytes + 2 * line, 2);
        }
    }
}

void across_rows_pair(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant, unsigned segments) {
    if ((segments & 3) != 0) across_rows(first, stride, pquant, segments & 3);
    if ((segments >> 2) != 0) across_rows(second, stride, pquant, segments >> 2);
}

void across_columns_pair(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant,
                         unsigned segments) {
    if ((segments & 3) != 0) across_columns(first, stride, pquant, segments & 3);
    if ((segments >> 2) != 0) across_columns(second, stride, pquant, segments >> 2);
}

}  // namespace

void init_loop_filter_sse2(LoopFilterKernels& kernels) {
    kernels.across_rows = across_rows_pair;
    kernels.across_columns = across_columns_pair;
}

}  // namespace vc1
