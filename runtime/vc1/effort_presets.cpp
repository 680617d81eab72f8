#include "effort_presets.h"

#include <array>
#include <cstddef>

namespace vc1 {
namespace {

constexpr SearchEffort fast_search = {.diamond_steps = 8, .bilinear_ranking = true};
constexpr SearchEffort near_search = {.diamond_steps = 32, .quarter_refinement = true};
constexpr SearchEffort far_search = {.coarse_hexagons = true, .diamond_steps = 32, .quarter_refinement = true};
constexpr SearchEffort far_search_cross_quarters = {
    .coarse_hexagons = true, .diamond_steps = 32, .quarter_refinement = true, .quarter_diagonals = false};
constexpr SearchEffort thorough_search = {
    .coarse_hexagons = true, .diamond_steps = 32, .square_step = true, .window_radius = 4, .quarter_refinement = true};

// Each level adds what gave the most compression for its time over a sharp test pattern and
// smooth panning content: the transforms gain most where they pay and cost little where they do
// not, 4MV costs most for what it gives. Effort 0 is for live capture.
//
// Below 4 an inter block whose residual SAD is under 12 quantiser steps is not transformed:
// measured over 30 pictures of ball576 and film528 at PQINDEX 3..18 (vc1_clip_bench), it
// saves 9 to 28 % of the instructions at a BD-rate between -0.4 and +0.4 %; 16 steps cost
// 1.2 to 1.4 %. Effort 3 gives the full cost to 8x8 and the two smaller transforms its residual
// favours most (with the zero blocks 19 to 21 % for 0.3 to 0.5 % on film528 and screen720;
// the first alone saves 10 % more but lost 4 points of BD-rate against wmv2 on screen720 in
// rd_bench), and leaves the diagonals out of the quarter-sample ring (10 to 11 % for 0.2 to
// 0.7 %). Skipping before the search at more
// than a quarter of the quantisation noise costs 5 to 14 % in BD-rate for 4 to 30 % of the time.
//
// The trellis gains 3.6 % in BD-rate at effort 4 (30 pictures of film528, ball576, screen720,
// street576 at PQINDEX 3..16: 0.2 to 6.2 % by clip) for 8 to 32 % more instructions. At efforts
// 0 to 3 it gained 2.9 to 3.2 % over 20 pictures for 9 to 18 % (at 3 even when it decided only
// the transform size the dead zone had chosen), the whole of the default effort's speed budget,
// and it moved the bits of short low-detail clips between their parts more than the rate
// control's tests allow: only effort 4 has it.
constexpr std::array<EffortPreset, highest_effort + 1> presets = {{
    {.search = fast_search, .half_sample_vectors = true, .zero_block_steps = 12},
    {.search = near_search, .zero_block_steps = 12},
    {.search = far_search, .zero_block_steps = 12},
    {.search = far_search_cross_quarters,
     .variable_transforms = true,
     .zero_block_steps = 12,
     .sub_transforms_tried = 2},
    {.search = thorough_search,
     .variable_transforms = true,
     .four_mv = true,
     .intra_everywhere = true,
     .trellis = true},
}};

}  // namespace

const EffortPreset& effort_preset(int effort) { return presets[static_cast<std::size_t>(effort)]; }

}  // namespace vc1
