// Macroblock mode decision of P pictures: which candidates are worth coding, their coding
// (p_macroblock_coder.h), and the choice among them by rate-distortion cost.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "p_macroblock_coder.h"

namespace vc1 {

enum class MacroblockMode : std::uint8_t { skipped, inter, intra };

struct ModeCosts {
    static constexpr double not_evaluated = std::numeric_limits<double>::infinity();
    double skipped = not_evaluated;
    double inter = not_evaluated;
    double intra = not_evaluated;
};

// Intra coding is tried when the motion-compensated error is large next to the
// macroblock's own activity (sum of absolute deviations from its mean): above
// activity_quarters quarters of it; or always where the effort asks for it everywhere.
bool worth_trying_intra(bool everywhere, int motion_sad, int activity, int activity_quarters = 4);
// Sum of absolute deviations from the mean of a 16x16 block.
int activity(const PixelKernels& pixel, const std::uint8_t* p, std::ptrdiff_t stride);

// Skipping is decided before the motion search when the skip prediction is already close
// to the source. It saves the search, and measured on panning content it also saves bits at
// equal quality: searched vectors there fit noise and cost more in later predictions than
// the single decisions see. Above square_pquant (when not 0) the noise is taken as that of a
// step of 2 square_pquant times the step, not of the step squared.
bool skip_without_search(std::int64_t skip_ssd, int pquant, int noise_sixteenths, int square_pquant = 0);

// An inter block is left uncoded without its transforms when the residual's SAD is below
// `steps` quantiser steps (2 PQUANT): its coefficients would quantise to zero or to a level
// that costs more bits than the error it removes. Zero steps: never.
bool is_zero_block(int residual_sad, int pquant, int steps);

// Sums of absolute residuals of an 8x8 block's 4x4 quadrants: top left, top right, bottom
// left, bottom right.
using QuadrantSads = std::array<int, 4>;

// The 8x4, 4x8 and 4x4 transforms, most promising first: a smaller transform pays where the
// residual sits in part of the block, so each is ranked by how unevenly the residual falls on
// its sub-blocks (top against bottom, left against right, one diagonal against the other).
void rank_sub_transforms(const QuadrantSads& quadrants, TransformType order[3]);

MacroblockMode choose_mode(const ModeCosts& costs);

// The candidates one decision compares: scratch of the thread that decides.
struct PCandidates {
    PCandidate skip;
    PCandidate inter;
    PCandidate intra;
    PCandidate four;
};

// What a decision leaves for the next picture's (skipped_macroblocks.h): a searched skip is
// remembered; a skip decided before the search is as cheap to decide again as to compare.
enum class SkipMemory : std::uint8_t { forget, kept, remember };

struct PMacroblockDecision {
    MacroblockMode mode = MacroblockMode::skipped;
    const PCandidate* chosen = nullptr;  // one of the PCandidates
    bool hybrid = false;                 // the macroblock's vector predictor sends HYBRIDPRED
    MotionVector mv;                     // the one vector of skipped and 1MV inter macroblocks
    SkipMemory memory = SkipMemory::forget;
    // Intra where the motion's SAD was above the macroblock's activity: what a scene cut is
    // counted by, whatever the effort's share that intra is tried at.
    bool intra_beyond_motion = false;
};

// Searches, codes the candidates worth coding and picks one. The macroblocks above (up to
// the one above-right) and to the left must be final in the coder's prediction state.
PMacroblockDecision decide_p_macroblock(PMacroblockCoder& coder, int mbx, int mby, PCandidates& candidates);

}  // namespace vc1
