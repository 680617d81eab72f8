#include "loop_filter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace vc1 {
namespace {

// coded_quarters bits.
constexpr std::uint8_t top_left_quarter = 8;
constexpr std::uint8_t top_right_quarter = 4;
constexpr std::uint8_t bottom_left_quarter = 2;
constexpr std::uint8_t bottom_right_quarter = 1;
constexpr std::uint8_t top_quarters = top_left_quarter | top_right_quarter;
constexpr std::uint8_t bottom_quarters = bottom_left_quarter | bottom_right_quarter;
constexpr std::uint8_t left_quarters = top_left_quarter | bottom_left_quarter;
constexpr std::uint8_t right_quarters = top_right_quarter | bottom_right_quarter;

constexpr std::uint8_t whole_bottom = edge::bottom_left | edge::bottom_right;
constexpr std::uint8_t whole_right = edge::right_top | edge::right_bottom;

bool has(std::uint8_t bits, std::uint8_t mask) { return (bits & mask) != 0; }

unsigned segment_if(bool condition, std::uint8_t segment) { return condition ? segment : 0u; }

// The correction of one line across the edge, p the first sample past it and s the step
// across; 0 when the line is left alone. `filters` tells whether the line counts as
// filtered, which it does even when the correction rounds to 0. Worked out in full, without
// branches on the picture's samples: measured a little faster than stopping early.
[[gnu::always_inline]] inline int line_correction(const std::uint8_t* p, std::ptrdiff_t s, int pquant, bool& filters) {
    const int p1 = p[-4 * s], p2 = p[-3 * s], p3 = p[-2 * s], p4 = p[-s];
    const int p5 = p[0], p6 = p[s], p7 = p[2 * s], p8 = p[3 * s];
    const int a0 = (2 * (p3 - p6) - 5 * (p4 - p5) + 4) >> 3;
    const int a1 = (2 * (p1 - p4) - 5 * (p2 - p3) + 4) >> 3;
    const int a2 = (2 * (p5 - p8) - 5 * (p6 - p7) + 4) >> 3;
    const int a0_size = std::abs(a0);
    const int a3 = std::min(std::abs(a1), std::abs(a2));
    const int limit = (p4 - p5) / 2;
    // Division toward zero, as the decoder does it.
    const int d = 5 * ((a0 >= 0 ? a3 : -a3) - a0) / 8;
    const int limited = limit > 0 ? std::clamp(d, 0, limit) : std::clamp(d, limit, 0);
    filters = a0_size < pquant && a3 < a0_size && limit != 0;
    return filters ? limited : 0;
}

[[gnu::always_inline]] inline void correct_line(std::uint8_t* p, std::ptrdiff_t s, int d) {
    p[-s] = static_cast<std::uint8_t>(p[-s] - d);
    p[0] = static_cast<std::uint8_t>(p[0] + d);
}

// The blocks below and to the right on the same plane, or -1 at the picture's bottom or
// right border.
int block_below(const BlockGrid& grid, int mbx, int mby, int block) {
    if (block == 0 || block == 1) {
        return grid.index(mbx, mby, block + 2);
    }
    if (mby + 1 >= grid.mb_height) {
        return -1;
    }
    return grid.index(mbx, mby + 1, block >= 4 ? block : block - 2);
}

int block_right(const BlockGrid& grid, int mbx, int mby, int block) {
    if (block == 0 || block == 2) {
        return grid.index(mbx, mby, block + 1);
    }
    if (mbx + 1 >= grid.mb_width) {
        return -1;
    }
    return grid.index(mbx + 1, mby, block >= 4 ? block : block - 1);
}

bool edge_filtered_whole(const FilterBlock& a, const FilterBlock& b) {
    return a.intra || b.intra || a.mv_x != b.mv_x || a.mv_y != b.mv_y;
}

// An inter block without coefficients beside one of the same vector: nothing to filter between
// them (most of still or panning content).
bool quiet_pair(const FilterBlock& a, const FilterBlock* b) {
    return b == nullptr || (!b->intra && b->coded_quarters == 0 && a.mv_x == b->mv_x && a.mv_y == b->mv_y);
}

[[gnu::always_inline]] inline std::uint8_t p_block_edges(const FilterBlock& block, const FilterBlock* below,
                                                         const FilterBlock* right) {
    const std::uint8_t q = block.coded_quarters;
    if (!block.intra && q == 0 && quiet_pair(block, below) && quiet_pair(block, right)) {
        return 0;
    }
    unsigned edges = 0;
    if (below != nullptr) {
        if (edge_filtered_whole(block, *below)) {
            edges |= whole_bottom;
        } else {
            // A segment is filtered when a quarter touching it carries coefficients.
            const std::uint8_t lower = below->coded_quarters;
            edges |= segment_if(has(q, bottom_left_quarter) || has(lower, top_left_quarter), edge::bottom_left);
            edges |= segment_if(has(q, bottom_right_quarter) || has(lower, top_right_quarter), edge::bottom_right);
        }
    }
    if (right != nullptr) {
        if (edge_filtered_whole(block, *right)) {
            edges |= whole_right;
        } else {
            const std::uint8_t next = right->coded_quarters;
            edges |= segment_if(has(q, top_right_quarter) || has(next, top_left_quarter), edge::right_top);
            edges |= segment_if(has(q, bottom_right_quarter) || has(next, bottom_left_quarter), edge::right_bottom);
        }
    }
    if (block.transform == TransformType::t8x4 || block.transform == TransformType::t4x4) {
        edges |= segment_if(has(q, left_quarters), edge::inner_row_left);
        edges |= segment_if(has(q, right_quarters), edge::inner_row_right);
    }
    if (block.transform == TransformType::t4x8 || block.transform == TransformType::t4x4) {
        edges |= segment_if(has(q, top_quarters), edge::inner_column_top);
        edges |= segment_if(has(q, bottom_quarters), edge::inner_column_bottom);
    }
    return static_cast<std::uint8_t>(edges);
}

// A block edge's two segments, side by side in a block's segment bits from `shift` on, and
// the offset of the first sample past the edge from the block's corner.
struct BlockEdge {
    int shift;
    int dx;
    int dy;
};
static_assert(edge::bottom_right == edge::bottom_left << 1 && edge::inner_row_right == edge::inner_row_left << 1 &&
              edge::right_bottom == edge::right_top << 1 && edge::inner_column_bottom == edge::inner_column_top << 1);

// Each pass in the decoder's order within a block; the two segments of one edge touch
// different samples, so filtering them together keeps that order.
constexpr BlockEdge row_edges[] = {
    {std::countr_zero(edge::bottom_left), 0, 8},
    {std::countr_zero(edge::inner_row_left), 0, 4},
};
constexpr BlockEdge column_edges[] = {
    {std::countr_zero(edge::right_top), 8, 0},
    {std::countr_zero(edge::inner_column_top), 4, 0},
};

// The two segments of `edge` in a block's segment bits, as an edge kernel's `segments`.
unsigned wanted_segments(std::uint8_t bits, const BlockEdge& edge) { return (unsigned{bits} >> edge.shift) & 3u; }

void filter_pass(const BlockGrid& grid, const std::vector<std::uint8_t>& edges, int pquant, AlignedPicture& picture,
                 const BlockEdge (&block_edges)[2], LoopFilterKernels::Edges kernel, bool across_rows, int first_row,
                 int end_row) {
    // Corners stepped along the row: finding each block's place in its plane took a visible
    // share of the filter.
    const std::ptrdiff_t luma_stride = picture.planes[0].width;
    const std::ptrdiff_t chroma_stride = picture.planes[1].width;
    // Blocks two at a time, each one's edges in order: the luma blocks in line with the edges,
    // side by side (0 with 1, 2 with 3) across rows and one above the other (0 with 2, 1 with
    // 3) across columns, and the two chroma blocks. The edges of two such blocks touch
    // different samples.
    const int second = across_rows ? 1 : 2;
    const int luma_firsts[2] = {0, across_rows ? 2 : 1};
    unsigned pass_bits = 0;
    for (const BlockEdge& e : block_edges) {
        pass_bits |= 3u << e.shift;
    }
    for (int mby = first_row; mby < end_row; ++mby) {
        const std::uint8_t* segments = edges.data() + grid.index(0, mby, 0);
        std::uint8_t* luma = picture.planes[0].samples.data() + 16 * mby * luma_stride;
        std::uint8_t* chroma[2] = {picture.planes[1].samples.data() + 8 * mby * chroma_stride,
                                   picture.planes[2].samples.data() + 8 * mby * chroma_stride};
        const auto filter = [&](std::uint8_t bits_a, std::uint8_t bits_b, std::uint8_t* a, std::uint8_t* b,
                                std::ptrdiff_t stride) {
            if (((bits_a | bits_b) & pass_bits) == 0) {
                return;
            }
            for (const BlockEdge& e : block_edges) {
                const unsigned wanted = wanted_segments(bits_a, e) | wanted_segments(bits_b, e) << 2;
                if (wanted != 0) {
                    const std::ptrdiff_t offset = e.dy * stride + e.dx;
                    kernel(a + offset, b + offset, stride, pquant, wanted);
                }
            }
        };
        for (int mbx = 0; mbx < grid.mb_width;
             ++mbx, segments += blocks_per_macroblock, luma += 16, chroma[0] += 8, chroma[1] += 8) {
            // Still or panning content leaves most macroblocks with nothing to filter.
            const unsigned any = segments[0] | segments[1] | segments[2] | segments[3] | segments[4] | segments[5];
            if ((any & pass_bits) == 0) {
                continue;
            }
            for (const int b : luma_firsts) {
                const int c = b + second;
                filter(segments[b], segments[c], luma + 8 * (b & 1) + 8 * (b >> 1) * luma_stride,
                       luma + 8 * (c & 1) + 8 * (c >> 1) * luma_stride, luma_stride);
            }
            filter(segments[4], segments[5], chroma[0], chroma[1], chroma_stride);
        }
    }
}

}  // namespace

