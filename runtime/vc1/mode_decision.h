// Macroblock mode decision of P pictures: which candidates are worth coding, their coding
// (p_macroblock_coder.h), and the choice among them by rate-distortion cost.
#pragma once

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
// macroblock's own activity (sum of absolute deviations from its mean), or always where the
// effort asks for it everywhere.
bool worth_trying_intra(bool everywhere, int motion_sad, int activity);

// Skipping is decided before the motion search when the skip prediction is already close
// to the source. It saves the search, and measured on panning content it also saves bits at
// equal quality: searched vectors there fit noise and cost more in later predictions than
// the single decisions see.
bool skip_without_search(std::int64_t skip_ssd, int pquant);

MacroblockMode choose_mode(const ModeCosts& costs);

// The candidates one decision compares: scratch of the thread that decides.
struct PCandidates {
    PCandidate skip;
    PCandidate inter;
    PCandidate intra;
    PCandidate four;
};

struct PMacroblockDecision {
    MacroblockMode mode = MacroblockMode::skipped;
    const PCandidate* chosen = nullptr;  // one of the PCandidates
    bool hybrid = false;                 // the macroblock's vector predictor sends HYBRIDPRED
    MotionVector mv;                     // the one vector of skipped and 1MV inter macroblocks
};

// Searches, codes the candidates worth coding and picks one. The macroblocks above (up to
// the one above-right) and to the left must be final in the coder's prediction state.
PMacroblockDecision decide_p_macroblock(PMacroblockCoder& coder, int mbx, int mby, PCandidates& candidates);

}  // namespace vc1
