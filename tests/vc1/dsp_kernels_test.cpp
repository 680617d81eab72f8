// Every kernel variant this CPU runs against the C form, on random input and on edge cases:
// extreme samples and coefficients, odd strides, unaligned pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/dsp.h"
#include "transform_type.h"

namespace vc1 {
namespace {

// The tables of the levels above the C forms that this CPU runs.
std::vector<Dsp> simd_variants() {
    // The loop starts at 1 because level 0 stands for the C forms themselves, and it includes the
    // detected level. On a CPU with nothing above the C forms the vector stays empty, so the tests
    // that loop over it compare nothing and pass.
    std::vector<Dsp> variants;
    for (int level = 1; level <= static_cast<int>(detected_simd_level()); ++level) {
        variants.push_back(make_dsp(static_cast<SimdLevel>(level)));
    }
    return variants;
}

// The tests walk all_fills, so a new kind of fill needs an entry there as well as a case in the
// Samples constructor. Without the entry no test would use it.
enum class Fill { random, white, black, extremes, stripes };
constexpr Fill all_fills[] = {Fill::random, Fill::white, Fill::black, Fill::extremes, Fill::stripes};

// Samples with a margin on every side, for reads at negative offsets and past the block.
struct Samples {
    static constexpr int stride = 77;  // odd: no row is aligned
    // Rows are 2 * 40 + 16 = 96, so a 16-high block may start anywhere from 40 rows above to 40
    // rows below the corner. To the right there is less room: 77 - 40 - 16 = 21 columns lie past a
    // 16-wide block before a read runs on into the next row.
    static constexpr int margin = 40;
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(stride * (2 * margin + 16));

    // The generator is shared by reference, so successive Samples differ while a fixed seed still
    // makes the whole test repeatable. Only the random and extremes fills draw from it; the other
    // three depend on the position alone.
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
                // Values 0 to 127 become black and 128 to 255 white, an even chance of each, so
                // neighbours often differ by the full range.
                v = sample(random) < 128 ? 0 : 255;
                break;
            case Fill::stripes:  // drives the bicubic taps to their largest sums
                // Two-by-two squares in a checkerboard: along row 0 the samples are 0, 0, 255,
                // 255, 0, 0 and so on, and the pattern flips every two rows. The columns therefore
                // carry the same pattern as the rows, for filters in either direction.
                v = ((x / 2 + y / 2) & 1) != 0 ? 255 : 0;
                break;
            }
            data[i] = static_cast<std::uint8_t>(v);
        }
    }
    // The block at (x, y) from the margin's corner: any x gives an unaligned pointer.
    const std::uint8_t* at(int x, int y) const { return data.data() + (margin + y) * stride + margin + x; }
};

