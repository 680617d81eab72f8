// The loop filter's parts that libavcodec cannot check yet: the edge filter on worked lines,
// and the P-picture edge rules on hand-made block descriptions (intra blocks, vectors,
// coded quarters of each transform size, skipped macroblocks, the picture border).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "loop_filter.h"

namespace vc1::testing {
namespace {

using Line = std::array<std::uint8_t, 8>;  // P1..P8, the edge between P4 and P5

// A rise of 4 levels at the edge. Filtering at quantiser 8 moves only the two samples beside the
// edge, each by one level towards the other: 100 becomes 101 and 104 becomes 103.
constexpr Line step4 = {100, 100, 100, 100, 104, 104, 104, 104};
constexpr Line step4_filtered = {100, 100, 100, 101, 103, 104, 104, 104};
// This line passes the filter's test, but its correction rounds to zero, so input and output are
// equal. That sets it apart from flat, which fails the test. The difference shows only through the
// other lines when one of them stands third.
constexpr Line step2 = {100, 100, 100, 100, 102, 102, 102, 102};  // filters, by 0
constexpr Line flat = {100, 100, 100, 100, 100, 100, 100, 100};
constexpr Line cliff = {100, 100, 100, 100, 200, 200, 200, 200};
// The same step at the edge as step4, with a spike of 20 on each side, at P2 and P7. Since step4
// is filtered at quantiser 8 and this is not, only the texture can account for the result.
constexpr Line textured = {100, 120, 100, 100, 104, 104, 124, 104};
// The falling counterpart of the rising steps, which exercises the opposite sign in the rounding
// and clipping: 108 drops to 107 and 100 climbs to 101.
constexpr Line step_down = {108, 108, 108, 108, 100, 100, 100, 100};
constexpr Line step_down_filtered = {108, 108, 108, 107, 101, 100, 100, 100};

// One segment of four lines, before and after filtering. The third line, index 2, decides whether
// the other three are considered, so the order of the lines matters.
struct SegmentCase {
    const char* name;
    int pquant;
    std::array<Line, 4> in;
    std::array<Line, 4> out;
};

// Neighbouring cases differ in one respect, so that a failure points at one rule. The step4 lines
// are smoothed at quantiser 8 but kept at 2: the standard's measure of this edge is 2, not its
// height of 4, and it must be below the quantiser. The cliff stays even at 31, the largest
// quantiser.
const SegmentCase segment_cases[] = {
    {"small step smoothed",
     8,
     {step4, step4, step4, step4},
     {step4_filtered, step4_filtered, step4_filtered, step4_filtered}},
    {"downward step smoothed",
     8,
     {step_down, step_down, step_down, step_down},
     {step_down_filtered, step_down_filtered, step_down_filtered, step_down_filtered}},
    {"step as large as the quantiser kept", 2, {step4, step4, step4, step4}, {step4, step4, step4, step4}},
    {"real edge kept", 31, {cliff, cliff, cliff, cliff}, {cliff, cliff, cliff, cliff}},
    {"texture on both sides kept",
     8,
     {textured, textured, textured, textured},
     {textured, textured, textured, textured}},
    {"flat third line keeps the segment", 8, {step4, step4, flat, step4}, {step4, step4, flat, step4}},
    {"third line filtering by zero opens the segment",
     8,
     {step4, step4, step2, step4},
     {step4_filtered, step4_filtered, step2, step4_filtered}},
    {"opened lines decide each for itself",
     8,
     {textured, step4, step4, flat},
     {textured, step4_filtered, step4_filtered, flat}},
};

// Each case runs in both orientations with the same expected samples, so the filter may depend on
// the direction of the edge only through the two strides it is given.
TEST(Vc1LoopFilter, EdgeSegmentAcrossColumnsAndRows) {
    for (const SegmentCase& c : segment_cases) {
        for (const bool across_rows : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (across_rows ? ", edge across rows" : ", edge across columns"));
            // An 8x8 buffer with line i at row i (edge across columns) or column i (across rows).
            std::array<std::uint8_t, 64> samples{};
            const auto at = [&](int line, int k) -> std::uint8_t& {
                return samples[static_cast<std::size_t>(across_rows ? 8 * k + line : 8 * line + k)];
            };
            for (int line = 0; line < 4; ++line) {
                for (int k = 0; k < 8; ++k) {
                    at(line, k) = c.in[static_cast<std::size_t>(line)][static_cast<std::size_t>(k)];
                }
            }
            // The first stride leads from P4 to P5 over the edge, the second from one line of the
            // segment to the next. Turning the edge swaps them.
            const std::ptrdiff_t across = across_rows ? 8 : 1;
            const std::ptrdiff_t along = across_rows ? 1 : 8;
            // The pointer is to P5 of the first line, so P1 to P4 lie at negative multiples of the
            // first stride. The samples are changed in place.
            filter_segment(&at(0, 4), across, along, c.pquant);
            for (int line = 0; line < 4; ++line) {
                Line result{};
                for (int k = 0; k < 8; ++k) {
                    result[static_cast<std::size_t>(k)] = at(line, k);
                }
                EXPECT_EQ(result, c.out[static_cast<std::size_t>(line)]) << "line " << line;
            }
        }
    }
}

TEST(Vc1LoopFilter, CodedPartsOfEachTransformSize) {
    struct Row {
        TransformType transform;
        int coded_parts;
        int quarters;
    };
    // In both masks the highest bit is the first part. Quarters run top left (8), top right (4),
    // bottom left (2), bottom right (1), so a top half is 8 + 4 = 0b1100 and a left half 8 + 2 =
    // 0b1010.
    const Row rows[] = {
        {TransformType::t8x8, 1, 0b1111},      {TransformType::t8x8, 0, 0},
        {TransformType::t8x4, 0b10, 0b1100},                                         // top half
        {TransformType::t8x4, 0b01, 0b0011},                                         // bottom half
        {TransformType::t8x4, 0b11, 0b1111},   {TransformType::t4x8, 0b10, 0b1010},  // left half
        {TransformType::t4x8, 0b01, 0b0101},                                         // right half
        {TransformType::t4x4, 0b1001, 0b1001}, {TransformType::t4x4, 0, 0},
    };
    for (const Row& row : rows) {
        // The vector is not zero, yet the expected quarters follow from the transform and its
        // coded parts alone.
        const FilterBlock block = FilterBlock::inter_block(3, -5, row.transform, row.coded_parts);
        EXPECT_EQ(block.coded_quarters, row.quarters)
            << "transform " << static_cast<int>(row.transform) << ", parts " << row.coded_parts;
        EXPECT_FALSE(block.intra);
    }
    // An intra block counts as coded throughout, like an 8x8 block with coefficients.
    EXPECT_EQ(FilterBlock::intra_block().coded_quarters, 15);
}

// A 2x2-macroblock P picture: every block skipped with vector (0, 0) unless a case says
// otherwise.
constexpr BlockGrid grid{2, 2};

// A block holds the flags of its inner edges and of its bottom and right borders. Its top and left
// borders are listed with the neighbour above or to the left, which is why changing one block
// often gives three entries.
struct BlockEdges {
    int mbx;
    int mby;
    int block;
    unsigned edges;
};

// The function edits a picture that starts out skipped. It is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct RuleCase {
    const char* name;
    void (*describe)(std::vector<FilterBlock>& blocks);
    std::vector<BlockEdges> expected;  // every other block filters nothing
};

