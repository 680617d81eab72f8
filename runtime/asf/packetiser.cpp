#include "packetiser.h"

#include <algorithm>
#include <cstring>

#include "byte_writer.h"

namespace asf {

namespace {

// Error correction present (2 bytes of zeros); then multiple payloads with a
// WORD padding length; BYTE replicated length, DWORD offset, BYTE object
// number and stream number. The padding length is always present so the
// packet header has one fixed size.
constexpr std::uint8_t packet_prefix[] = {0x82, 0x00, 0x00, 0x11, 0x5D};
constexpr std::uint8_t payload_length_type_word = 0x80;
constexpr std::uint8_t replicated_data_length = 8;
constexpr std::uint8_t key_frame_bit = 0x80;

}  // namespace

Packetiser::Packetiser(std::uint32_t packet_size, CountingSink& out)
    : packet_size_(packet_size), out_(out), packet_(packet_size, 0) {}

std::optional<Placement> Packetiser::add(const MediaObject& object) {
    const std::uint8_t object_number = next_object_number_[object.stream_number]++;
    const auto size = static_cast<std::uint32_t>(object.bytes.size());
    Placement placement;
    std::uint32_t offset = 0;
    while (offset < size) {
        // A payload header must never start in the packet's last 17 bytes.
        if (payloads_ == max_payloads || packet_size_ - used_ < payload_header_size + 1) {
            if (!close_packet()) return std::nullopt;
        }
        const std::uint32_t length = std::min(packet_size_ - used_ - payload_header_size, size - offset);
        if (offset == 0) placement.first_packet = packets_written_;
        append_payload(object, object_number, offset, length);
        offset += length;
    }
    placement.last_packet = packets_written_;
    return placement;
}

void Packetiser::append_payload(const MediaObject& object, std::uint8_t object_number, std::uint32_t offset,
                                std::uint32_t length) {
    std::uint8_t* p = packet_.data() + used_;
    p[0] = static_cast<std::uint8_t>(object.stream_number | (object.key_frame ? key_frame_bit : 0));
    p[1] = object_number;
    store_le(p + 2, offset, 4);
    p[6] = replicated_data_length;
    store_le(p + 7, object.bytes.size(), 4);
    store_le(p + 11, object.presentation_ms, 4);
    store_le(p + 15, length, 2);
    std::memcpy(p + payload_header_size, object.bytes.data() + offset, length);
    used_ += payload_header_size + length;
    earliest_time_ms_ = payloads_ == 0 ? object.time_ms : std::min(earliest_time_ms_, object.time_ms);
    ++payloads_;
}

bool Packetiser::close_packet() {
    const std::uint32_t padding = packet_size_ - used_;
    // Send time: the earliest sample starting here, never going backwards.
    last_send_time_ms_ = std::max(last_send_time_ms_, earliest_time_ms_);
    std::uint8_t* p = packet_.data();
    std::memcpy(p, packet_prefix, sizeof packet_prefix);
    store_le(p + 5, padding, 2);
    store_le(p + 7, last_send_time_ms_, 4);
    store_le(p + 11, 0, 2);  // duration: unused by readers
    p[13] = static_cast<std::uint8_t>(payload_length_type_word | payloads_);
    std::memset(p + used_, 0, padding);
    if (!out_.append(packet_)) return false;
    ++packets_written_;
    used_ = packet_header_size;
    payloads_ = 0;
    return true;
}

bool Packetiser::flush() { return payloads_ == 0 || close_packet(); }

}  // namespace asf
