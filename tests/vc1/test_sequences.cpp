/*
 * Renders any picture of a synthetic moving sequence from its index alone, without the pictures
 * before it. The SequencePicture constructor turns the motion and index into an origin, a scale
 * and a seed, then samples a periodic Texture at the resulting positions for each plane. Textures
 * are built from hashed lattice noise and sine shading, and texture() keeps them for the life of
 * the process, so later pictures only pay for the sampling. Fine noise comes from a hash of
 * position, picture and plane, which keeps the output repeatable.
 */
#include "test_sequences.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

namespace vc1::testing {
namespace {

// The scene is a periodic texture, drawn once per seed and then sampled with bilinear
// interpolation at any position, so that pictures are quick to make.
constexpr int texture_size = 1024;  // a power of two: coordinates wrap with a mask

// Stateless mixing: the same coordinates and seed give the same value in whatever order they are
// asked for. The arithmetic is unsigned, so overflow wraps by definition.
std::uint32_t hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Smoothly interpolated value noise on a lattice of `cell` samples, periodic over the texture.
double lattice(int x, int y, int cell, std::uint32_t seed) {
    // cell has to divide texture_size for the noise to tile; the callers' 8 and 4 give 128 and 256
    // cells.
    const int cells = texture_size / cell;
    const int cx = x / cell, cy = y / cell;
    const double tx = static_cast<double>(x % cell) / cell, ty = static_cast<double>(y % cell) / cell;
    const auto at = [&](int dx, int dy) {
        // The modulo makes the last cell interpolate towards cell 0, which closes the seam at the
        // texture's edge. The mask leaves 0 to 255.
        return static_cast<double>(hash((cx + dx) % cells, (cy + dy) % cells, seed) & 255);
    };
    // The smoothing curve has zero slope at both ends, so no creases show at lattice points: a
    // fraction of 0.25 becomes 0.0625 * 2.5 = 0.15625.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return top + (bottom - top) * sy;
}

class Texture {
public:
    Texture(int plane, std::uint32_t seed) : samples_(static_cast<std::size_t>(texture_size) * texture_size) {
        // One full turn over the texture. The shading below uses whole multiples of it, 3 across
        // and 2 down, so it too repeats without a seam.
        const double w = 2 * std::numbers::pi / texture_size;
        const double p = plane * 1.7 + seed;
        const double detail = plane == 0 ? 0.45 : 0.15;
        for (int y = 0; y < texture_size; ++y) {
            for (int x = 0; x < texture_size; ++x) {
                const double shade = 100 + 50 * std::sin(3 * w * x + p) * std::cos(2 * w * y - p);
                // Subtracting 128 roughly centres the lattice noise on zero. In luma the sum stays
                // within about -22 to 222, stored as float and clamped only when a picture is
                // made.
                const double value = shade +
                                     detail * (lattice(x, y, 8, seed + static_cast<std::uint32_t>(plane)) - 128) +
                                     0.25 * detail * (lattice(x, y, 4, seed + 7) - 128);
                samples_[static_cast<std::size_t>(y * texture_size + x)] = static_cast<float>(value);
            }
        }
    }

