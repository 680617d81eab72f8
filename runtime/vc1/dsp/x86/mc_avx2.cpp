/*
 * Builds motion-compensated predictions with AVX2: bicubic and bilinear blocks, bicubic areas, and
 * the absolute difference between a 16x16 source block and its bilinear prediction. The entry
 * points choose a path from the fractions fx and fy: one non-zero fraction needs one filter pass,
 * two need a vertical pass into a 16-bit buffer and then a horizontal one. Block sizes other than
 * 16, and some simple fractions, go to the SSE2 functions. A bicubic pass reads one sample before
 * and two after each position along its axis, so the reference must be readable there. Nothing is
 * kept between calls; init_mc_avx2 installs the entry points.
 */
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "dsp/mc_taps.h"
#include "dsp/x86/init_x86.h"
#include "dsp/x86/rows_avx2.h"

namespace vc1 {
namespace {

using namespace mc_taps;

// Sixteen samples widened to 16-bit lanes.
__m256i load16(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Unlike tap_sums, this leaves the rounding and the shift to the caller. Products and sums wrap at
// 16 bits, so intermediate overflow does no harm as long as the complete 4-tap sum fits a signed
// 16-bit lane.
__m256i taps16(const int* t, __m256i a, __m256i b, __m256i c, __m256i d) {
    __m256i sum = _mm256_mullo_epi16(a, _mm256_set1_epi16(static_cast<short>(t[0])));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(b, _mm256_set1_epi16(static_cast<short>(t[1]))));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(c, _mm256_set1_epi16(static_cast<short>(t[2]))));
    return _mm256_add_epi16(sum, _mm256_mullo_epi16(d, _mm256_set1_epi16(static_cast<short>(t[3]))));
}

// The taps as signed byte pairs for maddubs: (t0, t1) and (t2, t3) in every 16-bit lane.
struct BytePairs {
    // Taps 0 and 1, matched to the interleaved bytes of a and b.
    __m256i first;
    // Taps 2 and 3, matched to the interleaved bytes of c and d.
    __m256i second;
};

// Each tap must fit a signed byte. The masks keep the two's complement byte of a negative tap and
// stop its sign bits from spilling into its neighbour: -4 and 53 become 0xFC and 0x35, joined as
// 0x35FC. The first tap sits in the low byte because the unpacks put the first sample there.
BytePairs byte_pairs(const int* t) {
    const auto pair = [](int a, int b) {
        return _mm256_set1_epi16(static_cast<short>((a & 0xFF) | ((b & 0xFF) << 8)));
    };
    return {pair(t[0], t[1]), pair(t[2], t[3])};
}

// The 4-tap sums of 32 bytes a, b, c, d (the samples under taps 0..3), rounded and shifted,
// in 16 bits as the unpacks leave them: `low` holds samples 0-7 and 16-23, `high` 8-15 and
// 24-31. The byte products cannot saturate: a pair's sum stays within +-2^15.
void tap_sums(__m256i a, __m256i b, __m256i c, __m256i d, const BytePairs& t, __m256i rounding, __m128i count,
              __m256i& low, __m256i& high) {
    // maddubs reads its first operand as unsigned and its second as signed, so the samples must
    // come first and the taps second. After the unpack, each 16-bit lane yields a * t0 + b * t1.
    low = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), t.first),
                           _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, d), t.second));
    high = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), t.first),
                            _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, d), t.second));
    // The shift is arithmetic because negative taps can make a sum negative; such values must keep
    // their sign until a later pack clips them to zero.
    low = _mm256_sra_epi16(_mm256_add_epi16(low, rounding), count);
    high = _mm256_sra_epi16(_mm256_add_epi16(high, rounding), count);
}

