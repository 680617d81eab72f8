#include "motion_compensation.h"

#include <algorithm>
#include <cstring>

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

void bicubic(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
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

}  // namespace

void ReferencePicture::assign(const AlignedPicture& picture) {
    pad(picture.planes[0], luma_border, planes[0]);
    pad(picture.planes[1], chroma_border, planes[1]);
    pad(picture.planes[2], chroma_border, planes[2]);
}

void predict_luma(const PaddedPlane& reference, int x0, int y0, int size, MotionVector mv, LumaFilter filter,
                  int rnd, std::uint8_t* out, int stride) {
    const int sx = std::clamp(x0 + (mv.x >> 2), -16, reference.width);
    const int sy = std::clamp(y0 + (mv.y >> 2), -16, reference.height);
    const std::uint8_t* src = reference.at(sx, sy);
    if (filter == LumaFilter::bicubic) {
        bicubic(src, reference.stride, size, mv.x & 3, mv.y & 3, rnd, out, stride);
    } else {
        bilinear(src, reference.stride, size, mv.x & 3, mv.y & 3, rnd, out, stride);
    }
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
    const int sx = std::clamp(x0 + (chroma.x >> 2), -8, reference.width);
    const int sy = std::clamp(y0 + (chroma.y >> 2), -8, reference.height);
    const int x = 2 * (chroma.x & 3);
    const int y = 2 * (chroma.y & 3);
    const int wa = (8 - x) * (8 - y);
    const int wb = x * (8 - y);
    const int wc = (8 - x) * y;
    const int wd = x * y;
    const std::ptrdiff_t s = reference.stride;
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* p = reference.at(sx, sy + j);
        for (int i = 0; i < 8; ++i) {
            out[j * stride + i] = static_cast<std::uint8_t>(
                (wa * p[i] + wb * p[i + 1] + wc * p[i + s] + wd * p[i + s + 1] + 32 - 4 * rnd) >> 6);
        }
    }
}

}  // namespace vc1
