// Motion search of one 16x16 macroblock, and the refinement of 8x8 blocks from it: the best
// of a few predicted candidates, coarse-to-fine hexagons and a diamond at full samples
// (a square and a window at the highest effort), then half- and quarter-sample refinement
// with the decoder's interpolation; every point costs its SAD plus lambda times the
// differential's bits.
#pragma once

#include <span>

#include "effort_presets.h"
#include "motion_compensation.h"
#include "mv_coding.h"
#include "mv_prediction.h"

namespace vc1 {

struct MotionSearchSettings {
    SearchEffort effort = effort_preset(2).search;
    LumaFilter filter = LumaFilter::bicubic;
    bool quarter = true;  // quarter-sample vectors, else half-sample
    int rnd = 0;
    int lambda_q4 = 0;  // per bit, in 1/16 of the distortion unit
    MvCodingContext mv;
    MvDifferentialBits mv_bits;  // of `mv`: reset with it
    const Dsp* dsp = &c_dsp;
    // The reference's bicubic half-sample planes for `rnd`, when the picture uses them.
    HalfSamplePlanes* half_samples = nullptr;
};

struct MotionSearchResult {
    MotionVector mv;
    bool use_above = false;  // the HYBRIDPRED choice, when the prediction has one
    int cost = 0;            // in 1/16
};

// source: the macroblock's top-left luma sample, `stride` apart. `luma` receives the 16x16
// prediction of the vector found (16 apart), which the search has made anyway.
MotionSearchResult search_macroblock(const std::uint8_t* source, std::ptrdiff_t stride, const PaddedPlane& reference,
                                     int mbx, int mby, const MvPrediction& prediction,
                                     std::span<const MotionVector> candidates, const MotionSearchSettings& settings,
                                     std::uint8_t luma[256]);

// Refines the vector of one 8x8 block (top-left luma sample at (x0, y0)) from `start`: the
// ring of full-sample neighbours, then half and quarter samples.
MotionSearchResult refine_block(const std::uint8_t* source, std::ptrdiff_t stride, const PaddedPlane& reference, int x0,
                                int y0, MotionVector start, const MvPrediction& prediction,
                                const MotionSearchSettings& settings);

}  // namespace vc1
