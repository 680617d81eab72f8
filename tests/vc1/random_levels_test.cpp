// Random levels, as no real picture would give them, straight into the picture coder:
// sparse and dense blocks, large values, rows and columns copied from neighbours (so AC
// prediction leaves blocks uncoded). libavcodec must decode exactly what the encoder
// reconstructs from the same levels, with and without the loop filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "dsp/dsp.h"
#include "headers.h"
#include "loop_filter.h"
#include "picture_blocks.h"
#include "picture_coder.h"
#include "picture_compare.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

// Largest dequantised AC magnitude drawn: the transform of real 8-bit pictures stays below
// about 910, and the decoder's 16-bit first stage needs such bounds.
constexpr int max_ac_coefficient = 900;

// Fills every block of a mb_width by mb_height picture with levels that q can represent. Blocks
// are filled in raster order of macroblocks, so a left or top neighbour already holds its levels
// when a later block copies from it. Each draw advances the shared generator, so an added or
// removed draw changes every later picture too.
PictureLevels random_levels(const PictureQuantizer& q, int mb_width, int mb_height, std::mt19937& random) {
    PictureLevels picture;
    picture.grid = {mb_width, mb_height};
    const int blocks = mb_width * mb_height * blocks_per_macroblock;
    picture.levels.assign(static_cast<std::size_t>(blocks) * 64, 0);
    // Bounds the DC level so that level times dc_step is at most 1813.
    const int max_dc = 1813 / q.dc_step;
    // Keeps level * ac_step + pquant within max_ac_coefficient. With a step of 10 and a pquant of
    // 5, (900 - 5) / 10 gives 89, which dequantises to at most 895.
    const int max_level = std::min(max_ac_level(q), (max_ac_coefficient - q.pquant) / q.ac_step);
    std::uniform_int_distribution<int> percent(0, 99);
    // Drawn once a picture, so sparse and dense pictures both occur.
    const int density = std::uniform_int_distribution<int>(1, 40)(random);
    for (int mby = 0; mby < mb_height; ++mby) {
        for (int mbx = 0; mbx < mb_width; ++mbx) {
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                std::int16_t* block = picture.levels.data() + 64 * picture.grid.index(mbx, mby, b);
                block[0] = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, max_dc)(random));
                int nonzero = 0;
                for (int k = 1; k < 64; ++k) {
                    // At most 12 AC levels are drawn a block. At density 40 they run out after
                    // about 30 positions, leaving the rest zero.
                    if (percent(random) >= density || nonzero >= 12) {
                        continue;
                    }
                    ++nonzero;
                    const int roll = percent(random);
                    const int magnitude = roll < 70   ? 1
                                          : roll < 90 ? std::uniform_int_distribution<int>(2, 6)(random)
                                                      : std::uniform_int_distribution<int>(1, max_level)(random);
                    block[k] = static_cast<std::int16_t>(percent(random) < 50 ? -magnitude : magnitude);
                }
                // Sometimes repeat the left or top neighbour's first column or row.
                const int copy = percent(random);
                // 15 in 100 blocks try the left neighbour, another 15 the top one; a negative
                // index leaves the block as drawn.
                const int from = copy < 15   ? picture.grid.neighbour(mbx, mby, b, -1, 0)
                                 : copy < 30 ? picture.grid.neighbour(mbx, mby, b, 0, -1)
                                             : -1;
                if (from >= 0) {
                    const std::int16_t* source = picture.levels.data() + 64 * from;
                    for (int k = 1; k < 8; ++k) {
                        const int position = copy < 15 ? 8 * k : k;
                        // Zeros are copied as well, so the whole column or row matches the
                        // neighbour's; the block keeps its own DC.
                        block[position] = source[position];
                    }
                }
            }
        }
    }
    return picture;
}

