#include "rate_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace asf {

namespace {

std::uint32_t clamp_u32(double value) {
    if (!(value > 0)) return 0;
    return static_cast<std::uint32_t>(std::min<double>(std::ceil(value), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

MeasuredRates RateMeter::measure(std::uint32_t object_ms, std::uint32_t window_ms) const {
    MeasuredRates rates;
    if (objects_.empty()) return rates;
    const std::uint64_t duration_ms = std::uint64_t{objects_.back().time_ms} - objects_.front().time_ms + object_ms;
    if (duration_ms == 0) return rates;
    double bits = 0;
    for (const Object& o : objects_) bits += 8.0 * o.bytes;
    const double average = bits * 1000 / static_cast<double>(duration_ms);
    rates.average_bitrate = clamp_u32(average);

    double fullness = 0;
    double fullest = 0;
    std::uint32_t time = objects_.front().time_ms;
    for (const Object& o : objects_) {
        fullness = std::max(0.0, fullness - average * (o.time_ms - time) / 1000);
        time = o.time_ms;
        fullness += 8.0 * o.bytes;
        fullest = std::max(fullest, fullness);
    }
    rates.buffer_ms = clamp_u32(fullest * 1000 / average);

    if (window_ms > 0) {
        double inside = 0;
        double most = 0;
        std::size_t end = 0;
        for (std::size_t start = 0; start < objects_.size(); ++start) {
            const std::uint64_t until = std::uint64_t{objects_[start].time_ms} + window_ms;
            for (; end < objects_.size() && objects_[end].time_ms < until; ++end) inside += 8.0 * objects_[end].bytes;
            most = std::max(most, inside);
            inside -= 8.0 * objects_[start].bytes;
        }
        rates.peak_bitrate = clamp_u32(most * 1000 / window_ms);
    }
    return rates;
}

}  // namespace asf