void i_picture_edges(const BlockGrid& grid, std::vector<std::uint8_t>& edges) {
    edges.assign(
        static_cast<std::size_t>(grid.mb_width) * static_cast<std::size_t>(grid.mb_height) * blocks_per_macroblock, 0);
    for (int mby = 0; mby < grid.mb_height; ++mby) {
        for (int mbx = 0; mbx < grid.mb_width; ++mbx) {
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                std::uint8_t& e = edges[static_cast<std::size_t>(grid.index(mbx, mby, b))];
                e = static_cast<std::uint8_t>((block_below(grid, mbx, mby, b) >= 0 ? whole_bottom : 0) |
                                              (block_right(grid, mbx, mby, b) >= 0 ? whole_right : 0));
            }
        }
    }
}

void p_picture_edges(const BlockGrid& grid, const std::vector<FilterBlock>& blocks, std::vector<std::uint8_t>& edges) {
    edges.assign(blocks.size(), 0);
    for (int mby = 0; mby < grid.mb_height; ++mby) {
        p_picture_row_edges(grid, blocks, mby, edges);
    }
}

void p_picture_row_edges(const BlockGrid& grid, const std::vector<FilterBlock>& blocks, int mby,
                         std::vector<std::uint8_t>& edges) {
    // Each block's neighbours below and to the right written out: looking them up per block
    // took a visible share of a fast picture.
    const std::ptrdiff_t row_blocks = static_cast<std::ptrdiff_t>(grid.mb_width) * blocks_per_macroblock;
    const bool last_row = mby + 1 >= grid.mb_height;
    const std::ptrdiff_t first = grid.index(0, mby, 0);
    const FilterBlock* own = blocks.data() + first;
    std::uint8_t* out = edges.data() + first;
    for (int mbx = 0; mbx < grid.mb_width; ++mbx, own += blocks_per_macroblock, out += blocks_per_macroblock) {
        const FilterBlock* below = last_row ? nullptr : own + row_blocks;
        const FilterBlock* right = mbx + 1 >= grid.mb_width ? nullptr : own + blocks_per_macroblock;
        const auto at = [](const FilterBlock* m, int b) { return m == nullptr ? nullptr : m + b; };
        out[0] = p_block_edges(own[0], own + 2, own + 1);
        out[1] = p_block_edges(own[1], own + 3, at(right, 0));
        out[2] = p_block_edges(own[2], at(below, 0), own + 3);
        out[3] = p_block_edges(own[3], at(below, 1), at(right, 2));
        out[4] = p_block_edges(own[4], at(below, 4), at(right, 4));
        out[5] = p_block_edges(own[5], at(below, 5), at(right, 5));
    }
}

