#include "simple_index.h"

#include <algorithm>

#include "asf_guids.h"
#include "byte_writer.h"

namespace asf {

void SimpleIndexBuilder::add_key_frame(std::uint32_t presentation_ms, std::uint64_t first_packet,
                                       std::uint64_t packet_count) {
    const Entry key{static_cast<std::uint32_t>(std::min<std::uint64_t>(first_packet, UINT32_MAX)),
                    static_cast<std::uint16_t>(std::min<std::uint64_t>(packet_count, UINT16_MAX))};
    // Every instant before this key frame points at the one before it; the
    // instants before the first key frame point at the first.
    while (next_instant_ms() < presentation_ms)
        entries_.push_back(latest_.value_or(key));
    latest_ = key;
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
    for (std::uint64_t i = 0; i < entries; ++i) {
        // The instants from the latest key frame on all point at it.
        const Entry& entry = i < entries_.size() ? entries_[i] : *latest_;
        w.u32(entry.first_packet);
        w.u16(entry.packet_count);
        max_packet_count = std::max<std::uint32_t>(max_packet_count, entry.packet_count);
    }
    w.patch_u32(max_count_at, max_packet_count);
    w.end_object(start);
    return out;
}

}  // namespace asf