// Unaligned, since callers load from positions offset by a sample or a row.
__m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Sixteen bytes of a row in the low half, sixteen of the next in the high half.
__m256i load_two_rows(const std::uint8_t* p, std::ptrdiff_t stride) {
    // The cast leaves the upper half undefined; the insert then fills it with the second row.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}

// The vertical first pass of a two-dimensional filter over 32 columns from p, in 16 bits in
// order.
void vertical_pass32(const std::uint8_t* p, std::ptrdiff_t stride, const BytePairs& t, __m256i rounding, __m128i count,
                     std::int16_t* out) {
    __m256i low;
    __m256i high;
    // For one output row this reads the row above, the row itself and the two below it.
    tap_sums(load32(p - stride), load32(p), load32(p + stride), load32(p + 2 * stride), t, rounding, count, low, high);
    // The unpacks in tap_sums work within 128-bit halves, so low and high are interleaved.
    // Selector 0x20 joins their lower halves into columns 0-15 and 0x31 their upper halves into
    // columns 16-31. The stores are aligned: out must lie on a 32-byte boundary.
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(low, high, 0x31));
}

// Sixteen 16-bit lanes clipped to bytes and stored in order.
void store16(std::uint8_t* out, __m256i v) {
    // packus works within each half, giving the quarters 0-7, 0-7, 8-15, 8-15. Selector 0x08
    // brings quarters 0 and 2 together in the low half, which is the part stored.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

// Two rows at a time, one in each half of the vectors.
void bicubic_1d(const std::uint8_t* src, std::ptrdiff_t src_stride, std::ptrdiff_t step, const int* t, int shift,
                int round, std::uint8_t* out, std::ptrdiff_t stride) {
    // `step` is the distance between neighbouring taps: 1 filters along a row, src_stride down a
    // column. The rest of the code is the same for both directions.
    const __m256i rounding = _mm256_set1_epi16(static_cast<short>(round));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const BytePairs pairs = byte_pairs(t);
    for (int j = 0; j < 16; j += 2) {
        const std::uint8_t* p = src + j * src_stride;
        __m256i low;
        __m256i high;
        tap_sums(load_two_rows(p - step, src_stride), load_two_rows(p, src_stride), load_two_rows(p + step, src_stride),
                 load_two_rows(p + 2 * step, src_stride), pairs, rounding, count, low, high);
        // No permute is needed here: the unpacks and this pack both stay within a half, so they
        // cancel out, leaving row j in the low half and row j + 1 in the high half.
        const __m256i packed = _mm256_packus_epi16(low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * stride), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (j + 1) * stride), _mm256_extracti128_si256(packed, 1));
    }
}

// The vertical pass in 16 bits over columns -1 .. 30, the horizontal one in 32 bits.
void bicubic_2d(const std::uint8_t* src, std::ptrdiff_t src_stride, int fx, int fy, int rnd, std::uint8_t* out,
                std::ptrdiff_t stride) {
    // The vertical pass drops only part of the scale, by first_pass_shift; the horizontal pass
    // finishes with a fixed shift of 7.
    const __m256i rounding = _mm256_set1_epi16(static_cast<short>(first_pass_rounding(fx, fy, rnd)));
    const __m128i count = _mm_cvtsi32_si128(first_pass_shift(fx, fy));
    // Sixteen outputs need columns -1 to 17, nineteen in all, which two vectors cover. A row of 32
    // values takes 64 bytes, so each row of the buffer keeps the alignment that vertical_pass32
    // stores with.
    constexpr int width = 32;
    alignas(32) std::int16_t column[16 * width];
    const BytePairs vertical = byte_pairs(taps[fy]);
    for (int j = 0; j < 16; ++j) {
        // Starting one column to the left puts tap 0's sample for output 0 at index 0 of the
        // buffer row.
        vertical_pass32(src + j * src_stride - 1, src_stride, vertical, rounding, count, column + j * width);
    }
    const int* th = taps[fx];
    // Two taps per 32-bit lane for madd, the lower one in the low 16 bits to match the unpack
    // order. The mask keeps a negative th[0] from overwriting th[1], and the unsigned cast lets a
    // negative th[1] be shifted as plain bits.
    const __m256i first = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(th[1]) << 16) | (th[0] & 0xFFFF)));
    const __m256i second = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(th[3]) << 16) | (th[2] & 0xFFFF)));
    // rnd decides which way an exact half goes: a sum of 64 gives (64 + 64) >> 7 = 1 with rnd 0,
    // but (64 + 63) >> 7 = 0 with rnd 1.
    const __m256i final_rounding = _mm256_set1_epi32(64 - rnd);
    for (int j = 0; j < 16; ++j) {
        const std::int16_t* c = column + j * width;  // c[0] is column -1
        // a, b, d and e are the same row shifted by one column each, lying under taps 0 to 3. Only
        // a starts on a vector boundary, so the others need unaligned loads.
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 1));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 2));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 3));
        // Within each 128-bit lane: `low` holds outputs 0-3 (8-11), `high` 4-7 (12-15).
        const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), first),
                                             _mm256_madd_epi16(_mm256_unpacklo_epi16(d, e), second));
        const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), first),
                                              _mm256_madd_epi16(_mm256_unpackhi_epi16(d, e), second));
        // The 32-bit pack restores the order within each half, to outputs 0-7 and 8-15, and
        // store16 then clips to 0-255.
        store16(out + j * stride, _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, final_rounding), 7),
                                                     _mm256_srai_epi32(_mm256_add_epi32(high, final_rounding), 7)));
    }
}

