// Rate-distortion-optimised quantisation: per block, the levels along its scan that minimise
// the squared error plus lambda times the bits of their run/level/last events in the coding
// set in use. Against the dead-zone rounding it may lower a level by one, drop a level, and so
// move where the block ends.
#pragma once

#include <cstdint>

#include "entropy_coder.h"
#include "quantizer.h"
#include "rd_cost.h"
#include "transform_type.h"

namespace vc1 {

// What the decision of one block weighs its bits with.
struct TrellisCosts {
    const tables::AcCodingSet* set = nullptr;
    Mode3Sizes sizes;
    // Squared error per bit, in the trellis's unit: a sample's squared error times 2^20.
    std::int64_t lambda = 0;
};

// Whether the trellis (where the effort has it) decides levels at this quantiser: at PQUANT 1 and 2 the steps are
// no larger than the inverse transform's rounding, and the error the trellis weighs is not the
// samples' (its levels cost more on the samples than the dead zone's).
bool trellis_at(const PictureQuantizer& q);

// The trellis lambda of the mode decision's, scaled by `percent` / 100.
std::int64_t trellis_lambda(const RdLambda& lambda, int percent);

// The trellis's lambdas against the mode decision's, in percent. Measured over 20 pictures of
// film528, ball576, screen720 and street576 at PQINDEX 3..16 (vc1_clip_bench, effort 3): inter
// blocks gain most at 115 to 130; I pictures, which every later picture predicts from, at 50 to
// 70 (at 100 street576 lost 1 % and more where the others gained 1 to 3 %).
inline constexpr int trellis_inter_percent = 125;
inline constexpr int trellis_intra_percent = 100;  // intra blocks of P pictures
inline constexpr int trellis_i_percent = 60;

// An inter block or sub-block of the given size (levels outside it written zero; the first
// coefficient an ordinary one), as quantize_inter_block. Returns the count of non-zero levels.
int trellis_quantize_inter(const PictureQuantizer& q, const TrellisCosts& costs, const std::int16_t* coefficients,
                           std::int16_t* levels, TransformType size);

// An intra 8x8 block: the DC as quantize_block rounds it, the AC levels decided along `scan`
// (the order they are sent in without AC prediction).
void trellis_quantize_intra(const PictureQuantizer& q, const TrellisCosts& costs, const Block coefficients,
                            Block levels, const std::uint8_t* scan);

}  // namespace vc1
