// What each effort level of the P-picture coder does, in one table: every switch that trades
// speed for compression is read from here, so a level's behaviour is seen in one row.
#pragma once

#include <cstdint>

namespace vc1 {

// Which of a sub-sample ring's eight points are weighed.
enum class RingPoints : std::uint8_t {
    eight,
    cross,             // the four beside, above and below
    cross_and_corner,  // those, then the one diagonal between the cheaper side and the cheaper of above and below
};

inline constexpr int lowest_effort = 0;
inline constexpr int highest_effort = 4;

// The full-sample and fractional steps of the motion search.
struct SearchEffort {
    bool coarse_hexagons = false;  // hexagons from far out to 4 samples, for motion far from every candidate
    int diamond_steps = 0;         // at most this many moves of the final diamond
    bool square_step = false;      // two moves of the eight-neighbour square after the diamond
    int window_radius = 0;         // then every full sample this near the best (0: none)
    RingPoints half_ring = RingPoints::eight;
    bool quarter_refinement = false;  // the quarter-sample ring after the half-sample one
    RingPoints quarter_ring = RingPoints::eight;
};

struct EffortPreset {
    // The search of pictures with quarter-sample bicubic vectors, the only mode in which its
    // quarter-sample steps and 4MV apply; and of those with half-sample bilinear ones. Where the
    // caller leaves the motion mode to the encoder, each picture takes the mode its content
    // asks for (motion_mode_choice.h).
    SearchEffort search;
    SearchEffort bilinear_search;
    bool variable_transforms = false;  // 8x4, 4x8 and 4x4 inter transforms (streams with P pictures)
    bool four_mv = false;              // 4MV macroblocks (bicubic pictures wider than one macroblock)
    bool intra_everywhere = false;     // intra tried in every macroblock, not only where motion predicts poorly
    bool intra_ac_prediction = true;   // intra macroblocks of P pictures weigh AC prediction
    // Otherwise intra is tried where the one-vector candidate's luma SAD is above this many
    // quarters of the macroblock's activity: at fine steps a grainy picture's residual carries
    // the noise of both pictures, and intra pays well below the activity.
    int intra_activity_quarters = 4;
    // Nor is intra tried where the one-vector candidate codes fewer luma blocks than this: its
    // residual is cheap whatever the motion's SAD.
    int intra_coded_luma_blocks = 0;
    // A macroblock is skipped before the motion search when the skip prediction's squared error
    // is below this many sixteenths of the uniform quantisation noise over its 384 samples.
    int skip_noise_sixteenths = 4;
    // Above this PQUANT that noise grows with the step only, not with its square (0: never): a
    // skipped macroblock's error stays in every picture predicted from it, and at coarse steps the
    // whole noise is more than the coded macroblocks around it are left with.
    int skip_noise_square_pquant = 0;
    // Nor searched where the macroblock's source and skip prediction are those it was last
    // skipped with, at the same quantiser (skipped_macroblocks.h).
    bool skip_unchanged = false;
    // An inter 8x8 residual whose SAD is below this many quantiser steps (2 PQUANT) is left
    // uncoded without a transform (0: every block is transformed).
    int zero_block_steps = 0;
    // Beside 8x8, how many of the 8x4, 4x8 and 4x4 transforms an inter block tries in full, the
    // most promising by where its residual lies (with variable transforms).
    int sub_transforms_tried = 3;
    // Where coding the 8x8 transform costs no less than leaving the block uncoded, those only
    // where the residual is uneven: the largest of its top-bottom, left-right and diagonal
    // differences of quadrant SADs at least this many quarters of its SAD (0: wherever).
    int uneven_quarters_without_8x8 = 0;
    // Levels chosen by rate and distortion (trellis_quantizer.h), not by the dead zone alone.
    bool trellis = false;
};

// The row of an effort lowest_effort..highest_effort.
const EffortPreset& effort_preset(int effort);

}  // namespace vc1