// 16x16 blocks in 256-bit vectors; 8x8 ones gain nothing over the SSE2 form.
void bicubic(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
             std::ptrdiff_t stride) {
    // Full-sample positions go to the SSE2 form at every size, so the branches below can count on
    // at least one non-zero fraction.
    if (size != 16 || (fx == 0 && fy == 0)) {
        bicubic_sse2(src, src_stride, size, fx, fy, rnd, out, stride);
    } else if (fx == 0) {
        bicubic_1d(src, src_stride, src_stride, taps[fy], tap_shift[fy], vertical_rounding(fy, rnd), out, stride);
    } else if (fy == 0) {
        bicubic_1d(src, src_stride, 1, taps[fx], tap_shift[fx], horizontal_rounding(fx, rnd), out, stride);
    } else {
        bicubic_2d(src, src_stride, fx, fy, rnd, out, stride);
    }
}

// Rows of whole vectors; the two-dimensional case a chunk of columns at a time, its vertical
// pass in a buffer of the chunk's width and one vector more (the taps' reach).
void bicubic_area(const std::uint8_t* src, std::ptrdiff_t src_stride, int width, int height, int fx, int fy, int rnd,
                  std::uint8_t* out, std::ptrdiff_t stride) {
    // Each step writes sixteen whole bytes, so the width has to be a multiple of 16; a width of 24
    // would write 32 bytes per row. The filtered paths below have the same rule.
    if (fx == 0 && fy == 0) {
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; i += 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * stride + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j * src_stride + i)));
            }
        }
        return;
    }
    if (fx == 0 || fy == 0) {
        const int f = fx == 0 ? fy : fx;
        // As in bicubic_1d, the step alone sets the direction of the filter.
        const std::ptrdiff_t step = fx == 0 ? src_stride : 1;
        const int* t = taps[f];
        const BytePairs pairs = byte_pairs(t);
        const __m256i rounding =
            _mm256_set1_epi16(static_cast<short>(fx == 0 ? vertical_rounding(fy, rnd) : horizontal_rounding(fx, rnd)));
        const __m128i count = _mm_cvtsi32_si128(tap_shift[f]);
        for (int j = 0; j < height; ++j) {
            int i = 0;
            // 32 columns at a time while they fit, then at most one step of 16: a width of 48
            // takes one of each.
            for (; i + 32 <= width; i += 32) {
                const std::uint8_t* p = src + j * src_stride + i;
                __m256i low;
                __m256i high;
                tap_sums(load32(p - step), load32(p), load32(p + step), load32(p + 2 * step), pairs, rounding, count,
                         low, high);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * stride + i), _mm256_packus_epi16(low, high));
            }
            for (; i < width; i += 16) {
                const std::uint8_t* p = src + j * src_stride + i;
                // The remainder uses 16-bit products instead of byte pairs, with the same taps,
                // rounding and shift, so both loops must stay in agreement or a seam would appear
                // between columns.
                const __m256i sum = taps16(t, load16(p - step), load16(p), load16(p + step), load16(p + 2 * step));
                store16(out + j * stride + i, _mm256_sra_epi16(_mm256_add_epi16(sum, rounding), count));
            }
        }
        return;
    }
    const __m256i rounding = _mm256_set1_epi16(static_cast<short>(first_pass_rounding(fx, fy, rnd)));
    const __m128i count = _mm_cvtsi32_si128(first_pass_shift(fx, fy));
    const int* tv = taps[fy];
    const BytePairs vertical = byte_pairs(tv);
    const int* th = taps[fx];
    const __m256i first = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(th[1]) << 16) | (th[0] & 0xFFFF)));
    const __m256i second = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(th[3]) << 16) | (th[2] & 0xFFFF)));
    const __m256i final_rounding = _mm256_set1_epi32(64 - rnd);
    constexpr int chunk = 128;
    // Holds the vertical pass of a single row of one chunk and is refilled for each, so its size
    // does not depend on the area's width or height.
    alignas(32) std::int16_t column[chunk + 16];  // column[0] is the chunk's column -1
    for (int j = 0; j < height; ++j) {
        for (int x = 0; x < width; x += chunk) {
            // The last chunk may be shorter: a width of 176 is done as 128 and then 48.
            const int n = std::min(chunk, width - x);
            int column_x = 0;
            // The horizontal taps need n + 3 columns, rounded up here to n + 16. For n = 128 that
            // is 144 columns: four steps of 32 and one of 16 in the loop below.
            for (; column_x + 32 <= n + 16; column_x += 32) {
                vertical_pass32(src + j * src_stride + x + column_x - 1, src_stride, vertical, rounding, count,
                                column + column_x);
            }
            for (; column_x < n + 16; column_x += 16) {
                const std::uint8_t* p = src + j * src_stride + x + column_x - 1;
                const __m256i sum =
                    taps16(tv, load16(p - src_stride), load16(p), load16(p + src_stride), load16(p + 2 * src_stride));
                _mm256_store_si256(reinterpret_cast<__m256i*>(column + column_x),
                                   _mm256_sra_epi16(_mm256_add_epi16(sum, rounding), count));
            }
            // The furthest load starts at c + 3 in the last step and ends at index n + 2, inside
            // the n + 16 columns just filled. Steps of 16 values keep the load of a aligned.
            for (int i = 0; i < n; i += 16) {
                const std::int16_t* c = column + i;
                const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 1));
                const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 2));
                const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 3));
                const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), first),
                                                     _mm256_madd_epi16(_mm256_unpacklo_epi16(d, e), second));
                const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), first),
                                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(d, e), second));
                store16(out + j * stride + x + i,
                        _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, final_rounding), 7),
                                           _mm256_srai_epi32(_mm256_add_epi32(high, final_rounding), 7)));
            }
        }
    }
}

