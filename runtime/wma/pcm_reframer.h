// Cuts a byte stream of interleaved 16-bit PCM into whole sample frames,
// whatever the sizes of the pieces it arrives in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wma {

class PcmReframer {
public:
    explicit PcmReframer(std::size_t channels);

    // Takes up to max_frames whole sample frames from the bytes held back so
    // far plus the front of input, advancing input past what it used. Returns
    // them as aligned samples, valid until the next call. When fewer than one
    // whole frame is available it keeps the bytes and returns nothing.
    std::span<const std::int16_t> take(std::span<const std::uint8_t>& input, std::size_t max_frames);

    std::size_t held_bytes() const { return held_.size(); }

private:
    std::size_t frame_bytes_;
    std::vector<std::uint8_t> held_;  // always fewer than frame_bytes_
    std::vector<std::int16_t> samples_;
};

}  // namespace wma
