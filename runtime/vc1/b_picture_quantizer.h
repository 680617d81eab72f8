// A B picture's quantiser from its references'. Nothing predicts from a B picture, so its errors
// stay its own and a bit spent there buys less than one spent on a reference: it codes a step
// coarser by a fixed ratio, in every bitrate mode that does not plan each picture's bits.
#pragma once

#include "rate_control.h"

namespace vc1 {

// How much coarser a B picture's step is than its references'.
inline constexpr double b_step_ratio = 1.3;

// The whole step nearest `reference`'s times the ratio, at least one PQINDEX coarser.
Quantiser b_picture_quantiser(Quantiser reference);

}  // namespace vc1