// The diagonal half sample of a 16x16 block, (a + b + c + d + 2 - rnd) >> 2, each row's pair
// sums used twice: the half-sample search's corners are most of the bilinear mode's work.
void bilinear(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
              std::ptrdiff_t stride) {
    // With size 16, any two non-zero fractions take the diagonal path; their values are not looked
    // at further, so they must mean the half-sample position.
    if (size != 16 || fx == 0 || fy == 0) {
        bilinear_sse2(src, src_stride, size, fx, fy, rnd, out, stride);
        return;
    }
    // For samples 1, 1, 0, 0 the sum is 2: rnd 0 gives (2 + 2) >> 2 = 1 and rnd 1 gives (2 + 1) >>
    // 2 = 0.
    const __m256i rounding = _mm256_set1_epi16(static_cast<short>(2 - rnd));
    // Primes the loop with row 0. The block reads 17 rows of 17 samples, one more each way than it
    // writes.
    __m256i above = _mm256_add_epi16(load16(src), load16(src + 1));
    for (int j = 0; j < 16; ++j) {
        const std::uint8_t* p = src + (j + 1) * src_stride;
        const __m256i below = _mm256_add_epi16(load16(p), load16(p + 1));
        store16(out + j * stride, _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(above, below), rounding), 2));
        // The lower row of this output is the upper row of the next, so each source row is loaded
        // and summed once.
        above = below;
    }
}

