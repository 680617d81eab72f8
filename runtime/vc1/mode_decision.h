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
// macroblock's own activity (sum of absolute deviations from its mean), or always at
// the highest efforts.
bool worth_trying_intra(int effort, int motion_sad, int activity);

// Skipping is decided before the motion search when the skip prediction is already close
// to the source at low effort, saving the search.
bool skip_without_search(int effort, std::int64_t skip_ssd, int pquant);

MacroblockMode choose_mode(const ModeCosts& costs);

}  // namespace vc1
