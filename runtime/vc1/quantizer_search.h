// Picks the quantiser index of a picture from a bit budget.
#pragma once

#include <cstdint>
#include <functional>

namespace vc1 {

// The smallest PQINDEX (1..31) whose coded size, as bits_for reports it, fits target_bits;
// 31 when none fits. Sizes fall as PQINDEX rises. The search starts at `guess` (e.g. the
// previous picture's choice) and widens its steps from there, so steady content costs two
// trials and a scene change about ten.
int choose_pqindex(std::int64_t target_bits, int guess, const std::function<std::int64_t(int pqindex)>& bits_for);

}  // namespace vc1
