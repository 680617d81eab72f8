#include "motion_compensation.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vc1 {
namespace {

// Reads reach 16 samples beyond the clipped block position plus the filter taps.
constexpr int luma_border = 40;
constexpr int chroma_border = 24;

void pad(const AlignedPlane& plane, int border, PaddedPlane& out) {
    out.width = plane.width;
    out.height = plane.height;
    out.border = border;
    out.stride = plane.width + 2 * border;
    out.samples.resize(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(plane.height + 2 * border));
    for (int y = -border; y < plane.height + border; ++y) {
        const std::uint8_t* source =
            plane.samples.data() + static_cast<std::ptrdiff_t>(std::clamp(y, 0, plane.height - 1)) * plane.width;
        std::uint8_t* row = out.samples.data() + static_cast<std::ptrdiff_t>(y + border) * out.stride;
        std::memset(row, source[0], static_cast<std::size_t>(border));
        std::memcpy(row + border, source, static_cast<std::size_t>(plane.width));
        std::memset(row + border + plane.width, source[plane.width - 1], static_cast<std::size_t>(border));
    }
}

constexpr int taps[4][4] = {{0, 0, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
// log2 of the tap sum, and the bicubic intermediate shift's share.
constexpr int tap_shift[4] = {0, 6, 4, 6};
constexpr int pass_share[4] = {0, 5, 1, 5};

std::uint8_t clip255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

int apply(const int* t, const std::uint8_t* p, std::ptrdiff_t step) {
    return t[0] * p[-step] + t[1] * p[0] + t[2] * p[step] + t[3] * p[2 * step];
}

void bicubic_scalar(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
             int stride) {
    if (fx == 0 && fy == 0) {
        for (int j = 0; j < size; ++j) {
            std::memcpy(out + j * stride, src + j * src_stride, static_cast<std::size_t>(size));
        }
        return;
    }
    if (fx == 0) {
        const int shift = tap_shift[fy];
        const int round = (1 << (shift - 1)) - 1 + rnd;
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                out[j * stride + i] = clip255((apply(taps[fy], src + j * src_stride + i, src_stride) + round) >> shift);
            }
        }
        return;
    }
    if (fy == 0) {
        const int shift = tap_shift[fx];
        const int round = (1 << (shift - 1)) - rnd;
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                out[j * stride + i] = clip255((apply(taps[fx], src + j * src_stride + i, 1) + round) >> shift);
            }
        }
        return;
    }
    const int shift = (pass_share[fx] + pass_share[fy]) >> 1;
    const int round = (1 << (shift - 1)) - 1 + rnd;
    int column[19 * 16];  // the vertical pass for columns -1 .. size + 1
    const int width = size + 3;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < width; ++i) {
            column[j * width + i] = (apply(taps[fy], src + j * src_stride + i - 1, src_stride) + round) >> shift;
        }
    }
    const int* t = taps[fx];
    for (int j = 0; j < size; ++j) {
        const int* c = column + j * width + 1;
        for (int i = 0; i < size; ++i) {
            const int sum = t[0] * c[i - 1] + t[1] * c[i] + t[2] * c[i + 1] + t[3] * c[i + 2];
            out[j * stride + i] = clip255((sum + 64 - rnd) >> 7);
        }
    }
}

void bilinear(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
              int stride) {
    const std::ptrdiff_t dx = fx != 0 ? 1 : 0;
    const std::ptrdiff_t dy = fy != 0 ? src_stride : 0;
    for (int j = 0; j < size; ++j) {
        const std::uint8_t* p = src + j * src_stride;
        std::uint8_t* o = out + j * stride;
        for (int i = 0; i < size; ++i) {
            const int a = p[i];
            if (dx != 0 && dy != 0) {
                o[i] = static_cast<std::uint8_t>((a + p[i + dx] + p[i + dy] + p[i + dx + dy] + 2 - rnd) >> 2);
            } else if (dx != 0 || dy != 0) {
                o[i] = static_cast<std::uint8_t>((a + p[i + dx + dy] + 1 - rnd) >> 1);
            } else {
                o[i] = static_cast<std::uint8_t>(a);
            }
        }
    }
}