FilterBlock& at(std::vector<FilterBlock>& blocks, int mbx, int mby, int block) {
    return blocks[static_cast<std::size_t>(grid.index(mbx, mby, block))];
}

// Each border is flagged in two halves, because a coded quarter opens only the half it touches,
// while an intra block or a differing vector opens both.
constexpr unsigned whole_bottom = edge::bottom_left | edge::bottom_right;
constexpr unsigned whole_right = edge::right_top | edge::right_bottom;

// Read each expected list as the changed block's own flags followed by those its neighbours hold
// for it. With the top half of block 3 coded, for example, the border with block 1 above filters
// whole, the one with block 2 only in its top half, and the bottom border not at all.
const RuleCase rule_cases[] = {
    {"skipped macroblocks with one vector", [](std::vector<FilterBlock>&) {}, {}},
    {"one luma vector differs",
     [](std::vector<FilterBlock>& b) { at(b, 1, 1, 0) = FilterBlock::inter_block(4, 0, TransformType::t8x8, 0); },
     {{1, 1, 0, whole_bottom | whole_right}, {1, 0, 2, whole_bottom}, {0, 1, 1, whole_right}}},
    {"vectors differing only vertically",
     [](std::vector<FilterBlock>& b) { at(b, 0, 0, 2) = FilterBlock::inter_block(0, -2, TransformType::t8x8, 0); },
     {{0, 0, 2, whole_bottom | whole_right}, {0, 0, 0, whole_bottom}}},
    {"an intra block among skipped ones",
     [](std::vector<FilterBlock>& b) { at(b, 0, 0, 3) = FilterBlock::intra_block(); },
     {{0, 0, 3, whole_bottom | whole_right}, {0, 0, 1, whole_bottom}, {0, 0, 2, whole_right}}},
    {"chroma vectors alone differ",
     [](std::vector<FilterBlock>& b) {
         // Luma keeps its zero vectors, so no luma edge may open: each plane is judged by its own
         // vectors. This macroblock is in the picture's corner, so the flags land on the chroma
         // blocks above and to the left.
         at(b, 1, 1, 4) = FilterBlock::inter_block(2, 2, TransformType::t8x8, 0);
         at(b, 1, 1, 5) = FilterBlock::inter_block(2, 2, TransformType::t8x8, 0);
     },
     {{1, 0, 4, whole_bottom}, {1, 0, 5, whole_bottom}, {0, 1, 4, whole_right}, {0, 1, 5, whole_right}}},
    {"intra chroma",
     [](std::vector<FilterBlock>& b) { at(b, 0, 0, 5) = FilterBlock::intra_block(); },
     {{0, 0, 5, whole_bottom | whole_right}}},
    {"a coded 8x8 block",
     [](std::vector<FilterBlock>& b) { at(b, 0, 0, 0) = FilterBlock::inter_block(0, 0, TransformType::t8x8, 1); },
     {{0, 0, 0, whole_bottom | whole_right}}},
    {"an 8x4 block with its top half coded",
     [](std::vector<FilterBlock>& b) { at(b, 0, 0, 3) = FilterBlock::inter_block(0, 0, TransformType::t8x4, 0b10); },
     {{0, 0, 3, edge::inner_row_left | edge::inner_row_right | edge::right_top},
      {0, 0, 1, whole_bottom},
      {0, 0, 2, edge::right_top}}},
    {"a 4x8 block with its right half coded",
     [](std::vector<FilterBlock>& b) { at(b, 0, 0, 3) = FilterBlock::inter_block(0, 0, TransformType::t4x8, 0b01); },
     {{0, 0, 3, edge::bottom_right | edge::inner_column_top | edge::inner_column_bottom | whole_right},
      {0, 0, 1, edge::bottom_right}}},
    {"a 4x4 block with its top-left quarter coded",
     [](std::vector<FilterBlock>& b) { at(b, 0, 0, 3) = FilterBlock::inter_block(0, 0, TransformType::t4x4, 0b1000); },
     {{0, 0, 3, edge::inner_row_left | edge::inner_column_top},
      {0, 0, 1, edge::bottom_left},
      {0, 0, 2, edge::right_top}}},
    {"a 4x4 block with its bottom-right quarter coded, next to another vector",
     [](std::vector<FilterBlock>& b) {
         // Two rules meet here. The right border opens whole because the vectors differ, while the
         // bottom border opens only in the half under the coded quarter.
         at(b, 0, 0, 0) = FilterBlock::inter_block(0, 0, TransformType::t4x4, 0b0001);
         at(b, 0, 0, 1) = FilterBlock::inter_block(8, 8, TransformType::t8x8, 0);
     },
     {{0, 0, 0, edge::bottom_right | edge::inner_row_right | edge::inner_column_bottom | whole_right},
      {0, 0, 1, whole_bottom | whole_right}}},
    {"coded quarters on both sides of an edge",
     [](std::vector<FilterBlock>& b) {
         // This quarter opens the left half of the border between the two blocks, and the
         // top-right quarter of the block below opens the right half. Together they make the whole
         // bottom expected of block 2.
         at(b, 0, 0, 2) = FilterBlock::inter_block(0, 0, TransformType::t4x4, 0b0010);  // bottom-left
         at(b, 0, 1, 0) = FilterBlock::inter_block(0, 0, TransformType::t4x4, 0b0100);  // top-right
     },
     {{0, 0, 2, whole_bottom | edge::inner_row_left | edge::inner_column_bottom},
      {0, 1, 0, edge::inner_row_right | edge::inner_column_top | edge::right_top}}},
    {"the picture's bottom-right corner has no edges of its own",
     [](std::vector<FilterBlock>& b) {
         // Block 3 touches the picture border below and to the right, so only blocks 1 and 2 of
         // its macroblock carry flags for it. A chroma block spans its macroblock, so its
         // neighbours lie in other macroblocks.
         at(b, 1, 1, 3) = FilterBlock::intra_block();
         at(b, 1, 1, 4) = FilterBlock::intra_block();
     },
     {{1, 1, 1, whole_bottom}, {1, 1, 2, whole_right}, {1, 0, 4, whole_bottom}, {0, 1, 4, whole_right}}},
};

