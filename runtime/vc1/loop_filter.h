// The in-loop deblocking filter: which block edges a picture filters, and the filter
// itself, in the decoder's order. It runs over the macroblock-aligned picture after
// reconstruction, whole or one macroblock row at a time behind it, and the result is both
// the output and the next reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/dsp.h"
#include "picture_planes.h"
#include "prediction.h"
#include "transform_type.h"

namespace vc1 {

// What the P-picture filter needs to know of one 8x8 block, indexed as BlockGrid.
struct FilterBlock {
    bool intra = false;
    TransformType transform = TransformType::t8x8;
    // The 4x4 quarters that carry coefficients: bit 3 top-left, 2 top-right, 1 bottom-left,
    // 0 bottom-right. 15 for intra blocks; 0 for uncoded inter blocks and skipped macroblocks.
    std::uint8_t coded_quarters = 0;
    // Quarter-sample units. Luma blocks: the block's own vector (the macroblock's in 1MV).
    // Chroma blocks: the macroblock's chroma vector before the half-sample rounding; 0 for
    // intra chroma.
    std::int16_t mv_x = 0;
    std::int16_t mv_y = 0;

    static FilterBlock intra_block() { return {true, TransformType::t8x8, 15, 0, 0}; }
    // An inter block; `coded_parts` as the bitstream signals them for the transform type:
    // 8x8: 1 if coded; 8x4: bit 1 top, bit 0 bottom half; 4x8: bit 1 left, bit 0 right half;
    // 4x4: the four quarters as above. 0 (uncoded, or skipped) for any type, which then counts
    // as 8x8 (an uncoded block has no inner edges). Inline: a macroblock makes six.
    static FilterBlock inter_block(int mv_x, int mv_y, TransformType transform, int coded_parts) {
        const bool first = (coded_parts & 2) != 0;
        const bool second = (coded_parts & 1) != 0;
        std::uint8_t quarters = 0;
        switch (coded_parts == 0 ? TransformType::t8x8 : transform) {
        case TransformType::t8x8:
            quarters = coded_parts != 0 ? 15 : 0;
            break;
        case TransformType::t8x4:
            quarters = static_cast<std::uint8_t>((first ? 12 : 0) | (second ? 3 : 0));
            break;
        case TransformType::t4x8:
            quarters = static_cast<std::uint8_t>((first ? 10 : 0) | (second ? 5 : 0));
            break;
        case TransformType::t4x4:
            quarters = static_cast<std::uint8_t>(coded_parts & 15);
            break;
        }
        return {false, coded_parts == 0 ? TransformType::t8x8 : transform, quarters, static_cast<std::int16_t>(mv_x),
                static_cast<std::int16_t>(mv_y)};
    }
};

// The 4-sample segments of a block's edges that the filter visits. Its bottom edge is
// shared with the block below, its right edge with the block to the right; the inner edges
// split the block between rows 3 and 4 (8x4, 4x4) or columns 3 and 4 (4x8, 4x4).
namespace edge {
inline constexpr std::uint8_t bottom_left = 1 << 0;   // columns 0-3
inline constexpr std::uint8_t bottom_right = 1 << 1;  // columns 4-7
inline constexpr std::uint8_t inner_row_left = 1 << 2;
inline constexpr std::uint8_t inner_row_right = 1 << 3;
inline constexpr std::uint8_t right_top = 1 << 4;     // rows 0-3
inline constexpr std::uint8_t right_bottom = 1 << 5;  // rows 4-7
inline constexpr std::uint8_t inner_column_top = 1 << 6;
inline constexpr std::uint8_t inner_column_bottom = 1 << 7;
}  // namespace edge

// Per block, indexed as BlockGrid, the segments to filter: in I pictures every block edge
// inside the macroblock-aligned picture.
void i_picture_edges(const BlockGrid& grid, std::vector<std::uint8_t>& edges);

// The P-picture rules: an edge with intra on either side or a change of vector is filtered
// whole; otherwise a segment only where a 4x4 quarter next to it carries coefficients.
// `blocks` is indexed as BlockGrid.
void p_picture_edges(const BlockGrid& grid, const std::vector<FilterBlock>& blocks, std::vector<std::uint8_t>& edges);
// The same for the blocks of macroblock row `mby` alone, into `edges` sized for the picture;
// reads the blocks of that row and the one below.
void p_picture_row_edges(const BlockGrid& grid, const std::vector<FilterBlock>& blocks, int mby,
                         std::vector<std::uint8_t>& edges);

// Filters the segments with the picture's PQUANT: first every edge across rows, macroblocks
// in raster order, blocks 0-5, each block's bottom edge before its inner one; then every
// edge across columns in the same order.
void apply_loop_filter(const BlockGrid& grid, const std::vector<std::uint8_t>& edges, int pquant,
                       AlignedPicture& picture, const LoopFilterKernels& kernels);

// The same for macroblock row `mby`: its edges across rows, then its edges across columns.
// Called for rows 0, 1, 2, ... in turn it gives the whole picture's result, for an edge
// across columns reads only its own row and the ones across rows of the row below do not
// reach up into this one. Row mby + 1 must hold its reconstruction, for the bottom edges
// reach into it.
void filter_macroblock_row(const BlockGrid& grid, const std::vector<std::uint8_t>& edges, int pquant,
                           AlignedPicture& picture, int mby, const LoopFilterKernels& kernels);

// One 4-sample segment. `first` is the sample just past the edge on its first line;
// `across` steps over the edge, `along` to the next line. The third line decides: only when
// it filters are the other three lines filtered, each by its own test.
void filter_segment(std::uint8_t* first, std::ptrdiff_t across, std::ptrdiff_t along, int pquant);
// The C forms of the dsp table's edge kernels: the segments of two 8-line block edges.
void filter_edges_across_rows(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant,
                              unsigned segments);
void filter_edges_across_columns(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant,
                                 unsigned segments);

}  // namespace vc1
