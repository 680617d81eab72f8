// What a variable-bitrate stream turned out to need, for the final header:
// its average bitrate, the leaky bucket that average needs, and its peak
// bitrate over a window. Keeps 8 bytes per media object.
#pragma once

#include <cstdint>
#include <vector>

namespace asf {

struct MeasuredRates {
    std::uint32_t average_bitrate = 0;  // bits per second
    std::uint32_t buffer_ms = 0;        // bucket at the average bitrate
    std::uint32_t peak_bitrate = 0;     // most bits in any window, per second
};

class RateMeter {
public:
    void add(std::uint32_t time_ms, std::uint32_t bytes) { objects_.push_back({time_ms, bytes}); }

    // From the first object to the end of the last, which plays for
    // `object_ms`; the peak over windows of `window_ms`.
    MeasuredRates measure(std::uint32_t object_ms, std::uint32_t window_ms) const;

private:
    struct Object {
        std::uint32_t time_ms;
        std::uint32_t bytes;
    };
    std::vector<Object> objects_;
};

}  // namespace asf