// Full samples, or the average of the samples `step` apart: (a + b + 1 - rnd) >> 1, the
// rounding-up average less the dropped bit where rnd is 1. Two rows a register.
template <bool round_down>
int straight_sad16(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* src,
                   std::ptrdiff_t src_stride, std::ptrdiff_t step) {
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i sums = _mm256_setzero_si256();
    for (int j = 0; j < 16; j += 2) {
        const std::uint8_t* p = src + j * src_stride;
        const __m256i a = two_rows(p, src_stride);
        const __m256i b = two_rows(p + step, src_stride);
        // This average rounds up: 3 and 4 give 4.
        __m256i v = _mm256_avg_epu8(a, b);
        if constexpr (round_down) {
            // The lowest bit of a ^ b is set just when a + b is odd, that is when the average was
            // rounded up. Taking it off gives 3 for 3 and 4. It cannot wrap below zero, since an
            // odd sum makes the average at least 1.
            v = _mm256_sub_epi8(v, _mm256_and_si256(_mm256_xor_si256(a, b), ones));
        }
        // sad_epu8 leaves one partial sum per eight bytes, in four 64-bit lanes; they are added up
        // across rows and only combined after the loop.
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(v, two_rows(source + j * source_stride, source_stride)));
    }
    return sum_of_quarters(sums);
}

// Computes the prediction and its difference together, without writing the predicted block to
// memory.
int bilinear_sad16(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* src,
                   std::ptrdiff_t src_stride, int fx, int fy, int rnd) {
    if (fx == 0 || fy == 0) {
        // A step of 0 stands for the full-sample position: both loads are then the same row and
        // their average is the row itself, so no rounding correction is needed whatever rnd is.
        const std::ptrdiff_t step = fx != 0 ? 1 : fy != 0 ? src_stride : 0;
        return step != 0 && rnd != 0 ? straight_sad16<true>(source, source_stride, src, src_stride, step)
                                     : straight_sad16<false>(source, source_stride, src, src_stride, step);
    }
    // (a + b + c + d + 2 - rnd) >> 2 in 16 bits; each row's pair sums serve the row above too.
    const __m256i rounding = _mm256_set1_epi16(static_cast<short>(2 - rnd));
    const auto pair_sums = [](const std::uint8_t* p) { return _mm256_add_epi16(load16(p), load16(p + 1)); };
    __m256i above = pair_sums(src);
    __m256i sums = _mm256_setzero_si256();
    for (int j = 0; j < 16; j += 2) {
        const std::uint8_t* p = src + (j + 1) * src_stride;
        // The sums of row j + 1 are the lower half of output row j and the upper half of output
        // row j + 1.
        const __m256i middle = pair_sums(p);
        const __m256i below = pair_sums(p + src_stride);
        const __m256i first = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(above, middle), rounding), 2);
        const __m256i second = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(middle, below), rounding), 2);
        // Per lane: eight samples of row j, then eight of row j + 1; back in row order.
        const __m256i rows = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
        // The difference is taken byte by byte, so the prediction must already be in the row order
        // of two_rows, which is why the permute comes first.
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(rows, two_rows(source + j * source_stride, source_stride)));
        // Row j + 2 becomes the top row of the next pair, which saves loading it again.
        above = below;
    }
    return sum_of_quarters(sums);
}

}  // namespace

// Replaces just these four entries and leaves the others in `kernels` as they were.
void init_mc_avx2(McKernels& kernels) {
    kernels.bilinear_sad16 = bilinear_sad16;
    kernels.bicubic = bicubic;
    kernels.bilinear = bilinear;
    kernels.bicubic_area = bicubic_area;
}

}  // namespace vc1
