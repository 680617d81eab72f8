// Temporal propagation over a look-ahead: how much of each macroblock later pictures reuse,
// through the chain of references, and the quantiser offsets that follow from it. Areas that
// later pictures predict from deserve a finer step, for their errors are copied forward; areas
// that change every picture spend bits no one reuses. Integer arithmetic throughout, on one
// thread, so the offsets never depend on the thread count or the instruction set.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dsp/dsp.h"
#include "vc1_encoder.h"

namespace vc1 {

// One picture as the look-ahead sees it: per macroblock (one 8x8 block of luma at half
// resolution), what coding it intra would cost, what predicting it from the picture before
// would cost, and where that prediction comes from.
struct LookaheadCosts {
    int mb_width = 0;
    int mb_height = 0;
    std::vector<std::int32_t> intra;
    std::vector<std::int32_t> inter;    // at most intra; equal to it with no picture before
    std::vector<std::int16_t> vectors;  // x, y per macroblock, in half-resolution samples
    // The share of its worth that prediction carries over, (intra - inter) / intra in 1/65536.
    std::vector<std::uint32_t> reuse_q16;
    // Predicting from the picture before does not pay for most of the picture: a scene cut.
    bool cut_before = true;
};

// The half-resolution luma a picture's costs are searched in, kept for the next picture's.
struct HalfLuma {
    int width = 0;  // 8 per macroblock: the picture is padded by edge replication
    int height = 0;
    std::vector<std::uint8_t> samples;
};

HalfLuma half_luma(const PlaneView& luma, int width, int height);

// The costs of `current`, predicted from `previous` where that is given (nullptr: none).
LookaheadCosts lookahead_costs(const HalfLuma& current, const HalfLuma* previous, const PixelKernels& pixel);

// How strongly propagation moves the step, in 1/100 of a sixth of a log2 per log2 of
// (intra + propagated) / intra: at 200 an area whose later reuse is worth seven times its own
// cost takes 2^-1 of the step.
inline constexpr int default_propagation_strength = 200;

// Per macroblock of chain[0], the log2 of its step's factor in 1/256 (0 or below): the cost
// the pictures after it in the chain inherit from it, each predicting from the one before;
// `cut_at` (an index into the chain, 0 for none) is a key frame, which predicts from nothing
// before it; so does a picture whose costs say cut_before.
std::vector<std::int32_t> propagation_offsets(std::span<const LookaheadCosts* const> chain, int cut_at,
                                              int strength = default_propagation_strength);

}  // namespace vc1
