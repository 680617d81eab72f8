#include "effort_presets.h"

#include <array>
#include <cstddef>

namespace vc1 {
namespace {

// Effort 0: in bilinear pictures the whole half-sample ring; in bicubic ones each ring's cross
// and one corner.
constexpr SearchEffort fast_search = {.diamond_steps = 8};
constexpr SearchEffort fast_quarter_search = {.diamond_steps = 8,
                                              .half_ring = RingPoints::cross_and_corner,
                                              .quarter_refinement = true,
                                              .quarter_ring = RingPoints::cross_and_corner};
constexpr SearchEffort near_search = {.diamond_steps = 32, .quarter_refinement = true};
constexpr SearchEffort far_search = {.coarse_hexagons = true, .diamond_steps = 32, .quarter_refinement = true};
constexpr SearchEffort far_search_cross_quarters = {
    .coarse_hexagons = true, .diamond_steps = 32, .quarter_refinement = true, .quarter_ring = RingPoints::cross};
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
// 0.7 %). Where its 8x8 transform does not pay it tries the smaller ones only on a residual
// whose unevenness is at least a quarter of its SAD (120 frames, rd_bench against wmv2: street576
// +0.3 points, ball576 +0.3, screen720 -6.8, and 15 % fewer instructions on street576); never
// there: 16 % fewer, but -1 dB on screen720 at 250 kbit/s and +1.1 points on street576; half
// the SAD: +0.8 points on ball576. Effort 3 tries intra where the one-vector candidate's SAD is
// above half the macroblock's activity, not the whole: 120 pictures at four rates (rd_bench)
// -4.1 % BD-rate on ball576, -0.4 % film528 and phone1080 (46 pictures), -0.3 % street576,
// -0.7 % screen720, for +1.2 % instructions on screen720 at 1000 kbit/s, +2.4 % film528 at 1000,
// +6 % street576 at 500, +9 to +13 % ball576 at 250 and 1000, +12 % phone1080 at 2000; a quarter
// of it: at fixed quantisers (PQINDEX 1..8, 60 pictures) -7.1 % on ball576 against -5.8 %, -2.3 %
// on phone1080 against -1.5 %, for +23 % instructions on ball576 and +11 % on screen720.
// Leaving AC prediction untried there saves 5 % on ball576 for +0.8 %. Skipping before the search
// at more than a quarter of the quantisation noise costs 5 to 14 % in BD-rate for 4 to 30 % of the time.
// Above PQUANT 4, skipping before the search within a quarter of the noise of a step of 8 times
// the step, not of the step squared, would give effort 3 -2.6 % BD-rate on film528, -3.5 % on
// ball576 and 0.0 on street576 (120 pictures at PQINDEX 3, 5, 8, 13, vc1_clip_bench), the gain at
// the coarse steps, for +0.1 % instructions on ball576 at 1000 kbit/s, +3.9 % on street576 at 500
// and +24 % on film528 at 250: more than the default effort's speed can spare. Up to PQUANT 3:
// -2.7 % and -3.8 %, +7 % on street576 at 500; without the cap, a share of 2 sixteenths: -3.0 %
// and -4.1 %, +8 % on film528 at 1000. A lighter search for the macroblocks the cap keeps from
// skipping saves little: most of their cost is their coding. Effort 4 caps above PQUANT 2:
// -2.7 % on film528, -3.1 % on ball576 (4: -2.4 and -2.3 %).
// Skipping what was skipped with the same source, prediction and quantiser (efforts 0 to 3; 4
// weighs everything again) took effort 3 from 10.24 to 5.41 G instructions on 120 pictures of
// screen720 at 1000 kbit/s and from 7.56 to 7.15 G on street576 at 500, for -0.004 and -0.044 dB
// PSNR-Y at the same size (rd_bench against wmv2: +1.4 points on screen720, where the
// finest quantiser saturates the curve, at most +0.4 elsewhere); effort 0 from 5.57 to 3.34 G on
// screen720 and 3.99 to 3.65 G on street576, at -10.9 and -0.6 % BD-rate against effort 0 without
// it and 0.0 on film528, ball576 and phone1080. Coding the skip prediction's residual first and
// skipping unsearched where none of it paid (below 1 to 4 times the noise) saved 1 to 2 % more there but lost 0.2 dB on
// street576: searched sub-sample vectors pay on its noisy still background.
//
// Each P and B picture takes its motion mode (MVMODE) from its content where the caller leaves
// it automatic (motion_mode_choice.h): filmed pictures half-sample bilinear vectors, rendered
// ones quarter-sample bicubic, with 4MV at effort 4. Fixed bilinear vectors against bicubic ones,
// 120 pictures in one pass at four rates (rd_bench): effort 3 -9.7 % BD-rate on film528, -16.6 %
// ball576, -2.1 % street576, -18.5 % phone1080 (46 pictures), +15.1 % screen720 (a flat
// curve); effort 1 -8.6, -16.7, -19.2 and +7.5 % (film528, ball576, phone1080, screen720),
// effort 2 -8.4, -16.6, -19.1 and -98.5 % (the flat curve again); effort 4 without 4MV -8.1,
// -10.9, +0.6, -16.4 and +6.1 % (film528, ball576, street576, phone1080, screen720). The smoother
// filter predicts the camera clips' grain better than quarter samples place their edges; the
// screen's sharp edges want the sharper filter. Chosen per picture against the fixed modes
// before (bilinear below 4, bicubic with 4MV at 4): screen720 -38.4 % at effort 0 and -14.8 %
// at 3, the camera clips' bytes unchanged there; at effort 4 -8.1 % film528, -10.9 % ball576,
// +0.4 % street576, -16.4 % phone1080, screen720's bytes unchanged; the measure costs effort 0
// 0.27 % of its instructions (film528, 1000 kbit/s), screen720's quarter samples 10 % at effort
// 0 and 7.6 % at 3 (1000 kbit/s), and effort 4's bilinear vectors save 34 % on film528 (1000)
// and 21 % on street576 (500). A trial of both at effort 4 (the first
// filmed P picture after a key frame and every 8th after it coded with 4MV's mixed mode and with
// bilinear vectors, the cheaper by rate and distortion kept) gave film528 +1.2 %, ball576
// +1.6 %, street576 -1.3 %, phone1080 and screen720 0.0 against the measure alone, for two more
// codings of every 8th picture: one picture's cost misses what smoother references give the
// pictures after it.
//
// Effort 0's bilinear pictures weigh the whole half-sample ring, its bicubic ones each ring's
// cross and one corner. Bilinear vectors against bicubic ones there, 120 pictures in
// rd_bench, BD-rate -10.8 % on film528, -18.2 % ball576, -2.8 % street576, -21.5 % phone1080 (46
// pictures), +24 % screen720 (whose sharp edges want the sharper filter; still -79 % against
// wmv2), and 10 % fewer instructions (film528, 1000 kbit/s; 18 % with the bilinear search
// kernels); half-sample bicubic vectors gave +8.6, +8.8, +0.2 and +8.4 % there and +5.7 % on
// phone1080 for 15 % fewer, the cross and one corner of the bilinear ring -8.8, -16.2, -2.6 and
// +15 % for 18 % fewer (before those kernels), but film528 at -23.9 % against wmv2. Measured on
// 30 pictures with quarter-sample bicubic vectors, before: ranking quarter samples by the
// bilinear average (+0.1 to +3.6 %
// against the half-sample row), half-sample diagonals left out (6 % fewer instructions, 2 to 3
// points of BD-rate), intra tried only above twice the activity (2.5 %, +5 points on ball576),
// stopping the search, or the sub-sample steps, at a SAD under 4 or 8 quantiser steps a block
// (2.4 %, 1.5 points). Each ring weighs its cross and then only the corner between the cheaper
// side and the cheaper of above and below (2.2 % fewer instructions than the whole half-sample
// ring and the quarter-sample cross, for 0.2 to 0.6 points; the quarter-sample cross without
// its corner: 3.9 % for 0.5 to 1 point). Intra macroblocks leave AC prediction untried (1.8 %
// for 0 to 0.3 points), and intra is not tried where one vector codes no luma block (1.8 % for
// 0 to 0.5 points). Left out: zero blocks below 16 steps (1.2 %, up to 1.4 points), skipping
// before the search below 6 sixteenths of the noise (7 %, up to 5.7 points).
//
// The trellis gains 3.6 % in BD-rate at effort 4 (30 pictures of film528, ball576, screen720,
// street576 at PQINDEX 3..16: 0.2 to 6.2 % by clip) for 8 to 32 % more instructions. At efforts
// 0 to 3 it gained 2.9 to 3.2 % over 20 pictures for 9 to 18 % (at 3 even when it decided only
// the transform size the dead zone had chosen), the whole of the default effort's speed budget,
// and it moved the bits of short low-detail clips between their parts more than the rate
// control's tests allow: only effort 4 has it.
constexpr std::array<EffortPreset, highest_effort + 1> presets = {{
    {.search = fast_quarter_search,
     .bilinear_search = fast_search,
     .intra_ac_prediction = false,
     .intra_coded_luma_blocks = 1,
     .skip_unchanged = true,
     .zero_block_steps = 12},
    {.search = near_search, .bilinear_search = near_search, .skip_unchanged = true, .zero_block_steps = 12},
    {.search = far_search, .bilinear_search = far_search, .skip_unchanged = true, .zero_block_steps = 12},
    {.search = far_search_cross_quarters,
     .bilinear_search = far_search_cross_quarters,
     .variable_transforms = true,
     .intra_activity_quarters = 2,
     .skip_unchanged = true,
     .zero_block_steps = 12,
     .sub_transforms_tried = 2,
     .uneven_quarters_without_8x8 = 1},
    {.search = thorough_search,
     .bilinear_search = thorough_search,
     .variable_transforms = true,
     .four_mv = true,
     .intra_everywhere = true,
     .skip_noise_square_pquant = 2,
     .trellis = true},
}};

}  // namespace

const EffortPreset& effort_preset(int effort) { return presets[static_cast<std::size_t>(effort)]; }

}  // namespace vc1
