// Every kernel variant this CPU runs against the C form, on random input and on edge cases:
// extreme samples and coefficients, odd strides, unaligned pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/dsp.h"

namespace vc1 {
namespace {

// The tables of the levels above the C forms that this CPU runs.
std::vector<Dsp> simd_variants() {
    std::vector<Dsp> variants;
    for (int level = 1; level <= static_cast<int>(detected_simd_level()); ++level) {
        variants.push_back(make_dsp(static_cast<SimdLevel>(level)));
    }
    return variants;
}

enum class Fill { random, white, black, extremes, stripes };
constexpr Fill all_fills[] = {Fill::random, Fill::white, Fill::black, Fill::extremes, Fill::stripes};

// Samples with a margin on every side, for reads at negative offsets and past the block.
struct Samples {
    static constexpr int stride = 77;  // odd: no row is aligned
    static constexpr int margin = 40;
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(stride * (2 * margin + 16));

    Samples(Fill fill, std::mt19937& random) {
        std::uniform_int_distribution<int> sample(0, 255);
        for (std::size_t i = 0; i < data.size(); ++i) {
            const int x = static_cast<int>(i % stride);
            const int y = static_cast<int>(i / stride);
            int v = 0;
            switch (fill) {
            case Fill::random:
                v = sample(random);
                break;
            case Fill::white:
                v = 255;
                break;
            case Fill::black:
                v = 0;
                break;
            case Fill::extremes:
                v = sample(random) < 128 ? 0 : 255;
                break;
            case Fill::stripes:  // drives the bicubic taps to their largest sums
                v = ((x / 2 + y / 2) & 1) != 0 ? 255 : 0;
                break;
            }
            data[i] = static_cast<std::uint8_t>(v);
        }
    }
    // The block at (x, y) from the margin's corner: any x gives an unaligned pointer.
    const std::uint8_t* at(int x, int y) const { return data.data() + (margin + y) * stride + margin + x; }
};

TEST(Vc1DspKernels, PixelMetricsEqualTheCForms) {
    std::mt19937 random(11);
    for (const Dsp& dsp : simd_variants()) {
        for (const Fill fill_a : all_fills) {
            const Samples a(fill_a, random);
            const Samples b(fill_a == Fill::white ? Fill::black : Fill::random, random);
            for (int offset = 0; offset < 4; ++offset) {
                const std::uint8_t* pa = a.at(offset, 1);
                const std::uint8_t* pb = b.at(3 - offset, 2);
                const auto s = Samples::stride;
                const char* name = simd_level_name(dsp.level);
                EXPECT_EQ(dsp.pixel.sad16x16(pa, s, pb, s - 2), c_dsp.pixel.sad16x16(pa, s, pb, s - 2)) << name;
                EXPECT_EQ(dsp.pixel.sad8x8(pa, s, pb, s - 2), c_dsp.pixel.sad8x8(pa, s, pb, s - 2)) << name;
                EXPECT_EQ(dsp.pixel.ssd8x8(pa, s, pb, s - 2), c_dsp.pixel.ssd8x8(pa, s, pb, s - 2)) << name;
                const std::uint8_t* candidates[4] = {b.at(offset, 0), b.at(-offset, 3), b.at(5, -7), b.at(-9, 1)};
                for (const auto x4 : {&PixelKernels::sad16x16_x4, &PixelKernels::sad8x8_x4}) {
                    int fast[4] = {};
                    int reference[4] = {};
                    (dsp.pixel.*x4)(pa, s, candidates, s, fast);
                    (c_dsp.pixel.*x4)(pa, s, candidates, s, reference);
                    EXPECT_TRUE(std::equal(fast, fast + 4, reference)) << name;
                }
            }
        }
    }
    // The largest difference everywhere: the sums' range.
    std::mt19937 unused(0);
    const Samples white(Fill::white, unused);
    const Samples black(Fill::black, unused);
    for (const Dsp& dsp : simd_variants()) {
        EXPECT_EQ(dsp.pixel.sad16x16(white.at(0, 0), Samples::stride, black.at(0, 0), Samples::stride), 256 * 255);
        EXPECT_EQ(dsp.pixel.ssd8x8(white.at(0, 0), Samples::stride, black.at(0, 0), Samples::stride), 64 * 255 * 255);
    }
}

TEST(Vc1DspKernels, InterpolationEqualsTheCForms) {
    std::mt19937 random(12);
    constexpr std::ptrdiff_t out_stride = 19;  // odd, and wider than a block
    for (const Dsp& dsp : simd_variants()) {
        const char* name = simd_level_name(dsp.level);
        for (const Fill fill : all_fills) {
            const Samples source(fill, random);
            for (int offset = 0; offset < 3; ++offset) {
                const std::uint8_t* src = source.at(offset, 0);
                for (int rnd = 0; rnd < 2; ++rnd) {
                    for (const int size : {8, 16}) {
                        for (int fy = 0; fy < 4; ++fy) {
                            for (int fx = 0; fx < 4; ++fx) {
                                for (const auto luma : {&McKernels::bicubic, &McKernels::bilinear}) {
                                    std::uint8_t fast[16 * out_stride] = {};
                                    std::uint8_t reference[16 * out_stride] = {};
                                    (dsp.mc.*luma)(src, Samples::stride, size, fx, fy, rnd, fast, out_stride);
                                    (c_dsp.mc.*luma)(src, Samples::stride, size, fx, fy, rnd, reference, out_stride);
                                    ASSERT_EQ(std::memcmp(fast, reference, sizeof fast), 0)
                                        << name << " size " << size << " fraction " << fx << "," << fy << " rnd "
                                        << rnd << (luma == &McKernels::bicubic ? " bicubic" : " bilinear");
                                }
                            }
                        }
                    }
                    for (int fy = 0; fy < 8; ++fy) {
                        for (int fx = 0; fx < 8; ++fx) {
                            std::uint8_t fast[8 * out_stride] = {};
                            std::uint8_t reference[8 * out_stride] = {};
                            dsp.mc.chroma(src, Samples::stride, fx, fy, rnd, fast, out_stride);
                            c_dsp.mc.chroma(src, Samples::stride, fx, fy, rnd, reference, out_stride);
                            ASSERT_EQ(std::memcmp(fast, reference, sizeof fast), 0)
                                << name << " chroma fraction " << fx << "," << fy << " rnd " << rnd;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vc1