void apply_loop_filter(const BlockGrid& grid, const std::vector<std::uint8_t>& edges, int pquant,
                       AlignedPicture& picture, const LoopFilterKernels& kernels) {
    filter_pass(grid, edges, pquant, picture, row_edges, kernels.across_rows, true, 0, grid.mb_height);
    filter_pass(grid, edges, pquant, picture, column_edges, kernels.across_columns, false, 0, grid.mb_height);
}

void filter_macroblock_row(const BlockGrid& grid, const std::vector<std::uint8_t>& edges, int pquant,
                           AlignedPicture& picture, int mby, const LoopFilterKernels& kernels) {
    filter_pass(grid, edges, pquant, picture, row_edges, kernels.across_rows, true, mby, mby + 1);
    filter_pass(grid, edges, pquant, picture, column_edges, kernels.across_columns, false, mby, mby + 1);
}

void filter_segment(std::uint8_t* first, std::ptrdiff_t across, std::ptrdiff_t along, int pquant) {
    bool filters = false;
    std::uint8_t* deciding = first + 2 * along;
    const int d = line_correction(deciding, across, pquant, filters);
    if (!filters) {
        return;
    }
    correct_line(deciding, across, d);
    for (const int line : {0, 1, 3}) {
        std::uint8_t* p = first + line * along;
        correct_line(p, across, line_correction(p, across, pquant, filters));
    }
}

namespace {

void filter_edge_across_rows(std::uint8_t* first, std::ptrdiff_t stride, int pquant, unsigned segments) {
    for (int s = 0; s < 2; ++s) {
        if ((segments >> s & 1) != 0) {
            filter_segment(first + 4 * s, stride, 1, pquant);
        }
    }
}

void filter_edge_across_columns(std::uint8_t* first, std::ptrdiff_t stride, int pquant, unsigned segments) {
    for (int s = 0; s < 2; ++s) {
        if ((segments >> s & 1) != 0) {
            filter_segment(first + 4 * s * stride, 1, stride, pquant);
        }
    }
}

}  // namespace

void filter_edges_across_rows(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant,
                              unsigned segments) {
    filter_edge_across_rows(first, stride, pquant, segments & 3);
    filter_edge_across_rows(second, stride, pquant, segments >> 2);
}

void filter_edges_across_columns(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant,
                                 unsigned segments) {
    filter_edge_across_columns(first, stride, pquant, segments & 3);
    filter_edge_across_columns(second, stride, pquant, segments >> 2);
}

}  // namespace vc1
