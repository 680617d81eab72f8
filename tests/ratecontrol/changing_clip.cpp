#include "changing_clip.h"

#include <cmath>
#include <cstddef>

namespace rc::test {

namespace {
// Grain strengths: enough in the static and cut scenes that P pictures there
// still cost bits at fine quantisers, so that a bitrate can be spent on them.
constexpr double static_grain = 0.12;
constexpr double cut_grain = 0.15;

std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Fixed pseudo-random texture: a hash of the position.
int texture(int x, int y) {
    auto h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h & 0xFF) - 128;
}

// Film grain: texture that changes every picture, which no motion predicts.
int grain(int x, int y, int index) { return texture(x + 65'537 * index, y ^ (index * 40'503)); }

double luma_at(const ClipShape& shape, int index, int x, int y) {
    const double start_grain = shape.static_grain ? static_grain * grain(x, y, index) : 0;
    if (index < shape.static_frames && shape.plain_static) return 128 + start_grain;
    if (index < shape.static_frames) {
        // Smooth shading with one soft disc under grain.
        const double dx = x - shape.width * 0.4;
        const double dy = y - shape.height * 0.5;
        return 60 + 0.8 * x + 0.5 * y + (dx * dx + dy * dy < shape.height * shape.height / 9.0 ? 70 : 0) + start_grain;
    }
    if (index < shape.static_frames + shape.motion_frames) {
        // Fine texture renewed every picture and stripes racing across: the most
        // expensive part, which motion cannot predict.
        const int t = index - shape.static_frames;
        const int sx = x + 7 * t;
        const int sy = y + 3 * t;
        return 128 + 0.45 * grain(sx / 2, sy / 2, index) + 50 * std::sin((sx + sy) * 0.9);
    }
    // Another scene: rings of medium detail drifting slowly.
    const int t = index - shape.static_frames - shape.motion_frames;
    const double dx = x - shape.width * 0.5 - t * 0.5;
    const double dy = y - shape.height * 0.5;
    return 128 + 70 * std::sin(std::sqrt(dx * dx + dy * dy) * 0.6) + cut_grain * grain(x, y, index);
}

}  // namespace

std::vector<std::uint8_t> clip_frame(const ClipShape& shape, int index) {
    const auto width = static_cast<std::size_t>(shape.width);
    const auto height = static_cast<std::size_t>(shape.height);
    const std::size_t chroma_width = (width + 1) / 2;
    const std::size_t chroma_height = (height + 1) / 2;
    std::vector<std::uint8_t> frame(width * height + 2 * chroma_width * chroma_height);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            frame[y * width + x] = clamp_byte(luma_at(shape, index, static_cast<int>(x), static_cast<int>(y)));
    std::uint8_t* u = frame.data() + width * height;
    std::uint8_t* v = u + chroma_width * chroma_height;
    const bool cut = index >= shape.static_frames + shape.motion_frames;
    for (std::size_t y = 0; y < chroma_height; ++y)
        for (std::size_t x = 0; x < chroma_width; ++x) {
            u[y * chroma_width + x] = clamp_byte((cut ? 90 : 128) + 0.5 * static_cast<double>(x));
            v[y * chroma_width + x] = clamp_byte((cut ? 170 : 128) - 0.5 * static_cast<double>(y));
        }
    return frame;
}

}  // namespace rc::test