// Undoes grid.index for failure messages: macroblocks in raster order, six blocks in each. Index
// 20 is macroblock 3, hence (1, 1), block 2.
std::string block_name(int index) {
    const int mb = index / blocks_per_macroblock;
    return "macroblock (" + std::to_string(mb % grid.mb_width) + ", " + std::to_string(mb / grid.mb_width) +
           ") block " + std::to_string(index % blocks_per_macroblock);
}

TEST(Vc1LoopFilter, PPictureEdgeRules) {
    const std::size_t count = static_cast<std::size_t>(grid.mb_width * grid.mb_height * blocks_per_macroblock);
    for (const RuleCase& c : rule_cases) {
        SCOPED_TRACE(c.name);
        std::vector<FilterBlock> blocks(count, FilterBlock::inter_block(0, 0, TransformType::t8x8, 0));
        c.describe(blocks);
        // Starting from zero makes blocks that a case does not list count as expecting no edges,
        // so an extra edge fails the test as surely as a missing one.
        std::vector<std::uint8_t> expected(count, 0);
        for (const BlockEdges& e : c.expected) {
            expected[static_cast<std::size_t>(grid.index(e.mbx, e.mby, e.block))] = static_cast<std::uint8_t>(e.edges);
        }
        std::vector<std::uint8_t> edges;
        p_picture_edges(grid, blocks, edges);
        // Stops the test on a wrong size, since the loop below indexes the result up to count.
        ASSERT_EQ(edges.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            // Widened to int so that a failure prints flag values rather than characters.
            EXPECT_EQ(int{edges[i]}, int{expected[i]}) << block_name(static_cast<int>(i));
        }
    }
}

