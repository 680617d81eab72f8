#include "simple_index.h"

#include <algorithm>

#include "asf_guids.h"
#include "byte_writer.h"

namespace asf {

void SimpleIndexBuilder::add_key_frame(std::uint32_t presentation_ms, std::uint64_t first_packet,
                                       std::uint64_t packet_count) {
    key_frames_.push_back({presentation_ms, static_cast<std::uint32_t>(std::min<std::uint64_t>(first_packet, UINT32_MAX)),
                           static_cast<std::uint16_t>(std::min<std::uint64_t>(packet_count, UINT16_MAX))});
}

std::vector<std::uint8_t> SimpleIndexBuilder::build(const Guid& file_id, std::uint64_t end_presentation_ms) const {
    const std::uint64_t entries = end_presentation_ms / interval_ms + 1;
    std::vector<std::uint8_t> out;
    out.reserve(56 + 6 * entries);
    ByteWriter w(out);
    const std::size_t start = w.begin_object(guids::simple_index);
    w.guid(file_id);
    w.u64(std::uint64_t{interval_ms} * 10'000);
    const std::size_t max_count_at = w.position();
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(entries));
    std::uint32_t max_packet_count = 0;
    std::size_t k = 0;  // latest key frame at or before the entry's instant; the first before any
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t instant = i * interval_ms;
        while (k + 1 < key_frames_.size() && key_frames_[k + 1].presentation_ms <= instant) ++k;
        w.u32(key_frames_[k].first_packet);
        w.u16(key_frames_[k].packet_count);
        max_packet_count = std::max<std::uint32_t>(max_packet_count, key_frames_[k].packet_count);
    }
    w.patch_u32(max_count_at, max_packet_count);
    w.end_object(start);
    return out;
}

}  // namespace asf
