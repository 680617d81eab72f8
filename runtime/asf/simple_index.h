// The Simple Index for the video stream: for every second of the
// presentation clock (preroll included), the packet where the latest key
// frame at or before that instant starts, and how many packets it spans.
#pragma once

#include <cstdint>
#include <vector>

#include "guid.h"

namespace asf {

class SimpleIndexBuilder {
public:
    static constexpr std::uint32_t interval_ms = 1000;

    // Key frames in stream order.
    void add_key_frame(std::uint32_t presentation_ms, std::uint64_t first_packet, std::uint64_t packet_count);
    bool empty() const { return key_frames_.empty(); }

    // end_presentation_ms: the end of the last sample, preroll included.
    std::vector<std::uint8_t> build(const Guid& file_id, std::uint64_t end_presentation_ms) const;

private:
    struct KeyFrame {
        std::uint32_t presentation_ms;
        std::uint32_t first_packet;
        std::uint16_t packet_count;
    };
    std::vector<KeyFrame> key_frames_;
};

}  // namespace asf
