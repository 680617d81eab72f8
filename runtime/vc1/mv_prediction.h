// Motion-vector prediction of P pictures: the median of the candidates above, above-right
// (or above-left) and left, the pull-back towards the picture, and hybrid prediction.
#pragma once

#include <vector>

#include "motion_vector.h"

namespace vc1 {

// The vector of every 8x8 luma block of the picture being coded, as the decoder keeps it:
// the final vector of inter and skipped blocks, zero for intra blocks.
class MvField {
public:
    void reset(int mb_width, int mb_height);
    MotionVector at(int bx, int by) const { return vectors_[static_cast<std::size_t>(by * block_width_ + bx)]; }
    void set(int bx, int by, MotionVector v) { vectors_[static_cast<std::size_t>(by * block_width_ + bx)] = v; }
    void set_macroblock(int mbx, int mby, MotionVector v);
    int mb_width() const { return block_width_ / 2; }
    int mb_height() const { return block_height_ / 2; }

private:
    int block_width_ = 0;
    int block_height_ = 0;
    std::vector<MotionVector> vectors_;
};

struct MvPrediction {
    MotionVector predictor;  // median, pulled back
    // A HYBRIDPRED bit follows; the decoder then takes `above` (bit 1) or `left` (bit 0).
    bool hybrid = false;
    MotionVector above;
    MotionVector left;

    MotionVector chosen(bool use_above) const { return !hybrid ? predictor : use_above ? above : left; }
};

// block = -1 for a 1MV macroblock, 0..3 for a block of a 4MV macroblock.
MvPrediction predict_mv(const MvField& field, int mbx, int mby, int block);

// The predictor of a B-picture macroblock from one direction's field: the same candidates as
// a P picture's 1MV macroblock, no hybrid prediction, and the pull-back on half the P
// picture's scale (the decoder of this profile does it so).
MotionVector predict_b_mv(const MvField& field, int mbx, int mby);

// The direct mode's vectors of a macroblock: the co-located vector of the backward reference
// scaled by BFRACTION (in 1/256) towards each reference, pulled back like a P predictor.
struct DirectVectors {
    MotionVector forward;
    MotionVector backward;
};
DirectVectors direct_vectors(MotionVector colocated, int bfraction_scale, bool quarter_sample, int mbx, int mby,
                             int mb_width, int mb_height);

}  // namespace vc1
