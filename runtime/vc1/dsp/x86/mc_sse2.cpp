#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/mc_taps.h"
#include "dsp/x86/init_x86.h"

namespace vc1 {
namespace {

using namespace mc_taps;

__m128i load8(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Four taps over eight 16-bit lanes; the sums stay inside 16 bits for 8-bit samples.
__m128i taps16(const int* t, __m128i a, __m128i b, __m128i c, __m128i d) {
    __m128i sum = _mm_mullo_epi16(a, _mm_set1_epi16(static_cast<short>(t[0])));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(t[1]))));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(c, _mm_set1_epi16(static_cast<short>(t[2]))));
    return _mm_add_epi16(sum, _mm_mullo_epi16(d, _mm_set1_epi16(static_cast<short>(t[3]))));
}

void store8(std::uint8_t* out, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v)); }

// Rows as vectors: a memcpy call per row cost more than the copy.
void copy(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, std::uint8_t* out, std::ptrdiff_t stride) {
    if (size == 16) {
        for (int j = 0; j < 16; ++j) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * stride),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j * src_stride)));
        }
        return;
    }
    for (int j = 0; j < size; ++j) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * stride),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + j * src_stride)));
    }
}

// One row of `width` (a multiple of 8) in one direction: `step` 1 (horizontal) or the
// stride (vertical).
void bicubic_row(const std::uint8_t* src, std::ptrdiff_t step, int width, const int* t, int shift, int round,
                 std::uint8_t* out) {
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(round));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int i = 0; i < width; i += 8) {
        const std::uint8_t* p = src + i;
        const __m128i sum = taps16(t, load8(p - step), load8(p), load8(p + step), load8(p + 2 * step));
        store8(out + i, _mm_sra_epi16(_mm_add_epi16(sum, rounding), count));
    }
}

void bicubic_1d(const std::uint8_t* src, std::ptrdiff_t src_stride, std::ptrdiff_t step, int size, const int* t,
                int shift, int round, std::uint8_t* out, std::ptrdiff_t stride) {
    for (int j = 0; j < size; ++j) {
        bicubic_row(src + j * src_stride, step, size, t, shift, round, out + j * stride);
    }
}

// Both directions: the vertical pass in 16 bits, the horizontal one in 32 (its sums can
// exceed 16 bits). The vertical pass covers whole vectors: up to column size + 6.
void bicubic_2d(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                std::uint8_t* out, std::ptrdiff_t stride) {
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(first_pass_rounding(fx, fy, rnd)));
    const __m128i count = _mm_cvtsi32_si128(first_pass_shift(fx, fy));
    constexpr int width = 32;  // columns -1 .. size + 1, in whole vectors
    alignas(16) std::int16_t column[16 * width];
    const int* tv = taps[fy];
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size + 8; i += 8) {
            const std::uint8_t* p = src + j * src_stride + i - 1;
            const __m128i sum =
                taps16(tv, load8(p - src_stride), load8(p), load8(p + src_stride), load8(p + 2 * src_stride));
            _mm_store_si128(reinterpret_cast<__m128i*>(column + j * width + i),
                            _mm_sra_epi16(_mm_add_epi16(sum, rounding), count));
        }
    }
    const int* th = taps[fx];
    const __m128i first = _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(th[1]) << 16) | (th[0] & 0xFFFF)));
    const __m128i second = _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(th[3]) << 16) | (th[2] & 0xFFFF)));
    const __m128i final_rounding = _mm_set1_epi32(64 - rnd);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; i += 8) {
            const std::int16_t* c = column + j * width + i;  // c[0] is column i - 1
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 1));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 3));
            const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), first),
                                              _mm_madd_epi16(_mm_unpacklo_epi16(d, e), second));
            const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), first),
                                               _mm_madd_epi16(_mm_unpackhi_epi16(d, e), second));
            const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, final_rounding), 7),
                                                   _mm_srai_epi32(_mm_add_epi32(high, final_rounding), 7));
            store8(out + j * stride + i, packed);
        }
    }
}

}  // namespace

