// The distortion kernels against their scalar forms, on random and extreme samples.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixel_metrics.h"

namespace vc1 {
namespace {

struct Planes {
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
};

// Two 40x40 planes: random samples, or the largest difference everywhere.
Planes make_planes(int kind, std::mt19937& random) {
    Planes p{std::vector<std::uint8_t>(1600), std::vector<std::uint8_t>(1600)};
    std::uniform_int_distribution<int> sample(0, 255);
    for (std::size_t i = 0; i < p.a.size(); ++i) {
        p.a[i] = static_cast<std::uint8_t>(kind == 0 ? sample(random) : 255);
        p.b[i] = static_cast<std::uint8_t>(kind == 0 ? sample(random) : 0);
    }
    return p;
}

TEST(Vc1PixelMetrics, KernelsEqualTheScalarForms) {
    std::mt19937 random(11);
    for (int kind = 0; kind < 2; ++kind) {
        const Planes p = make_planes(kind, random);
        for (const int width : {4, 8, 16}) {
            for (const int height : {4, 8, 16}) {
                for (int offset = 0; offset < 24; offset += 5) {
                    const std::uint8_t* a = p.a.data() + offset;
                    const std::uint8_t* b = p.b.data() + 3 * offset;
                    EXPECT_EQ(sad(a, 40, b, 37, width, height), sad_scalar(a, 40, b, 37, width, height))
                        << width << "x" << height;
                    EXPECT_EQ(ssd(a, 40, b, 37, width, height), ssd_scalar(a, 40, b, 37, width, height))
                        << width << "x" << height;
                }
            }
        }
    }
    // The extremes reach the largest sums the kernels must hold.
    const Planes extreme = make_planes(1, random);
    EXPECT_EQ(sad(extreme.a.data(), 40, extreme.b.data(), 40, 16, 16), 256 * 255);
    EXPECT_EQ(ssd(extreme.a.data(), 40, extreme.b.data(), 40, 16, 16), 256 * 255 * 255);
}

}  // namespace
}  // namespace vc1