void chroma_bilinear_scalar(const std::uint8_t* p, std::ptrdiff_t s, int wa, int wb, int wc, int wd, int rnd,
                            std::uint8_t* out, int stride) {
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* q = p + j * s;
        for (int i = 0; i < 8; ++i) {
            out[j * stride + i] = static_cast<std::uint8_t>(
                (wa * q[i] + wb * q[i + 1] + wc * q[i + s] + wd * q[i + s + 1] + 32 - 4 * rnd) >> 6);
        }
    }
}

#if defined(__SSE2__)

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

void store8(std::uint8_t* out, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}

// One pass in one direction: `step` 1 (horizontal) or the stride (vertical).
void bicubic_1d_sse2(const std::uint8_t* src, std::ptrdiff_t src_stride, std::ptrdiff_t step, int size, const int* t,
                     int shift, int round, std::uint8_t* out, int stride) {
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(round));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; i += 8) {
            const std::uint8_t* p = src + j * src_stride + i;
            const __m128i sum = taps16(t, load8(p - step), load8(p), load8(p + step), load8(p + 2 * step));
            store8(out + j * stride + i, _mm_sra_epi16(_mm_add_epi16(sum, rounding), count));
        }
    }
}

// Both directions: the vertical pass in 16 bits, the horizontal one in 32 (its sums can
// exceed 16 bits).
void bicubic_2d_sse2(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                     std::uint8_t* out, int stride) {
    const int shift = (pass_share[fx] + pass_share[fy]) >> 1;
    const __m128i rounding = _mm_set1_epi16(static_cast<short>((1 << (shift - 1)) - 1 + rnd));
    const __m128i count = _mm_cvtsi32_si128(shift);
    constexpr int width = 32;  // columns -1 .. size + 1, in whole vectors
    alignas(16) std::int16_t column[16 * width];
    const int* tv = taps[fy];
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size + 8; i += 8) {
            const std::uint8_t* p = src + j * src_stride + i - 1;
            const __m128i sum = taps16(tv, load8(p - src_stride), load8(p), load8(p + src_stride), load8(p + 2 * src_stride));
            _mm_store_si128(reinterpret_cast<__m128i*>(column + j * width + i),
                            _mm_sra_epi16(_mm_add_epi16(sum, rounding), count));
        }
    }
    const int* th = taps[fx];
    const __m128i first = _mm_set1_epi32((th[1] << 16) | (th[0] & 0xFFFF));
    const __m128i second = _mm_set1_epi32((th[3] << 16) | (th[2] & 0xFFFF));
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

void bicubic(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
             int stride) {
    if (fx == 0 && fy == 0) {
        for (int j = 0; j < size; ++j) {
            std::memcpy(out + j * stride, src + j * src_stride, static_cast<std::size_t>(size));
        }
    } else if (fx == 0) {
        bicubic_1d_sse2(src, src_stride, src_stride, size, taps[fy], tap_shift[fy], (1 << (tap_shift[fy] - 1)) - 1 + rnd,
                        out, stride);
    } else if (fy == 0) {
        bicubic_1d_sse2(src, src_stride, 1, size, taps[fx], tap_shift[fx], (1 << (tap_shift[fx] - 1)) - rnd, out, stride);
    } else {
        bicubic_2d_sse2(src, src_stride, size, fx, fy, rnd, out, stride);
    }
}

void chroma_bilinear(const std::uint8_t* p, std::ptrdiff_t s, int wa, int wb, int wc, int wd, int rnd,
                     std::uint8_t* out, int stride) {
    const __m128i a = _mm_set1_epi16(static_cast<short>(wa));
    const __m128i b = _mm_set1_epi16(static_cast<short>(wb));
    const __m128i c = _mm_set1_epi16(static_cast<short>(wc));
    const __m128i d = _mm_set1_epi16(static_cast<short>(wd));
    const __m128i rounding = _mm_set1_epi16(static_cast<short>(32 - 4 * rnd));
    __m128i top = load8(p);
    __m128i top_right = load8(p + 1);
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* row = p + (j + 1) * s;
        const __m128i bottom = load8(row);
        const __m128i bottom_right = load8(row + 1);
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, a), _mm_mullo_epi16(top_right, b));
        sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(bottom, c), _mm_mullo_epi16(bottom_right, d)));
        store8(out + j * stride, _mm_srli_epi16(_mm_add_epi16(sum, rounding), 6));
        top = bottom;
        top_right = bottom_right;
    }
}

