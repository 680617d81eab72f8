// The bits of a sequence of pictures whose costs a first pass measured:
// in proportion to the costs, which holds the quantiser steady, as far as the
// leaky bucket, the peak cap and the finest quantiser allow.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rate_control.h"

namespace vc1 {

// The pictures follow one another at settings.frame_duration; the plan
// spends the average bitrate over their whole duration, but no picture more
// than its ceiling (what it costs at the finest quantiser), when the others
// can take the bits.
std::vector<std::int64_t> plan_bits(std::span<const double> costs, std::span<const double> ceilings,
                                    const RateSettings& settings);

}  // namespace vc1
