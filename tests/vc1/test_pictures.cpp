/*
 * Generates I420 test pictures from a content kind and a seed, and measures how far a
 * reconstruction strays from one. The SourcePicture constructor fills three padded planes sample
 * by sample, with one random generator running through them all, so equal arguments give equal
 * pictures. view() lends the planes to an encoder, and luma_psnr() reads them back through at() to
 * compare them with the coded result.
 */
#include "test_pictures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vc1::testing {
namespace {

std::uint8_t clamp_sample(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Only natural and noise draw from random, once per sample, so their pictures depend on the order
// in which the caller visits the samples.
std::uint8_t sample(Content content, int plane, int x, int y, std::mt19937& random) {
    switch (content) {
    case Content::flat:
        return 128;
    case Content::black:
        return 0;
    case Content::natural: {
        // Plane-dependent shading plus two textures and grain, loosely like a photograph.
        const double phase = plane * 1.3;
        const double shade = 110 + 60 * std::sin(x * 0.021 + phase) * std::cos(y * 0.017 - phase);
        const double texture = 18 * std::sin(x * 0.31 + y * 0.12) + 9 * std::sin(x * 0.07 - y * 0.45);
        const double grain = std::uniform_real_distribution<double>(-4, 4)(random);
        return clamp_sample(shade + (plane == 0 ? texture : texture / 3) + grain);
    }
    case Content::stripes:
        return ((plane == 0 ? x : y) & 1) != 0 ? 255 : 0;
    case Content::noise:
        return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
    case Content::edges: {
        // Marks contrast with a base of 0, 100 or 200. Luma sample (24, 0) has 24 / 5 = 4 and bit
        // 8 of x ^ y set, so it is marked: base 100 gives 255 - 50 = 205, while its neighbour (25,
        // 0) stays at 100.
        const bool mark = ((x / 5 + y / 7) % 4 == 0) && ((x ^ y) & 8) != 0;
        const int base = ((x / 24) + (y / 20)) % 3 * 100;
        return static_cast<std::uint8_t>(mark ? 255 - base / 2 : std::min(base + plane * 20, 255));
    }
    }
    return 0;
}

}  // namespace

std::string content_name(Content content) {
    switch (content) {
    case Content::flat:
        return "flat";
    case Content::black:
        return "black";
    case Content::natural:
        return "natural";
    case Content::stripes:
        return "stripes";
    case Content::noise:
        return "noise";
    case Content::edges:
        return "edges";
    }
    return "unknown";
}

SourcePicture::SourcePicture(int width, int height, Content content, std::uint32_t seed)
    : width_(width), height_(height) {
    std::mt19937 random(seed);
    for (int p = 0; p < 3; ++p) {
        // Chroma sizes round up: a luma width of 5 gives 3 chroma samples.
        const int w = p == 0 ? width : (width + 1) / 2;
        const int h = p == 0 ? height : (height + 1) / 2;
        strides_[p] = w + 7 + p;  // wider than the rows, and odd
        // Garbage beyond each row's end must never reach the picture.
        planes_[p].assign(static_cast<std::size_t>(strides_[p]) * static_cast<std::size_t>(h), 77);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                planes_[p][static_cast<std::size_t>(y * strides_[p] + x)] = sample(content, p, x, y, random);
            }
        }
    }
}

PictureView SourcePicture::view() const {
    // The view points into this object's vectors, so the SourcePicture must outlive it.
    return {{planes_[0].data(), strides_[0]}, {planes_[1].data(), strides_[1]}, {planes_[2].data(), strides_[2]}};
}

std::uint8_t SourcePicture::at(int plane, int x, int y) const {
    return planes_[plane][static_cast<std::size_t>(y * strides_[plane] + x)];
}

double luma_psnr(const SourcePicture& source, const Picture& picture) {
    double squared = 0;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // Rows of picture.y lie picture.width apart, which may exceed the source's width; only
            // the source's area is compared.
            const double d = source.at(0, x, y) - picture.y[static_cast<std::size_t>(y * picture.width + x)];
            squared += d * d;
        }
    }
    // Without this case, identical planes would divide by zero below.
    if (squared == 0) {
        return 99;
    }
    const double mse = squared / (static_cast<double>(source.width()) * source.height());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vc1::testing
