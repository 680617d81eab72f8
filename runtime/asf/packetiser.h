// Packs media objects into fixed-size data packets (multiple-payload form,
// fragmenting objects that do not fit) and appends each packet whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "counting_sink.h"

namespace asf {

struct MediaObject {
    std::uint16_t stream_number = 0;
    bool key_frame = false;
    std::uint32_t time_ms = 0;          // from the start of the recording
    std::uint32_t presentation_ms = 0;  // time_ms + preroll, as stored in the payloads
    std::span<const std::uint8_t> bytes;
};

// The packets (by index in the Data Object) that hold an object's first and last byte.
struct Placement {
    std::uint64_t first_packet = 0;
    std::uint64_t last_packet = 0;
};

class Packetiser {
public:
    static constexpr std::uint32_t packet_header_size = 14;  // incl. the payload flags byte
    static constexpr std::uint32_t payload_header_size = 17;
    static constexpr int max_payloads = 63;

    Packetiser(std::uint32_t packet_size, CountingSink& out);

    // nullopt when the sink refused a packet.
    std::optional<Placement> add(const MediaObject& object);
    // Writes the open packet if it holds anything.
    bool flush();

    std::uint64_t packets_written() const { return packets_written_; }

private:
    bool close_packet();
    void append_payload(const MediaObject& object, std::uint8_t object_number, std::uint32_t offset,
                        std::uint32_t length);

    std::uint32_t packet_size_;
    CountingSink& out_;
    std::vector<std::uint8_t> packet_;
    std::uint32_t used_ = packet_header_size;
    int payloads_ = 0;
    std::uint32_t earliest_time_ms_ = 0;
    std::uint32_t last_send_time_ms_ = 0;
    std::uint64_t packets_written_ = 0;
    std::array<std::uint8_t, 128> next_object_number_{};
};

}  // namespace asf
