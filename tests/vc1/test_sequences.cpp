#include "test_sequences.h"

#include <algorithm>
#include <cmath>

namespace vc1::testing {
namespace {

std::uint32_t hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Smoothly interpolated value noise on an 8-sample lattice: detail at every scale the
// motion search sees.
double lattice(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x / 8), fy = std::floor(y / 8);
    const double tx = x / 8 - fx, ty = y / 8 - fy;
    const auto at = [&](double dx, double dy) {
        return static_cast<double>(hash(static_cast<std::int64_t>(fx + dx), static_cast<std::int64_t>(fy + dy), seed) & 255);
    };
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return top + (bottom - top) * sy;
}

double scene(double x, double y, int plane, std::uint32_t seed) {
    const double p = plane * 1.7 + seed;
    const double shade = 100 + 50 * std::sin(x * 0.013 + p) * std::cos(y * 0.011 - p);
    const double detail = plane == 0 ? 0.45 : 0.15;
    return shade + detail * (lattice(x, y, seed + static_cast<std::uint32_t>(plane)) - 128) +
           0.25 * detail * (lattice(3 * x, 3 * y, seed + 7) - 128);
}

std::uint8_t clamp_sample(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::string motion_name(Motion motion) {
    switch (motion) {
    case Motion::still:
        return "still";
    case Motion::pan:
        return "pan";
    case Motion::fast:
        return "fast";
    case Motion::zoom:
        return "zoom";
    case Motion::scene_cuts:
        return "scene_cuts";
    case Motion::wild:
        return "wild";
    }
    return "unknown";
}

SequencePicture::SequencePicture(int width, int height, Motion motion, int index) : width_(width) {
    const double t = index;
    // Wild motion: the sum of jumps of up to 60 samples across and 28 down, inside the
    // encoder's smallest vector range.
    double jump_x = 0, jump_y = 0;
    for (int k = 1; k <= index; ++k) {
        jump_x += std::round(60 * std::sin(k * 2.3));
        jump_y += std::round(28 * std::cos(k * 1.7));
    }
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : (width + 1) / 2;
        const int h = plane == 0 ? height : (height + 1) / 2;
        const double scale = plane == 0 ? 1.0 : 2.0;  // chroma samples cover two luma samples
        planes_[plane].resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double sx = x * scale, sy = y * scale;
                std::uint32_t seed = 1;
                switch (motion) {
                case Motion::still:
                    break;
                case Motion::pan:
                    sx += 1.75 * t;
                    sy += 0.5 * t;
                    break;
                case Motion::fast:
                    sx += 0.25 * t;
                    break;
                case Motion::zoom: {
                    const double z = std::pow(1.02, -t);
                    sx = width / 2.0 + (sx - width / 2.0) * z;
                    sy = height / 2.0 + (sy - height / 2.0) * z;
                    break;
                }
                case Motion::scene_cuts:
                    seed = 1 + static_cast<std::uint32_t>(index / 20) * 11;
                    sx += 3.0 * (index % 20);
                    break;
                case Motion::wild:
                    sx += jump_x;
                    sy += jump_y;
                    break;
                }
                double value = scene(sx, sy, plane, seed);
                if (motion == Motion::fast) {
                    // Two square objects, one fast to the right, one fast to the upper left.
                    const double lx = x * scale, ly = y * scale;
                    const double ax = std::fmod(40.0 * t, width + 64.0) - 64, ay = height * 0.3;
                    const double bx = width - std::fmod(27.0 * t, width + 48.0), by = height - std::fmod(13.0 * t, height + 48.0);
                    if (lx >= ax && lx < ax + 48 && ly >= ay && ly < ay + 48) {
                        value = scene(lx - ax + 500, ly - ay, plane, 5);
                    } else if (lx >= bx && lx < bx + 40 && ly >= by && ly < by + 40) {
                        value = 255 - scene(lx - bx, ly - by + 300, plane, 9);
                    }
                }
                const double noise = (static_cast<double>(hash(x, y, static_cast<std::uint32_t>(index * 3 + plane)) & 7) - 3.5) * 0.5;
                planes_[plane][static_cast<std::size_t>(y * w + x)] = clamp_sample(value + noise);
            }
        }
    }
}

PictureView SequencePicture::view() const {
    const std::ptrdiff_t chroma = (width_ + 1) / 2;
    return {{planes_[0].data(), width_}, {planes_[1].data(), chroma}, {planes_[2].data(), chroma}};
}

}  // namespace vc1::testing