// With every block intra the P rules pick what an I picture filters: every block edge.
TEST(Vc1LoopFilter, AllIntraPPictureFiltersLikeAnIPicture) {
    // The grids cover a macroblock without neighbours, one with neighbours both ways, and a single
    // column, where no border between macroblocks runs vertically.
    for (const BlockGrid g : {BlockGrid{1, 1}, BlockGrid{3, 2}, BlockGrid{1, 4}}) {
        std::vector<FilterBlock> blocks(static_cast<std::size_t>(g.mb_width * g.mb_height * blocks_per_macroblock),
                                        FilterBlock::intra_block());
        std::vector<std::uint8_t> p_edges, i_edges;
        p_picture_edges(g, blocks, p_edges);
        i_picture_edges(g, i_edges);
        EXPECT_EQ(p_edges, i_edges) << g.mb_width << "x" << g.mb_height << " macroblocks";
    }
    // One macroblock: luma blocks meet inside it, chroma blocks have no edge at all.
    std::vector<std::uint8_t> edges;
    i_picture_edges(BlockGrid{1, 1}, edges);
    // Block 0 has neighbours to the right and below, block 1 only below, block 2 only to the
    // right, and block 3 none.
    EXPECT_EQ(edges, (std::vector<std::uint8_t>{whole_bottom | whole_right, whole_bottom, whole_right, 0, 0, 0}));
}

// The encoder filters each macroblock row behind its coding; rows in turn must give what the
// whole-picture order gives, on gentle noise where most segments filter.
TEST(Vc1LoopFilter, RowByRowEqualsWholePicture) {
    // The fixed seed repeats the same samples and edges on every run.
    std::mt19937 random(7);
    for (const BlockGrid g : {BlockGrid{1, 1}, BlockGrid{3, 4}, BlockGrid{5, 2}}) {
        for (const int pquant : {2, 9, 31}) {
            AlignedPicture picture;
            picture.allocate(g);
            for (AlignedPlane& plane : picture.planes) {
                for (std::uint8_t& v : plane.samples) {
                    // Values run from 100 to 111, so neighbouring samples differ by 11 at most.
                    v = static_cast<std::uint8_t>(100 + random() % 12);
                }
            }
            std::vector<std::uint8_t> borders;
            // Gives the borders that exist in this grid, used below as a mask. It flags no inner
            // edges, so those are added separately.
            i_picture_edges(g, borders);
            constexpr unsigned inner =
                edge::inner_row_left | edge::inner_row_right | edge::inner_column_top | edge::inner_column_bottom;
            std::vector<std::uint8_t> edges(borders.size());
            for (std::size_t i = 0; i < edges.size(); ++i) {
                // Picks each permitted flag at random. The mask keeps flags off the picture's own
                // border, where there is no block on the other side to filter with.
                edges[i] = static_cast<std::uint8_t>(random() & (borders[i] | inner));
            }
            // The copy must be taken before the next call, which filters the picture in place.
            AlignedPicture by_rows = picture;
            apply_loop_filter(g, edges, pquant, picture, c_dsp.loop_filter);
            for (int mby = 0; mby < g.mb_height; ++mby) {
                // Rows go from top to bottom, because neighbouring rows share samples near their
                // common border and the result depends on the order of filtering.
                filter_macroblock_row(g, edges, pquant, by_rows, mby, c_dsp.loop_filter);
            }
            for (int p = 0; p < 3; ++p) {
                // Compares the complete sample buffers, so a write outside the expected area in
                // only one of the two orders also shows.
                EXPECT_EQ(by_rows.planes[p].samples, picture.planes[p].samples)
                    << g.mb_width << "x" << g.mb_height << " macroblocks, PQUANT " << pquant << ", plane " << p;
            }
        }
    }
}

}  // namespace
}  // namespace vc1::testing