void bicubic_sse2(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                  std::uint8_t* out, std::ptrdiff_t stride) {
    if (fx == 0 && fy == 0) {
        copy(src, src_stride, size, out, stride);
    } else if (fx == 0) {
        bicubic_1d(src, src_stride, src_stride, size, taps[fy], tap_shift[fy], vertical_rounding(fy, rnd), out, stride);
    } else if (fy == 0) {
        bicubic_1d(src, src_stride, 1, size, taps[fx], tap_shift[fx], horizontal_rounding(fx, rnd), out, stride);
    } else {
        bicubic_2d(src, src_stride, size, fx, fy, rnd, out, stride);
    }
}

namespace {

__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// (a + b + 1 - rnd) >> 1 per byte: the rounding-up average, less the dropped bit when rnd is 1.
__m128i average(__m128i a, __m128i b, __m128i rnd_mask) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), rnd_mask));
}

}  // namespace

void bilinear_sse2(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                   std::uint8_t* out, std::ptrdiff_t stride) {
    if (fx == 0 && fy == 0) {
        copy(src, src_stride, size, out, stride);
        return;
    }
    if (fx == 0 || fy == 0) {
        const std::ptrdiff_t step = fx != 0 ? 1 : src_stride;
        const __m128i rnd_mask = _mm_set1_epi8(static_cast<char>(rnd));
        for (int j = 0; j < size; ++j) {
            const std::uint8_t* p = src + j * src_stride;
            const __m128i v = average(load16(p), load16(p + step), rnd_mask);
            if (size == 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * stride), v);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * stride), v);
            }
        }
        return;
    }
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(2 - rnd));
    for (int j = 0; j < size; ++j) {
        const std::uint8_t* p = src + j * src_stride;
        for (int i = 0; i < size; i += 8) {
            __m128i sum = _mm_add_epi16(load8(p + i), load8(p + i + 1));
            sum = _mm_add_epi16(sum, _mm_add_epi16(load8(p + i + src_stride), load8(p + i + src_stride + 1)));
            store8(out + j * stride + i, _mm_srli_epi16(_mm_add_epi16(sum, rounding), 2));
        }
    }
}

namespace {

// The SAD of a row of 16 predicted samples against the source's, in two 64-bit halves.
__m128i row_sad(__m128i prediction, const std::uint8_t* source) { return _mm_sad_epu8(prediction, load16(source)); }

int halves_sum(__m128i sums) { return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))); }

int bilinear_sad16_sse2(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* src,
                        std::ptrdiff_t src_stride, int fx, int fy, int rnd) {
    __m128i sums = _mm_setzero_si128();
    if (fx == 0 || fy == 0) {
        const std::ptrdiff_t step = fx != 0 ? 1 : fy != 0 ? src_stride : 0;
        const __m128i rnd_mask = _mm_set1_epi8(static_cast<char>(step != 0 ? rnd : 0));
        for (int j = 0; j < 16; ++j) {
            const std::uint8_t* p = src + j * src_stride;
            sums = _mm_add_epi64(sums,
                                 row_sad(average(load16(p), load16(p + step), rnd_mask), source + j * source_stride));
        }
        return halves_sum(sums);
    }
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(2 - rnd));
    __m128i above_low = _mm_add_epi16(load8(src), load8(src + 1));
    __m128i above_high = _mm_add_epi16(load8(src + 8), load8(src + 9));
    for (int j = 0; j < 16; ++j) {
        const std::uint8_t* p = src + (j + 1) * src_stride;
        const __m128i below_low = _mm_add_epi16(load8(p), load8(p + 1));
        const __m128i below_high = _mm_add_epi16(load8(p + 8), load8(p + 9));
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above_low, below_low), rounding), 2);
        const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above_high, below_high), rounding), 2);
        sums = _mm_add_epi64(sums, row_sad(_mm_packus_epi16(low, high), source + j * source_stride));
        above_low = below_low;
        above_high = below_high;
    }
    return halves_sum(sums);
}

