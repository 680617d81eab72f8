/*
 * Finds a B picture's quantiser by scaling the references' step with a ratio interpolated between
 * two fixed steps, then rounding to a rung.
 */
#include "b_picture_quantizer.h"

#include <algorithm>
#include <cmath>

namespace vc1 {

namespace {
constexpr double fine_step = 3;
constexpr double coarse_step = 5;
constexpr double fine_ratio = 1.2;
constexpr double coarse_ratio = 1.4;
}  // namespace

double b_step_ratio(double reference_step) {
    const double along = std::clamp((reference_step - fine_step) / (coarse_step - fine_step), 0.0, 1.0);
    return fine_ratio + along * (coarse_ratio - fine_ratio);
}

Quantiser b_picture_quantiser(double reference_step) {
    const double step = b_step_ratio(reference_step) * reference_step;
    const Quantiser within = Quantiser::at_least(step);
    int rung = within.rung();
    // The finer rung wins below the geometric mean of its neighbours: between steps 4 and 5, 4.4
    // goes to 4, since 20 exceeds 19.36.
    if (rung > finest_rung && Quantiser::at_rung(rung - 1).step() * within.step() > step * step) --rung;
    return Quantiser::at_rung(std::max(rung, Quantiser::at_least(reference_step).rung() + 1));
}

}  // namespace vc1
