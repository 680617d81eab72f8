// The Header Object with all its children, and the Data Object's header.
// Built twice: provisional at the start (placeholders, Broadcast flag) and
// final at the end; both have the same size, so the fix-up is in place.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "guid.h"
#include "mux_stream.h"

namespace asf {

// Fixed for the whole file.
struct FileSetup {
    Guid file_id;
    std::uint64_t creation_time = 0;  // FILETIME
    std::uint32_t packet_size = 0;
    std::uint32_t preroll_ms = 0;
    std::uint32_t header_padding = 0;  // zero bytes in a Padding Object; 0 = no such object
};

// Known only when the file is finished; zero in the provisional header.
struct FileTotals {
    bool finished = false;
    std::uint64_t file_size = 0;
    std::uint64_t data_packets = 0;
    std::uint64_t play_duration = 0;             // 100 ns, preroll included
    std::uint64_t send_duration = 0;             // 100 ns
    std::vector<std::uint32_t> max_object_size;  // per stream, in stream order
};

std::vector<std::uint8_t> build_header_object(std::span<const MuxStream> streams, const FileSetup& setup,
                                              const FileTotals& totals);

inline constexpr std::size_t data_object_header_size = 50;

std::vector<std::uint8_t> build_data_object_header(const FileSetup& setup, const FileTotals& totals);

}  // namespace asf
