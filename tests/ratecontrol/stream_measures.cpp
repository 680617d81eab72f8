/*
 * Measures a stream's average bitrate, leaky-bucket peak and busiest window, each in one forward
 * sweep. The last two need packets in time order; the average does not.
 */
#include "stream_measures.h"

#include <algorithm>

namespace rc::test {

double average_bitrate(const std::vector<TimedSize>& packets, double duration) {
    std::int64_t bytes = 0;
    for (const TimedSize& p : packets)
        bytes += p.bytes;
    return duration > 0 ? static_cast<double>(bytes) * 8 / duration : 0;
}

double bucket_peak(const std::vector<TimedSize>& packets, double bits_per_second) {
    double fullness = 0;
    double peak = 0;
    std::int64_t time = packets.empty() ? 0 : packets.front().ms;
    for (const TimedSize& p : packets) {
        // Drains for the gap since the previous packet, stopping at empty so idle time earns no
        // credit. At 8000 bits/s, 1000 bytes at 0 ms and 500 at 500 ms give 8000, then 4000 +
        // 4000.
        fullness = std::max(0.0, fullness - static_cast<double>(p.ms - time) / 1000 * bits_per_second);
        time = p.ms;
        fullness += static_cast<double>(p.bytes) * 8;
        peak = std::max(peak, fullness);
    }
    return peak;
}

double window_peak_bitrate(const std::vector<TimedSize>& packets, std::int64_t window_ms) {
    const double window = static_cast<double>(window_ms) / 1000;
    double peak = 0;
    std::size_t end = 0;
    double inside = 0;
    // Some busiest window starts at a packet, so only those starts are tried.
    for (std::size_t start = 0; start < packets.size(); ++start) {
        while (end < packets.size() && packets[end].ms < packets[start].ms + window_ms) {
            inside += static_cast<double>(packets[end].bytes) * 8;
            ++end;
        }
        peak = std::max(peak, inside / window);
        // With a positive window_ms, end is already past start, so these bits were counted.
        inside -= static_cast<double>(packets[start].bytes) * 8;
    }
    return peak;
}

}  // namespace rc::test