// Each variant gets the same pointers as the C table and must return equal numbers. The test goes
// through distortion sums first, then residuals and reconstruction, and ends with sums whose right
// answer is known without the C form.
TEST(Vc1DspKernels, PixelMetricsEqualTheCForms) {
    std::mt19937 random(11);
    for (const Dsp& dsp : simd_variants()) {
        for (const Fill fill_a : all_fills) {
            const Samples a(fill_a, random);
            // White is paired with black to give the largest difference at every sample; the other
            // fills meet random samples.
            const Samples b(fill_a == Fill::white ? Fill::black : Fill::random, random);
            for (int offset = 0; offset < 4; ++offset) {
                const std::uint8_t* pa = a.at(offset, 1);
                // The two offsets run against each other (0 and 3, 1 and 2, 2 and 1, 3 and 0), so
                // the blocks are never at the same column and a kernel can't rely on the two
                // sharing an alignment.
                const std::uint8_t* pb = b.at(3 - offset, 2);
                const auto s = Samples::stride;
                const char* name = simd_level_name(dsp.level);
                // The second stride is 75 against 77 for the first. A kernel that stepped both
                // blocks by one stride would read other samples from the second row on and give
                // another sum.
                EXPECT_EQ(dsp.pixel.sad16x16(pa, s, pb, s - 2), c_dsp.pixel.sad16x16(pa, s, pb, s - 2)) << name;
                EXPECT_EQ(dsp.pixel.sad8x8(pa, s, pb, s - 2), c_dsp.pixel.sad8x8(pa, s, pb, s - 2)) << name;
                EXPECT_EQ(dsp.pixel.ssd8x8(pa, s, pb, s - 2), c_dsp.pixel.ssd8x8(pa, s, pb, s - 2)) << name;
                // Four unrelated positions, some left of or above the corner, which the margin
                // allows. Results must come back in the order of the candidates, since the four
                // sums are compared one by one.
                const std::uint8_t* candidates[4] = {b.at(offset, 0), b.at(-offset, 3), b.at(5, -7), b.at(-9, 1)};
                // Pointers to members let one loop body run both block sizes on either kernel
                // table.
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
    // Residuals and reconstructions: every sub-block size at its place in the block, residuals
    // up to the 16-bit extremes (the sum is clipped).
    for (const Dsp& dsp : simd_variants()) {
        for (const Fill fill : all_fills) {
            const Samples source(fill, random);
            const Samples prediction(fill == Fill::white ? Fill::black : Fill::random, random);
            std::int16_t fast[64];
            std::int16_t reference[64];
            dsp.pixel.subtract8x8(source.at(1, 0), Samples::stride, prediction.at(0, 0), fast);
            c_dsp.pixel.subtract8x8(source.at(1, 0), Samples::stride, prediction.at(0, 0), reference);
            EXPECT_TRUE(std::equal(fast, fast + 64, reference)) << simd_level_name(dsp.level);
            // 255 is the range a difference of two 8-bit samples can have; the other two go to the
            // limits of 16 bits, where adding the prediction without saturation would wrap.
            for (const int extreme : {255, 32767, 32768}) {
                std::uniform_int_distribution<int> any(-extreme, extreme);
                std::int16_t residual[64];
                for (std::int16_t& r : residual) {
                    // With an extreme of 32768 the draw can be +32768, which 16 bits can't hold.
                    // The clamp turns it into 32767 and lets -32768 through.
                    r = static_cast<std::int16_t>(std::clamp(any(random), -32768, 32767));
                }
                for (const auto& [width, height] :
                     {std::pair{8, 8}, std::pair{8, 4}, std::pair{4, 8}, std::pair{4, 4}}) {
                    // The offsets of the sub-block's possible corners in a block of 8 samples a
                    // row. For 4x4 they are 0, 4, 32 and 36; for 8x4 they are 0, 0, 32, 32, and
                    // for 8x8 all four are 0, so the larger sizes just repeat a position.
                    for (const int origin : {0, 8 - width, 8 * (8 - height), 8 * (8 - height) + 8 - width}) {
                        std::uint8_t fast_out[64];
                        std::uint8_t reference_out[64];
                        // Both outputs start from the same value, so a write outside the sub-block
                        // shows up when all 64 samples are compared, not only those the kernel
                        // should fill.
                        std::fill_n(fast_out, 64, std::uint8_t{77});
                        std::fill_n(reference_out, 64, std::uint8_t{77});
                        // The prediction alone in a buffer of its size: a read past it is caught.
                        const std::vector<std::uint8_t> block(prediction.data.begin(), prediction.data.begin() + 64);
                        const std::uint8_t* p = block.data() + origin;
                        // The prediction and the output are offset to the sub-block's corner, but
                        // the residual is passed from its first element whatever the origin.
                        dsp.pixel.add_residual(p, residual, fast_out + origin, width, height);
                        c_dsp.pixel.add_residual(p, residual, reference_out + origin, width, height);
                        EXPECT_TRUE(std::equal(fast_out, fast_out + 64, reference_out))
                            << simd_level_name(dsp.level) << " " << width << "x" << height << " at " << origin;
                    }
                }
            }
        }
    }
    // The largest difference everywhere: the sums' range.
    std::mt19937 unused(0);
    // The constant fills draw nothing, so the generator is here only because the constructor asks
    // for one.
    const Samples white(Fill::white, unused);
    const Samples black(Fill::black, unused);
    for (const Dsp& dsp : simd_variants()) {
        // 65280 still fits an unsigned 16-bit sum but not a signed one, and the squared sum on the
        // next line, 4161600, needs more than 16 bits. Literal values also catch an error that the
        // C form and a variant have in common.
        EXPECT_EQ(dsp.pixel.sad16x16(white.at(0, 0), Samples::stride, black.at(0, 0), Samples::stride), 256 * 255);
        EXPECT_EQ(dsp.pixel.ssd8x8(white.at(0, 0), Samples::stride, black.at(0, 0), Samples::stride), 64 * 255 * 255);
    }
}

// Every fraction, rounding value and block size goes through each kernel, with the fill varied so
// that both ordinary and overflowing intermediate sums are reached. The assertions on stored
// blocks stop the test at the first mismatch, as one wrong kernel would otherwise report
// thousands.
TEST(Vc1DspKernels, InterpolationEqualsTheCForms) {
    std::mt19937 random(12);
    // A 16-wide block leaves three columns of each output row untouched, and those columns are
    // compared too.
    constexpr std::ptrdiff_t out_stride = 19;  // odd, and wider than a block
    for (const Dsp& dsp : simd_variants()) {
        const char* name = simd_level_name(dsp.level);
        for (const Fill fill : all_fills) {
            const Samples source(fill, random);
            const Samples target(Fill::random, random);
            for (int offset = 0; offset < 3; ++offset) {
                const std::uint8_t* src = source.at(offset, 0);
                for (int rnd = 0; rnd < 2; ++rnd) {
                    for (const int size : {8, 16}) {
                        for (int fy = 0; fy < 4; ++fy) {
                            for (int fx = 0; fx < 4; ++fx) {
                                for (const auto luma : {&McKernels::bicubic, &McKernels::bilinear}) {
                                    // The buffers are cleared because all 16 rows are compared
                                    // even when the block is 8x8. The rows and columns outside it
                                    // must remain zero, so a kernel that stores too much fails.
                                    std::uint8_t fast[16 * out_stride] = {};
                                    std::uint8_t reference[16 * out_stride] = {};
                                    (dsp.mc.*luma)(src, Samples::stride, size, fx, fy, rnd, fast, out_stride);
                                    (c_dsp.mc.*luma)(src, Samples::stride, size, fx, fy, rnd, reference, out_stride);
                                    ASSERT_EQ(std::memcmp(fast, reference, sizeof fast), 0)
                                        << name << " size " << size << " fraction " << fx << "," << fy << " rnd " << rnd
                                        << (luma == &McKernels::bicubic ? " bicubic" : " bilinear");
                                }
                            }
                        }
                    }
                    // The search's unstored bilinear SAD, of a block of other samples.
                    for (int fy = 0; fy < 4; ++fy) {
                        for (int fx = 0; fx < 4; ++fx) {
                            // The block moves from column 5 down to 3 while the source moves from
                            // 0 up to 2, so the relative alignment changes with each offset.
                            const std::uint8_t* block = target.at(5 - offset, 3);
                            EXPECT_EQ(
                                dsp.mc.bilinear_sad16(block, Samples::stride, src, Samples::stride, fx, fy, rnd),
                                c_dsp.mc.bilinear_sad16(block, Samples::stride, src, Samples::stride, fx, fy, rnd))
                                << name << " bilinear SAD fraction " << fx << "," << fy << " rnd " << rnd;
                        }
                    }
                    // Chroma fractions go from 0 to 7 in each direction where the luma ones go
                    // from 0 to 3, giving 64 pairs for each rounding value. The output here is 8
                    // rows of 19 bytes.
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

// Areas of several widths (across the SIMD forms' column chunks) and heights at every
// fraction: the whole output buffer is compared, so nothing past the area is written.
TEST(Vc1DspKernels, AreaInterpolationEqualsTheCForm) {
    std::mt19937 random(17);
    // Room for the widest area: it starts at column 25 and is 272 wide, so it ends at 297 and
    // leaves 36 columns for the filter's reads to the right.
    constexpr int source_stride = 333;  // odd
    constexpr int margin = 24;
    for (const Fill fill : all_fills) {
        std::vector<std::uint8_t> source(static_cast<std::size_t>(source_stride) * (2 * margin + 20));
        const Samples pattern(fill, random);
        for (std::size_t i = 0; i < source.size(); ++i) {
            // The pattern is reused as a plain run of bytes, starting over when it ends. Its rows
            // are 77 long and these are 333, so the columns of a fill such as stripes no longer
            // line up vertically; both forms see the same samples, which is all the comparison
            // needs.
            source[i] = pattern.data[i % pattern.data.size()];
        }
        const std::uint8_t* src = source.data() + margin * source_stride + margin + 1;
        for (const Dsp& dsp : simd_variants()) {
            // All widths are multiples of 16, from a single block to 17 of them. The heights
            // include 1 and 5, so a kernel can't count on an even number of rows or on a whole
            // block's height.
            for (const int width : {16, 48, 144, 272}) {
                for (const int height : {1, 5, 16}) {
                    for (int rnd = 0; rnd < 2; ++rnd) {
                        for (int fy = 0; fy < 4; ++fy) {
                            for (int fx = 0; fx < 4; ++fx) {
                                // The area is written from the second byte of a row, so a 272-wide
                                // one leaves 291 - 1 - 272 = 18 guard bytes at the right.
                                constexpr std::ptrdiff_t out_stride = 291;
                                // One row more than the tallest area, all preset to 77: the 17th
                                // row shows a write below the area, and the byte before the start
                                // one to its left.
                                std::vector<std::uint8_t> fast(out_stride * 17, 77);
                                std::vector<std::uint8_t> reference(out_stride * 17, 77);
                                dsp.mc.bicubic_area(src, source_stride, width, height, fx, fy, rnd, fast.data() + 1,
                                                    out_stride);
                                c_dsp.mc.bicubic_area(src, source_stride, width, height, fx, fy, rnd,
                                                      reference.data() + 1, out_stride);
                                ASSERT_EQ(fast, reference)
                                    << simd_level_name(dsp.level) << " " << width << "x" << height << " fraction " << fx
                                    << "," << fy << " rnd " << rnd;
                            }
                        }
                    }
                }
            }
        }
    }
}

struct SubBlockSize {
    int width;
    int height;
};
// Width comes first: {8, 4} is eight samples wide and four high. Tests of sub-block kernels loop
// over this list, so a size left out here goes untested there.
constexpr SubBlockSize all_sizes[] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}};

// Blocks inside a kernel's domain: random values, every extreme alone, all at an extreme, and
// for each basis function the signs that drive it to its largest sum. Outside the sub-block a
// value the kernel must not read.
std::vector<std::vector<std::int16_t>> test_blocks(SubBlockSize size, int extreme, int density_percent,
                                                   std::mt19937& random) {
    // The number of blocks depends on the size: 200 random ones, then for each sign one full
    // block, one for each position and 64 sign patterns. That makes 200 + 2 * (1 + 64 + 64) = 458
    // for 8x8 and 362 for 4x4.
    std::vector<std::vector<std::int16_t>> blocks;
    const auto block = [&](auto value) {
        // A block has 8 values a row whatever the sub-block's size, so a 4x4 one fills only
        // columns 0 to 3 of rows 0 to 3. The filler is nonzero, so that a kernel which mixes in a
        // neighbouring value gives another result.
        std::vector<std::int16_t> b(64, std::int16_t{-12345});
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                // Callers may pass an extreme of 32768. Its positive value doesn't fit and wraps
                // to -32768 in this cast, which is how the fixed blocks of such a call reach the
                // most negative coefficient.
                b[static_cast<std::size_t>(8 * y + x)] = static_cast<std::int16_t>(value(x, y));
            }
        }
        blocks.push_back(b);
    };
    std::uniform_int_distribution<int> any(-extreme, extreme);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < 200; ++i) {
        // The percentage is drawn from 0 to 99, so a density of 100 draws every value from the
        // full range, while 10 leaves about nine in ten at zero. This affects only the random
        // blocks.
        block([&](int, int) { return percent(random) < density_percent ? any(random) : 0; });
    }
    for (const int sign : {1, -1}) {
        block([&](int, int) { return sign * extreme; });
        for (int k = 0; k < size.width * size.height; ++k) {
            // Here k counts positions inside the sub-block, not in the 8-wide storage: in a 4x4
            // one k = 5 is x = 1, y = 1, which is stored at index 9.
            block([&](int x, int y) { return y * size.width + x == k ? sign * extreme : 0; });
        }
        for (int u = 0; u < 8; ++u) {
            for (int v = 0; v < 8; ++v) {
                block([&](int x, int y) {
                    // The divisions drop the remainder, and the parity of their sum picks the
                    // sign. With u = 0 and v = 1 the term x * 3 / 8 runs 0, 0, 0, 1, 1, 1, 2, 2,
                    // so each row reads three plus, three minus, two plus. With u = v = 0 every
                    // sign is plus.
                    const bool positive = ((x * (2 * v + 1) / 8 + y * (2 * u + 1) / 8) & 1) == 0;
                    return positive ? sign * extreme : -sign * extreme;
                });
            }
        }
    }
    return blocks;
}

TEST(Vc1DspKernels, TransformsEqualTheCForms) {
    std::mt19937 random(13);
    for (const Dsp& dsp : simd_variants()) {
        for (const SubBlockSize size : all_sizes) {
            // The transforms are held in a table by sub-block size, and the same index must select
            // the same size in the C table and in each variant's.
            const int index = Dsp::transform_index(size.width, size.height);
            // Forward: residuals of 8-bit samples, sparse as coded blocks are and dense.
            for (const bool inverse : {false, true}) {
                // The inverse ones: any 16-bit coefficients (a lone DC past 21845 is where the
                // 8x8 form's shortcut and its two 16-bit stages part).
                const int extreme = inverse ? 32767 : 255;
                // Dense blocks exercise the full arithmetic, sparse ones any shorter path a kernel
                // takes when most coefficients are zero.
                for (const int density : {100, 10}) {
                    for (const auto& in : test_blocks(size, extreme, density, random)) {
                        std::int16_t fast[64];
                        std::int16_t reference[64];
                        // Positions a kernel doesn't write keep 7777 in both buffers, so the full
                        // comparison also checks that a variant writes exactly where the C form
                        // does.
                        std::fill_n(fast, 64, std::int16_t{7777});
                        std::fill_n(reference, 64, std::int16_t{7777});
                        const auto kernel = inverse ? dsp.transform.inverse : dsp.transform.forward;
                        const auto c_kernel = inverse ? c_dsp.transform.inverse : c_dsp.transform.forward;
                        kernel[index](in.data(), fast);
                        c_kernel[index](in.data(), reference);
                        ASSERT_TRUE(std::equal(fast, fast + 64, reference))
                            << simd_level_name(dsp.level) << (inverse ? " inverse " : " forward ") << size.width << "x"
                            << size.height << " first value " << in[0];
                    }
                }
            }
        }
    }
}

TEST(Vc1DspKernels, InterQuantisationEqualsTheCForms) {
    std::mt19937 random(14);
    for (const Dsp& dsp : simd_variants()) {
        // All 31 indices run with and without the half step, although the bitstream has the half
        // step only up to index 8: the kernels take whatever quantiser they are given.
        for (int pqindex = 1; pqindex <= 31; ++pqindex) {
            for (const bool half_qp : {false, true}) {
                for (const bool non_uniform : {false, true}) {
                    // One quantiser serves both tables, so a difference can come only from the
                    // kernels and not from how the steps were derived.
                    const PictureQuantizer q = make_picture_quantizer(pqindex, half_qp, non_uniform);
                    for (const SubBlockSize size : all_sizes) {
                        // Coefficients mostly inside the dead zone, as residuals give, and
                        // anywhere in 16 bits, -32768 included.
                        for (const int extreme : {3 * q.ac_step, 32767, 32768}) {
                            // At a density of 30 the random blocks mix zeros with values on both
                            // sides of the dead zone when the extreme is three steps.
                            for (const auto& in : test_blocks(size, extreme, 30, random)) {
                                std::int16_t fast[64];
                                std::int16_t reference[64];
                                std::fill_n(fast, 64, std::int16_t{7777});
                                std::fill_n(reference, 64, std::int16_t{7777});
                                // The quantiser returns a count besides the levels, and callers
                                // may act on it without looking at the block, so it has to match
                                // as well.
                                const int fast_count =
                                    dsp.quant.quantize_inter(q, in.data(), fast, size.width, size.height);
                                const int count =
                                    c_dsp.quant.quantize_inter(q, in.data(), reference, size.width, size.height);
                                ASSERT_EQ(fast_count, count) << simd_level_name(dsp.level) << " pqindex " << pqindex;
                                ASSERT_TRUE(std::equal(fast, fast + 64, reference))
                                    << simd_level_name(dsp.level) << " pqindex " << pqindex << " half " << half_qp
                                    << " non-uniform " << non_uniform << " " << size.width << "x" << size.height;
                                // Dequantise what was quantised, and any levels the decoder may see.
                                const std::vector<std::int16_t> quantized(reference, reference + 64);
                                // The levels are read from a copy, since the reference buffer is
                                // about to be refilled and overwritten with dequantised values.
                                // The second pass feeds the raw input as levels, which reaches
                                // values that quantising would not produce.
                                for (const std::vector<std::int16_t>* levels : {&quantized, &in}) {
                                    std::fill_n(fast, 64, std::int16_t{7777});
                                    std::fill_n(reference, 64, std::int16_t{7777});
                                    dsp.quant.dequantize_inter(q, levels->data(), fast, size.width, size.height);
                                    c_dsp.quant.dequantize_inter(q, levels->data(), reference, size.width, size.height);
                                    ASSERT_TRUE(std::equal(fast, fast + 64, reference))
                                        << simd_level_name(dsp.level) << " dequantise pqindex " << pqindex;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// Intra blocks: the forward transform's coefficients of samples (0..255 in I pictures, signed
// around 128 in P pictures), sparse and dense, and any 16-bit values, -32768 included, whose
// DC the DC step and whose AC the intra dead zone quantise; dequantised levels of any size.
TEST(Vc1DspKernels, IntraQuantisationEqualsTheCForms) {
    std::mt19937 random(18);
    for (const Dsp& dsp : simd_variants()) {
        for (int pqindex = 1; pqindex <= 31; ++pqindex) {
            for (const bool half_qp : {false, true}) {
                for (const bool non_uniform : {false, true}) {
                    const PictureQuantizer q = make_picture_quantizer(pqindex, half_qp, non_uniform);
                    // The first range follows the AC step, so it stays around the dead zone at
                    // every quantiser; the fixed ones test the same kernels far outside it.
                    for (const int extreme : {3 * q.ac_step, 2040, 32767, 32768}) {
                        // Intra blocks are quantised whole, so 8x8 is the only size and no width
                        // or height is passed to the kernels.
                        for (const auto& in : test_blocks({8, 8}, extreme, 30, random)) {
                            std::int16_t fast[64];
                            std::int16_t reference[64];
                            std::fill_n(fast, 64, std::int16_t{7777});
                            std::fill_n(reference, 64, std::int16_t{7777});
                            dsp.quant.quantize_intra(q, in.data(), fast);
                            c_dsp.quant.quantize_intra(q, in.data(), reference);
                            ASSERT_TRUE(std::equal(fast, fast + 64, reference))
                                << simd_level_name(dsp.level) << " pqindex " << pqindex << " half " << half_qp
                                << " non-uniform " << non_uniform << " first " << in[0];
                            const std::vector<std::int16_t> quantized(reference, reference + 64);
                            // As for inter blocks, dequantising runs first on a copy of the levels
                            // just made, because the reference buffer is reused for the output,
                            // then on the input itself taken as levels.
                            for (const std::vector<std::int16_t>* levels : {&quantized, &in}) {
                                std::fill_n(fast, 64, std::int16_t{7777});
                                std::fill_n(reference, 64, std::int16_t{7777});
                                dsp.quant.dequantize_intra(q, levels->data(), fast);
                                c_dsp.quant.dequantize_intra(q, levels->data(), reference);
                                ASSERT_TRUE(std::equal(fast, fast + 64, reference))
                                    << simd_level_name(dsp.level) << " dequantise pqindex " << pqindex;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Events along every sub-block scan: empty, sparse and dense blocks, the last scan position
// alone, levels of either sign up to the extremes, and stray levels outside the sub-block
// that no scan reaches.
TEST(Vc1DspKernels, EventCollectionEqualsTheCForm) {
    std::mt19937 random(16);
    for (const Dsp& dsp : simd_variants()) {
        for (int t = 0; t < 4; ++t) {
            const SubBlockLayout& layout = sub_block_layout(static_cast<TransformType>(t));
            for (int trial = 0; trial < 400; ++trial) {
                // One trial in five is fully dense; the others have 6, 12, 18 or 24 per cent, as
                // trial % 5 is taken before the multiplication. At 6 per cent a small sub-block is
                // often empty, which covers a count of zero.
                const int density = trial % 5 == 0 ? 100 : trial % 5 * 6;
                std::uniform_int_distribution<int> percent(0, 99);
                std::uniform_int_distribution<int> level(-32768, 32767);
                std::int16_t levels[64] = {};
                for (int k = 0; k < 64; ++k) {
                    const bool inside = k % 8 < layout.width && k / 8 < layout.height;
                    // Even trials also put levels outside the sub-block, odd ones keep that part
                    // zero. A kernel that tests all 64 levels at once must mask out the strays, or
                    // it would report events the scan doesn't contain.
                    if ((inside || trial % 2 == 0) && percent(random) < density) {
                        levels[k] = static_cast<std::int16_t>(level(random));
                    }
                }
                // This replaces whatever was drawn with the longest run possible: scan_length - 1
                // zeros and then a single level, which is also the last event.
                if (trial == 1) {
                    std::fill_n(levels, 64, std::int16_t{0});
                    levels[layout.scan[layout.scan_length - 1]] = -1;
                }
                // One event for each nonzero level, so 64 entries are enough even for a full 8x8
                // block.
                AcEvent fast[64];
                AcEvent reference[64];
                const int fast_count =
                    dsp.events.collect_inter(levels, layout.scan, layout.inverse_scan, layout.scan_length, fast);
                const int count =
                    c_dsp.events.collect_inter(levels, layout.scan, layout.inverse_scan, layout.scan_length, reference);
                // This must stop the test on a mismatch: the loop below reads count entries from
                // both arrays, and those past the shorter result were never written.
                ASSERT_EQ(fast_count, count) << simd_level_name(dsp.level) << " layout " << t << " trial " << trial;
                for (int e = 0; e < count; ++e) {
                    ASSERT_EQ(fast[e].run, reference[e].run) << "event " << e;
                    ASSERT_EQ(fast[e].last, reference[e].last) << "event " << e;
                    ASSERT_EQ(fast[e].level, reference[e].level) << "event " << e;
                }
            }
        }
    }
}

// Segments of every kind: steps across the edge over smooth or noisy lines (which the filter
// corrects or leaves, line by line), random and extreme samples; both orientations, one block's
// edge and two in line, every quantiser. The whole buffer is compared: nothing but the two
// samples beside the edge may change.
TEST(Vc1DspKernels, LoopFilterEqualsTheCForms) {
    std::mt19937 random(15);
    constexpr int stride = 29;
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> quantiser(1, 31);
    int corrected = 0;
    for (const Dsp& dsp : simd_variants()) {
        for (int trial = 0; trial < 8000; ++trial) {
            // The low bits of the trial choose the case. Kinds 0 and 1 are both the step across
            // the edge, once for each orientation; bit 2 switches between one edge and two every
            // four trials.
            const int kind = trial % 4;
            const bool across_rows = (trial & 1) != 0;
            const bool both_edges = (trial & 4) != 0;
            const int step = std::uniform_int_distribution<int>(-60, 60)(random);
            // A noise of 0 gives perfectly flat lines on both sides of the step, and up to 6 gives
            // the slightly rough ones.
            const int noise = std::uniform_int_distribution<int>(0, 6)(random);
            const int base = std::uniform_int_distribution<int>(60, 190)(random);
            std::vector<std::uint8_t> samples(stride * stride);
            for (int y = 0; y < stride; ++y) {
                for (int x = 0; x < stride; ++x) {
                    const int across = across_rows ? y : x;  // the coordinate across the edge
                    int v = 0;
                    if (kind == 0 || kind == 1) {
                        // The step falls between samples 5 and 6 across the edge, matching the
                        // pointer to row 6 and column 6 below. If either moved alone, the filter
                        // would run beside the step rather than on it.
                        v = base + (across >= 6 ? step : 0) + std::uniform_int_distribution<int>(-noise, noise)(random);
                    } else if (kind == 2) {
                        v = any(random);
                    } else {
                        v = any(random) < 128 ? 0 : 255;
                    }
                    // The clamp is needed for the step kinds: the sum can reach 60 - 60 - 6 = -6
                    // or 190 + 60 + 6 = 256.
                    samples[static_cast<std::size_t>(y * stride + x)] =
                        static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
            }
            const int pquant = quantiser(random);
            std::vector<std::uint8_t> fast = samples;
            std::vector<std::uint8_t> reference = samples;
            // Six samples lie before the edge in both directions, which leaves room for those the
            // filter reads on the near side and for the start being moved back along the edge.
            std::uint8_t* fast_first = fast.data() + 6 * stride + 6;
            std::uint8_t* reference_first = reference.data() + 6 * stride + 6;
            // Any of one edge's segments, or of two edges beside each other (across rows) or
            // one below the other (across columns).
            const auto segments =
                static_cast<unsigned>(std::uniform_int_distribution<int>(1, both_edges ? 15 : 3)(random));
            const auto kernel = across_rows ? dsp.loop_filter.across_rows : dsp.loop_filter.across_columns;
            const auto c_kernel = across_rows ? c_dsp.loop_filter.across_rows : c_dsp.loop_filter.across_columns;
            // Both distances are along the edge: columns when filtering across rows, rows when
            // filtering across columns. The first edge so covers positions 2 to 9 and the second
            // 10 to 17, well inside the 29.
            const std::ptrdiff_t back = across_rows ? 4 : 4 * stride;
            const std::ptrdiff_t apart = across_rows ? 8 : 8 * stride;
            // The second pointer is passed even when one edge is tested. Segments is then 1 to 3,
            // with the second edge's two bits clear, and the comparison shows that nothing is
            // written there.
            kernel(fast_first - back, fast_first - back + apart, stride, pquant, segments);
            c_kernel(reference_first - back, reference_first - back + apart, stride, pquant, segments);
            ASSERT_EQ(fast, reference) << simd_level_name(dsp.level) << " trial " << trial << " pquant " << pquant
                                       << " segments " << segments << (both_edges ? " both edges" : "");
            // Counts trials in which the C form changed the samples; the variant did the same, or
            // the assertion above would have ended the test.
            corrected += reference != samples ? 1 : 0;
        }
    }
    // The cases reach the corrections, not only the early exits.
    if (!simd_variants().empty()) {
        // Without this, inputs that the filter always leaves alone would let the test pass with
        // the correcting code never run. With no variants the count stays 0, hence the condition
        // around it.
        EXPECT_GT(corrected, 2000);
    }
}

}  // namespace
}  // namespace vc1
