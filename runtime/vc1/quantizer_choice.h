// Picks the quantiser index of a picture from a bit budget.
#pragma once

#include <cstdint>
#include <functional>

namespace vc1 {

// The smallest PQINDEX (1..31) whose coded size, as bits_for reports it, fits target_bits;
// 31 when none fits. Sizes fall as PQINDEX rises, so a bisection needs five trials.
int choose_pqindex(std::int64_t target_bits, const std::function<std::int64_t(int pqindex)>& bits_for);

}  // namespace vc1