    double at(double x, double y) const {
        // floor, not truncation, keeps the fractions within 0 to 1 left of and above the origin: x
        // = -0.25 gives fx = -1 and tx = 0.75, and the mask turns -1 into column 1023.
        const double fx = std::floor(x), fy = std::floor(y);
        const double tx = x - fx, ty = y - fy;
        const int x0 = static_cast<int>(static_cast<std::int64_t>(fx) & (texture_size - 1));
        const int y0 = static_cast<int>(static_cast<std::int64_t>(fy) & (texture_size - 1));
        const int x1 = (x0 + 1) & (texture_size - 1), y1 = (y0 + 1) & (texture_size - 1);
        const auto s = [this](int xx, int yy) {
            return double{samples_[static_cast<std::size_t>(yy * texture_size + xx)]};
        };
        const double top = s(x0, y0) + (s(x1, y0) - s(x0, y0)) * tx;
        const double bottom = s(x0, y1) + (s(x1, y1) - s(x0, y1)) * tx;
        return top + (bottom - top) * ty;
    }

private:
    std::vector<float> samples_;
};

const Texture& texture(int plane, std::uint32_t seed) {
    // Each entry is built on first use and never removed, so the returned references stay valid
    // while others are added.
    static std::map<std::pair<int, std::uint32_t>, std::unique_ptr<Texture>> cache;
    auto& slot = cache[{plane, seed}];
    if (!slot) {
        slot = std::make_unique<Texture>(plane, seed);
    }
    return *slot;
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
    case Motion::rush:
        return "rush";
    case Motion::glide:
        return "glide";
    case Motion::rendered_runs:
        return "rendered_runs";
    }
    return "unknown";
}

SequencePicture::SequencePicture(int width, int height, Motion motion, int index) : width_(width) {
    const double t = index;
    // Wild motion: the sum of jumps of up to 60 samples across and 28 down, inside the
    // encoder's smallest vector range.
    double jump_x = 0, jump_y = 0;
    // Summing from the first jump lets a picture be made without its predecessors. Picture 1 lies
    // at (45, -4): 60 * sin(2.3) rounds to 45 and 28 * cos(1.7) to -4.
    for (int k = 1; k <= index; ++k) {
        jump_x += std::round(60 * std::sin(k * 2.3));
        jump_y += std::round(28 * std::cos(k * 1.7));
    }
    // Where picture sample (0, 0) lies in the scene, and the scene samples per picture sample.
    double origin_x = 0, origin_y = 0, scale = 1;
    std::uint32_t seed = 1;
    switch (motion) {
    case Motion::still:
        break;
    case Motion::pan:
    case Motion::rendered_runs:
        origin_x = 1.75 * t;
        origin_y = 0.5 * t;
        break;
    case Motion::fast:
        origin_x = 0.25 * t;
        break;
    case Motion::zoom:
        // The origin moves so that the centre stays put. At scale 0.5 and width 176 it is 44, and
        // picture column 88 maps to 44 + 88 * 0.5 = 88.
        scale = std::pow(1.02, -t);
        origin_x = width / 2.0 * (1 - scale);
        origin_y = height / 2.0 * (1 - scale);
        break;
    case Motion::scene_cuts:
        // Pictures 0 to 19 use seed 1 and pictures 20 to 39 seed 12; the pan starts again at zero
        // with each scene.
        seed = 1 + static_cast<std::uint32_t>(index / 20) * 11;
        origin_x = 3.0 * (index % 20);
        break;
    case Motion::wild:
        origin_x = jump_x;
        origin_y = jump_y;
        break;
    case Motion::rush:
        origin_x = 150.0 * t;
        origin_y = 110.0 * t;
        break;
    case Motion::glide:
        origin_x = 7.25 * t;
        origin_y = 2.5 * t;
        break;
    }
    // Pictures 0 to 2 are plain, 3 to 5 posterised, 6 to 8 plain again.
    const bool posterised = motion == Motion::rendered_runs && index / 3 % 2 == 1;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : (width + 1) / 2;
        const int h = plane == 0 ? height : (height + 1) / 2;
        // Origins and object positions are in luma samples for all planes, so chroma coordinates
        // are doubled before use.
        const double step = plane == 0 ? 1.0 : 2.0;  // chroma samples cover two luma samples
        const Texture& scene = texture(plane, seed);
        const Texture& first_object = texture(plane, 5);
        const Texture& second_object = texture(plane, 9);
        // Two square objects, one fast to the right, one fast to the upper left.
        const double ax = std::fmod(40.0 * t, width + 64.0) - 64, ay = height * 0.3;
        // This object starts just outside the lower right corner. Its two coordinates wrap
        // independently, after width + 48 and height + 48 samples of travel.
        const double bx = width - std::fmod(27.0 * t, width + 48.0), by = height - std::fmod(13.0 * t, height + 48.0);
        planes_[plane].resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double lx = x * step, ly = y * step;
                double value = scene.at(origin_x + lx * scale, origin_y + ly * scale);
                if (motion == Motion::fast) {
                    // The first object hides the second where they overlap.
                    if (lx >= ax && lx < ax + 48 && ly >= ay && ly < ay + 48) {
                        // Coordinates relative to the object's corner make its texture travel with
                        // it instead of sliding over it.
                        value = first_object.at(lx - ax + 500, ly - ay);
                    } else if (lx >= bx && lx < bx + 40 && ly >= by && ly < by + 40) {
                        value = 255 - second_object.at(lx - bx, ly - by + 300);
                    }
                }
                // The low three bits, 0 to 7, become noise from -1.75 to 1.75. The seed differs
                // for each picture and plane, so even a still scene changes slightly from picture
                // to picture.
                const double noise =
                    (static_cast<double>(hash(x, y, static_cast<std::uint32_t>(index * 3 + plane)) & 7) - 3.5) * 0.5;
                // Posterising rounds to multiples of 16, so 100 becomes 96; noise is left out here
                // because it would break up the flat levels.
                planes_[plane][static_cast<std::size_t>(y * w + x)] =
                    posterised ? clamp_sample(16 * std::round(value / 16)) : clamp_sample(value + noise);
            }
        }
    }
}

PictureView SequencePicture::view() const {
    // Rows are stored without padding, so each stride equals the plane's width, with chroma
    // rounded up as in the constructor.
    const std::ptrdiff_t chroma = (width_ + 1) / 2;
    return {{planes_[0].data(), width_}, {planes_[1].data(), chroma}, {planes_[2].data(), chroma}};
}

}  // namespace vc1::testing
