// The bits of a sequence of pictures whose costs a first pass measured:
// in proportion to the costs, which holds the quantiser steady, as far as the
// leaky bucket and the peak cap allow.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rate_control.h"

namespace vc1 {

// The pictures follow one another at settings.frame_duration; the plan
// spends the average bitrate over their whole duration.
std::vector<std::int64_t> plan_bits(std::span<const double> costs, const RateSettings& settings);

}  // namespace vc1