#else

void bicubic(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
             int stride) {
    bicubic_scalar(src, src_stride, size, fx, fy, rnd, out, stride);
}

void chroma_bilinear(const std::uint8_t* p, std::ptrdiff_t s, int wa, int wb, int wc, int wd, int rnd,
                     std::uint8_t* out, int stride) {
    chroma_bilinear_scalar(p, s, wa, wb, wc, wd, rnd, out, stride);
}

#endif

using ChromaKernel = void (*)(const std::uint8_t*, std::ptrdiff_t, int, int, int, int, int, std::uint8_t*, int);
using LumaKernel = void (*)(const std::uint8_t*, std::ptrdiff_t, int, int, int, int, std::uint8_t*, int);

void predict_chroma_with(const PaddedPlane& reference, int x0, int y0, MotionVector chroma, int rnd,
                         std::uint8_t* out, int stride, ChromaKernel kernel) {
    const int sx = std::clamp(x0 + (chroma.x >> 2), -8, reference.width);
    const int sy = std::clamp(y0 + (chroma.y >> 2), -8, reference.height);
    const int x = 2 * (chroma.x & 3);
    const int y = 2 * (chroma.y & 3);
    kernel(reference.at(sx, sy), reference.stride, (8 - x) * (8 - y), x * (8 - y), (8 - x) * y, x * y, rnd, out, stride);
}

void predict_luma_with(const PaddedPlane& reference, int x0, int y0, int size, MotionVector mv, LumaFilter filter,
                       int rnd, std::uint8_t* out, int stride, LumaKernel bicubic_kernel) {
    const int sx = std::clamp(x0 + (mv.x >> 2), -16, reference.width);
    const int sy = std::clamp(y0 + (mv.y >> 2), -16, reference.height);
    const std::uint8_t* src = reference.at(sx, sy);
    if (filter == LumaFilter::bicubic) {
        bicubic_kernel(src, reference.stride, size, mv.x & 3, mv.y & 3, rnd, out, stride);
    } else {
        bilinear(src, reference.stride, size, mv.x & 3, mv.y & 3, rnd, out, stride);
    }
}
}  // namespace

void ReferencePicture::assign(const AlignedPicture& picture) {
    pad(picture.planes[0], luma_border, planes[0]);
    pad(picture.planes[1], chroma_border, planes[1]);
    pad(picture.planes[2], chroma_border, planes[2]);
}

void predict_luma(const PaddedPlane& reference, int x0, int y0, int size, MotionVector mv, LumaFilter filter,
                  int rnd, std::uint8_t* out, int stride) {
    predict_luma_with(reference, x0, y0, size, mv, filter, rnd, out, stride, bicubic);
}

void predict_luma_scalar(const PaddedPlane& reference, int x0, int y0, int size, MotionVector mv, LumaFilter filter,
                         int rnd, std::uint8_t* out, int stride) {
    predict_luma_with(reference, x0, y0, size, mv, filter, rnd, out, stride, bicubic_scalar);
}

MotionVector unrounded_chroma_vector(MotionVector luma) {
    const auto halve = [](int v) { return (v + ((v & 3) == 3 ? 1 : 0)) >> 1; };
    return {halve(luma.x), halve(luma.y)};
}

MotionVector chroma_vector(MotionVector luma) {
    const auto round = [](int u) { return (u & 1) != 0 ? u + (u > 0 ? -1 : 1) : u; };
    const MotionVector u = unrounded_chroma_vector(luma);
    return {round(u.x), round(u.y)};
}

void predict_chroma(const PaddedPlane& reference, int x0, int y0, MotionVector chroma, int rnd, std::uint8_t* out,
                    int stride) {
    predict_chroma_with(reference, x0, y0, chroma, rnd, out, stride, chroma_bilinear);
}

void predict_chroma_scalar(const PaddedPlane& reference, int x0, int y0, MotionVector chroma, int rnd,
                           std::uint8_t* out, int stride) {
    predict_chroma_with(reference, x0, y0, chroma, rnd, out, stride, chroma_bilinear_scalar);
}

}  // namespace vc1
