// The memory of skipped macroblocks: a macroblock counts as unchanged only with the very
// source samples, prediction and quantiser it was remembered with, until it is forgotten.
#include <gtest/gtest.h>

#include <cstring>

#include "skipped_macroblocks.h"

namespace vc1 {
namespace {

// A picture of three by two macroblocks with known samples and predictions, and a memory with one
// entry per macroblock. The tests use macroblock (1, 1), which has neighbours to its left, right
// and above.
struct Fixture {
    static constexpr int mb_width = 3;
    static constexpr int mb_height = 2;
    AlignedPicture source;
    std::uint8_t prediction[6][64];
    PictureQuantizer q = make_picture_quantizer(4, false, false);
    SkippedMacroblocks skipped;

    Fixture() {
        BlockGrid grid;
        grid.mb_width = mb_width;
        grid.mb_height = mb_height;
        source.allocate(grid);
        for (AlignedPlane& plane : source.planes) {
            for (std::size_t i = 0; i < plane.samples.size(); ++i) {
                // The value wraps at 256. As 7 is odd, 256 successive samples all differ.
                plane.samples[i] = static_cast<std::uint8_t>(i * 7 + 3);
            }
        }
        for (int b = 0; b < 6; ++b) {
            for (int i = 0; i < 64; ++i) {
                // Blocks 0 to 3 run through 0 to 255 once; blocks 4 and 5 wrap round and hold the
                // values of blocks 0 and 1.
                prediction[b][i] = static_cast<std::uint8_t>(b * 64 + i);
            }
        }
        skipped.resize(mb_width * mb_height);
    }
};

// Remembers one macroblock, then varies a single argument at a time, so each refusal has one
// cause.
TEST(Vc1SkippedMacroblocks, UnchangedOnlyAfterASkipWithTheSameSamplesAndQuantiser) {
    Fixture f;
    EXPECT_FALSE(f.skipped.unchanged(f.source, 1, 1, Fixture::mb_width, f.prediction, f.q)) << "nothing kept yet";
    f.skipped.remember(f.source, 1, 1, Fixture::mb_width, f.prediction, f.q);
    EXPECT_TRUE(f.skipped.unchanged(f.source, 1, 1, Fixture::mb_width, f.prediction, f.q));
    EXPECT_FALSE(f.skipped.unchanged(f.source, 2, 1, Fixture::mb_width, f.prediction, f.q)) << "another macroblock";
    EXPECT_FALSE(
        f.skipped.unchanged(f.source, 1, 1, Fixture::mb_width, f.prediction, make_picture_quantizer(4, true, false)))
        << "the half step changes the quantiser";
    EXPECT_FALSE(
        f.skipped.unchanged(f.source, 1, 1, Fixture::mb_width, f.prediction, make_picture_quantizer(5, false, false)));
    // Flips the lowest bit of the very last prediction sample, from 127 to 126, so a comparison
    // that stopped short of the sixth block's end would fail here.
    f.prediction[5][63] ^= 1;
    EXPECT_FALSE(f.skipped.unchanged(f.source, 1, 1, Fixture::mb_width, f.prediction, f.q)) << "the prediction";
    // The same flip restores the sample. Without it the last check would be false because of the
    // prediction and would show nothing about forget.
    f.prediction[5][63] ^= 1;

    f.skipped.forget(1, 1, Fixture::mb_width);
    EXPECT_FALSE(f.skipped.unchanged(f.source, 1, 1, Fixture::mb_width, f.prediction, f.q)) << "forgotten since";
}

// One sample changed anywhere in the macroblock's six blocks, its corners and chroma
// included, makes it changed; one just outside does not.
TEST(Vc1SkippedMacroblocks, EverySourceSampleOfTheMacroblockCounts) {
    // Sample positions within a plane. Macroblock (1, 1) covers 16 to 31 both ways in plane 0 and
    // 8 to 15 in planes 1 and 2, so (15, 16) in plane 0 lies just left of it and (8, 7) in plane 2
    // just above.
    struct Case {
        int plane, x, y;
        bool inside;
    };
    const Case cases[] = {
        {0, 16, 16, true},  {0, 31, 31, true}, {0, 31, 16, true}, {0, 16, 31, true},  {1, 8, 8, true},
        {1, 15, 15, true},  {2, 8, 15, true},  {2, 15, 8, true},  {0, 15, 16, false}, {0, 32, 16, false},
        {0, 16, 15, false}, {1, 16, 8, false}, {2, 8, 7, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that one case's altered sample does not carry into the
        // next.
        Fixture f;
        f.skipped.remember(f.source, 1, 1, Fixture::mb_width, f.prediction, f.q);
        AlignedPlane& plane = f.source.planes[c.plane];
        // Flipping a bit changes the sample whatever its value, and happens after remember, so the
        // memory holds the earlier samples.
        plane.samples[static_cast<std::size_t>(c.y * plane.width + c.x)] ^= 0x10;
        EXPECT_EQ(f.skipped.unchanged(f.source, 1, 1, Fixture::mb_width, f.prediction, f.q), !c.inside)
            << "plane " << c.plane << " at " << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace vc1
