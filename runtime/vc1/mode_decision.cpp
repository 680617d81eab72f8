#include "mode_decision.h"

namespace vc1 {

bool worth_trying_intra(bool everywhere, int motion_sad, int activity) {
    if (everywhere) {
        return true;
    }
    return motion_sad > activity;
}

bool skip_without_search(std::int64_t skip_ssd, int pquant) {
    // Well below what the quantiser could reproduce anyway: a quarter of the uniform
    // quantisation noise (step^2 / 12 per sample) over the 384 samples.
    const std::int64_t step = 2 * pquant;
    return 12 * skip_ssd < 384 * step * step / 4;
}

MacroblockMode choose_mode(const ModeCosts& costs) {
    if (costs.skipped <= costs.inter && costs.skipped <= costs.intra) {
        return MacroblockMode::skipped;
    }
    return costs.inter <= costs.intra ? MacroblockMode::inter : MacroblockMode::intra;
}

}  // namespace vc1