TEST(Vc1RandomLevels, DecodeMatchesReconstruction) {
    // The fixed seed repeats the same trials on every run with a given standard library.
    std::mt19937 random(2024);
    // One coder serves all trials, so anything it kept from a picture of another size would show
    // as a mismatch.
    PictureCoder coder;
    WorkerPool pool(3);  // rows planned, written, reconstructed and filtered on threads, as the encoder does
    int escapes[3] = {0, 0, 0};
    int ac_predicted = 0;
    bool luma_tables[3] = {}, chroma_tables[3] = {}, dc_tables[2] = {};
    for (int trial = 0; trial < 300; ++trial) {
        // The three quantiser settings repeat every 124 trials, so 300 trials reach each
        // combination at least twice. Trial 100 gives pqindex 1 + 7 = 8, half step on (100 / 31 =
        // 3, odd), non-uniform on (100 / 62 = 1) and the loop filter on (100 % 3 = 1).
        const int pqindex = 1 + trial % 31;
        const bool half_qp = (trial / 31) % 2 == 1;
        const bool non_uniform = (trial / 62) % 2 == 1;
        const bool loop_filter = trial % 3 != 0;
        const PictureQuantizer q = make_picture_quantizer(pqindex, half_qp, non_uniform);
        const int mb_width = std::uniform_int_distribution<int>(1, 4)(random);
        const int mb_height = std::uniform_int_distribution<int>(1, 3)(random);
        const PictureLevels levels = random_levels(q, mb_width, mb_height, random);
        SCOPED_TRACE(::testing::Message()
                     << "trial " << trial << ": " << mb_width << "x" << mb_height << " macroblocks, pqindex " << pqindex
                     << (half_qp ? " halfqp" : "") << (non_uniform ? " non-uniform" : "")
                     << (loop_filter ? " loop filter" : ""));

        const std::int64_t planned = coder.plan(q, levels, pool);
        // Writes what plan() settled, so plan() must come first. The planned size is in bits and
        // the frame is whole bytes: 17 bits take 3.
        const std::vector<std::uint8_t> frame = coder.write(trial, pool);
        EXPECT_EQ(static_cast<std::int64_t>(frame.size()), (planned + 7) / 8);
        const CodingStatistics& s = coder.statistics();
        for (int mode = 0; mode < 3; ++mode) {
            escapes[mode] += s.escapes[mode + 1];
        }
        ac_predicted += s.ac_predicted_macroblocks;
        // The tables chosen vary with the levels; marking them here lets the end of the test check
        // that each was used.
        luma_tables[s.tables.luma_ac] = chroma_tables[s.tables.chroma_ac] = dc_tables[s.tables.dc] = true;

        AlignedPicture reconstructed;
        reconstructed.allocate(levels.grid);
        std::vector<std::uint8_t> edges;
        i_picture_edges(levels.grid, edges);
        // Works from the levels, not from the written bytes, so the decoder's picture is checked
        // against an independent result. A null edge list turns the loop filter off.
        PictureReconstruction().run(q, levels, loop_filter ? &edges : nullptr, reconstructed, c_dsp, pool);
        Picture expected;
        expected.width = 16 * mb_width;
        expected.height = 16 * mb_height;
        crop(reconstructed.planes[0], expected.width, expected.height, expected.y);
        crop(reconstructed.planes[1], expected.width / 2, expected.height / 2, expected.u);
        crop(reconstructed.planes[2], expected.width / 2, expected.height / 2, expected.v);

        SequenceTools tools;
        // Must agree with the edge list given to the reconstruction, or the two pictures would
        // differ by the filtering alone.
        tools.loop_filter = loop_filter;
        const std::array<std::uint8_t, 4> header = sequence_header({30, 0}, tools);
        // A new decoder each trial, since the size and the sequence header change.
        Wmv3Decoder decoder(expected.width, expected.height, {header.begin(), header.end()});
        Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(frame, decoded, error)) << error;
        ASSERT_TRUE(same_picture(decoded, expected));
    }
    // The trials must have reached every path they exist for.
    for (int mode = 0; mode < 3; ++mode) {
        // Matching pictures alone would not show that a change to random_levels had stopped
        // reaching an escape mode or a table; these counts do.
        EXPECT_GT(escapes[mode], 0) << "escape mode " << mode + 1;
    }
    EXPECT_GT(ac_predicted, 0);
    for (int t = 0; t < 3; ++t) {
        EXPECT_TRUE(luma_tables[t] && chroma_tables[t]) << "AC table " << t;
    }
    EXPECT_TRUE(dc_tables[0] && dc_tables[1]);
}

}  // namespace
}  // namespace vc1::testing