void chroma(const std::uint8_t* src, std::ptrdiff_t src_stride, int fx, int fy, int rnd, std::uint8_t* out,
            std::ptrdiff_t stride) {
    if (fx == 0 && fy == 0) {
        // Still content's zero vectors: the weights reduce to a copy.
        for (int j = 0; j < 8; ++j) {
            std::memcpy(out + j * stride, src + j * src_stride, 8);
        }
        return;
    }
    const __m128i a = _mm_set1_epi16(static_cast<short>((8 - fx) * (8 - fy)));
    const __m128i b = _mm_set1_epi16(static_cast<short>(fx * (8 - fy)));
    const __m128i c = _mm_set1_epi16(static_cast<short>((8 - fx) * fy));
    const __m128i d = _mm_set1_epi16(static_cast<short>(fx * fy));
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(32 - 4 * rnd));
    __m128i top = load8(src);
    __m128i top_right = load8(src + 1);
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* row = src + (j + 1) * src_stride;
        const __m128i bottom = load8(row);
        const __m128i bottom_right = load8(row + 1);
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, a), _mm_mullo_epi16(top_right, b));
        sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(bottom, c), _mm_mullo_epi16(bottom_right, d)));
        store8(out + j * stride, _mm_srli_epi16(_mm_add_epi16(sum, rounding), 6));
        top = bottom;
        top_right = bottom_right;
    }
}

}  // namespace

namespace {

// Rows of whole vectors; the two-dimensional case a chunk of columns at a time, its vertical
// pass in a buffer of the chunk's width and one vector more (the taps' reach).
void bicubic_area(const std::uint8_t* src, std::ptrdiff_t src_stride, int width, int height, int fx, int fy, int rnd,
                  std::uint8_t* out, std::ptrdiff_t stride) {
    if (fx == 0 && fy == 0) {
        for (int j = 0; j < height; ++j) {
            std::memcpy(out + j * stride, src + j * src_stride, static_cast<std::size_t>(width));
        }
        return;
    }
    if (fx == 0 || fy == 0) {
        const int f = fx == 0 ? fy : fx;
        const std::ptrdiff_t step = fx == 0 ? src_stride : 1;
        const int round = fx == 0 ? vertical_rounding(fy, rnd) : horizontal_rounding(fx, rnd);
        for (int j = 0; j < height; ++j) {
            bicubic_row(src + j * src_stride, step, width, taps[f], tap_shift[f], round, out + j * stride);
        }
        return;
    }
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(first_pass_rounding(fx, fy, rnd)));
    const __m128i count = _mm_cvtsi32_si128(first_pass_shift(fx, fy));
    const int* tv = taps[fy];
    const int* th = taps[fx];
    const __m128i first = _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(th[1]) << 16) | (th[0] & 0xFFFF)));
    const __m128i second = _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(th[3]) << 16) | (th[2] & 0xFFFF)));
    const __m128i final_rounding = _mm_set1_epi32(64 - rnd);
    constexpr int chunk = 128;
    alignas(16) std::int16_t column[chunk + 8];  // column[0] is the chunk's column -1
    for (int j = 0; j < height; ++j) {
        for (int x = 0; x < width; x += chunk) {
            const int n = std::min(chunk, width - x);
            for (int i = 0; i < n + 8; i += 8) {
                const std::uint8_t* p = src + j * src_stride + x + i - 1;
                const __m128i sum =
                    taps16(tv, load8(p - src_stride), load8(p), load8(p + src_stride), load8(p + 2 * src_stride));
                _mm_store_si128(reinterpret_cast<__m128i*>(column + i),
                                _mm_sra_epi16(_mm_add_epi16(sum, rounding), count));
            }
            for (int i = 0; i < n; i += 8) {
                const std::int16_t* c = column + i;
                const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 1));
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2));
                const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 3));
                const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), first),
                                                  _mm_madd_epi16(_mm_unpacklo_epi16(d, e), second));
                const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), first),
                                                   _mm_madd_epi16(_mm_unpackhi_epi16(d, e), second));
                store8(out + j * stride + x + i,
                       _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, final_rounding), 7),
                                       _mm_srai_epi32(_mm_add_epi32(high, final_rounding), 7)));
            }
        }
    }
}

}  // namespace

void init_mc_sse2(McKernels& kernels) {
    kernels.bicubic = bicubic_sse2;
    kernels.bicubic_area = bicubic_area;
    kernels.bilinear = bilinear_sse2;
    kernels.chroma = chroma;
    kernels.bilinear_sad16 = bilinear_sad16_sse2;
}

}  // namespace vc1
