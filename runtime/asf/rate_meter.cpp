/*
 * Turns the times and sizes of media objects into bitrates and leaky-bucket sizes. measure() first
 * totals the stored objects for the average, then runs a BucketMeter draining at that average for
 * the buffer, and last slides a window over them for the peak. Objects must be added in time
 * order.
 */
#include "rate_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace asf {

namespace {

std::uint32_t clamp_u32(double value) {
    // Written this way so that NaN also gives 0.
    if (!(value > 0)) return 0;
    return static_cast<std::uint32_t>(std::min<double>(std::ceil(value), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void BucketMeter::add(std::uint32_t time_ms, std::uint32_t bytes) {
    // Drains for the time passed before the new object goes in; the min() makes an earlier time
    // count as no time instead of wrapping.
    fullness_ = std::max(0.0, fullness_ - rate_ * (time_ms - std::min(time_ms, time_ms_)) / 1000);
    time_ms_ = std::max(time_ms_, time_ms);
    fullness_ += 8.0 * bytes;
    fullest_ = std::max(fullest_, fullness_);
}

std::uint32_t BucketMeter::fullest_ms() const { return rate_ > 0 ? clamp_u32(fullest_ * 1000 / rate_) : 0; }

MeasuredRates RateMeter::measure(std::uint32_t object_ms, std::uint32_t window_ms) const {
    MeasuredRates rates;
    if (objects_.empty()) return rates;
    const std::uint64_t duration_ms = std::uint64_t{objects_.back().time_ms} - objects_.front().time_ms + object_ms;
    if (duration_ms == 0) return rates;
    double bits = 0;
    for (const Object& o : objects_)
        bits += 8.0 * o.bytes;
    const double average = bits * 1000 / static_cast<double>(duration_ms);
    rates.average_bitrate = clamp_u32(average);

    // Two 1000-byte objects at 0 and 1000 ms, the last playing 1000 ms, average 8000 bits per
    // second and need a 1000 ms bucket.
    BucketMeter bucket(average);
    for (const Object& o : objects_)
        bucket.add(o.time_ms, o.bytes);
    rates.buffer_ms = bucket.fullest_ms();

    if (window_ms > 0) {
        double inside = 0;
        double most = 0;
        std::size_t end = 0;
        for (std::size_t start = 0; start < objects_.size(); ++start) {
            const std::uint64_t until = std::uint64_t{objects_[start].time_ms} + window_ms;
            // end carries over from one start to the next, so each object enters and leaves the
            // sum once.
            for (; end < objects_.size() && objects_[end].time_ms < until; ++end)
                inside += 8.0 * objects_[end].bytes;
            most = std::max(most, inside);
            inside -= 8.0 * objects_[start].bytes;
        }
        rates.peak_bitrate = clamp_u32(most * 1000 / window_ms);
    }
    return rates;
}

}  // namespace asf
