// Macroblock mode decision of P pictures: which candidates are worth evaluating, and the
// choice among the evaluated ones by rate-distortion cost.
#pragma once

#include <cstdint>
#include <limits>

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

}  // namespace vc1
