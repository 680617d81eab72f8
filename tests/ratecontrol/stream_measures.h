// Bitrate figures of one stream from its packets' times and sizes, as a
// reader sees them.
#pragma once

#include <cstdint>
#include <vector>

namespace rc::test {

// File times have 1 ms resolution; whole milliseconds keep window edges exact.
struct TimedSize {
    std::int64_t ms = 0;
    std::int64_t bytes = 0;
};

// Bits per second over `duration` seconds.
double average_bitrate(const std::vector<TimedSize>& packets, double duration);

// The fullest a leaky bucket of this rate gets, in bits, just after each packet.
double bucket_peak(const std::vector<TimedSize>& packets, double bits_per_second);

// The most bits within any half-open window [t, t + window_ms) divided by the window.
double window_peak_bitrate(const std::vector<TimedSize>& packets, std::int64_t window_ms);

}  // namespace rc::test
