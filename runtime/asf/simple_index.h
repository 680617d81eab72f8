// The Simple Index for the video stream: for every second of the
// presentation clock (preroll included), the packet where the latest key
// frame at or before that instant starts, and how many packets it spans.
//
// Entries are settled as the key frames arrive, so what is kept grows with
// the seconds recorded (8 bytes each), not with the key frames: a stream of
// key frames only would otherwise keep 12 bytes for every frame of a
// recording that may run for hours.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "guid.h"

namespace asf {

class SimpleIndexBuilder {
public:
    static constexpr std::uint32_t interval_ms = 1000;

    // Key frames in stream order.
    void add_key_frame(std::uint32_t presentation_ms, std::uint64_t first_packet, std::uint64_t packet_count);
    bool empty() const { return !latest_.has_value(); }

    // end_presentation_ms: the end of the last sample, preroll included.
    std::vector<std::uint8_t> build(const Guid& file_id, std::uint64_t end_presentation_ms) const;

private:
    struct Entry {
        std::uint32_t first_packet;
        std::uint16_t packet_count;
    };
    // The instant of the first entry not yet settled.
    std::uint64_t next_instant_ms() const { return std::uint64_t{interval_ms} * entries_.size(); }

    std::vector<Entry> entries_;   // settled: every instant before the latest key frame
    std::optional<Entry> latest_;  // the latest key frame so far
};

}  // namespace asf
