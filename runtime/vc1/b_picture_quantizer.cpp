#include "b_picture_quantizer.h"

#include <algorithm>
#include <cmath>

namespace vc1 {

Quantiser b_picture_quantiser(Quantiser reference) {
    const auto scaled = static_cast<int>(std::lround(b_step_ratio * reference.step()));
    // Half steps cost quality for their bits: a B picture takes whole ones.
    return {std::clamp(std::max(scaled, reference.pqindex + 1), 1, 31), false};
}

}  // namespace vc1
