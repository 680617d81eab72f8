// What a video stream turned out to need, for the final header. A variable
// bitrate: its average bitrate, the leaky bucket that average needs, and its
// peak bitrate over a window (8 bytes kept per media object). A constant
// bitrate: the bucket at that bitrate (nothing kept).
#pragma once

#include <cstdint>
#include <vector>

namespace asf {

struct MeasuredRates {
    std::uint32_t average_bitrate = 0;  // bits per second
    std::uint32_t buffer_ms = 0;        // bucket at the average bitrate
    std::uint32_t peak_bitrate = 0;     // most bits in any window, per second
};

// The leaky bucket that drains at a known bitrate, at its fullest.
class BucketMeter {
public:
    explicit BucketMeter(double bits_per_second) : rate_(bits_per_second) {}

    void add(std::uint32_t time_ms, std::uint32_t bytes);
    // In ms of the bitrate; 0 without objects or a bitrate.
    std::uint32_t fullest_ms() const;

private:
    double rate_;
    double fullness_ = 0;
    double fullest_ = 0;
    std::uint32_t time_ms_ = 0;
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
