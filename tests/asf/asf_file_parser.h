// An independent reader of the files the multiplexer writes, strict about
// the layout this project chose: it walks the objects, parses File
// Properties, every complete data packet and the Simple Index, and reports
// every deviation it meets as a problem instead of guessing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace asf_test {

using GuidBytes = std::array<std::uint8_t, 16>;

// Object identifiers in file byte order.
namespace ids {
// Comparisons cover all 16 bytes as they lie in the file, so these arrays must keep file order and
// not the order of a GUID's printed form.
inline constexpr GuidBytes header{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline constexpr GuidBytes file_properties{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline constexpr GuidBytes stream_properties{0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline constexpr GuidBytes header_extension{0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline constexpr GuidBytes header_extension_reserved{0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                                     0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline constexpr GuidBytes metadata{0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                                    0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
inline constexpr GuidBytes extended_stream_properties{0xCB, 0xA5, 0xE6, 0x14, 0x72, 0xC6, 0x32, 0x43,
                                                      0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A};
inline constexpr GuidBytes language_list{0xA9, 0x46, 0x43, 0x7C, 0xE0, 0xEF, 0xFC, 0x4B,
                                         0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85};
inline constexpr GuidBytes stream_bitrate_properties{0xCE, 0x75, 0xF8, 0x7B, 0x8D, 0x46, 0xD1, 0x11,
                                                     0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2};
inline constexpr GuidBytes codec_list{0x40, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                      0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
inline constexpr GuidBytes codec_list_reserved{0x41, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                               0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
inline constexpr GuidBytes padding{0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                   0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
inline constexpr GuidBytes data{0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline constexpr GuidBytes simple_index{0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                        0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
}  // namespace ids

// Little-endian read of width bytes, at most 8 for the result to hold them. Nothing is checked
// here: the caller makes sure that offset + width lies within the span.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t offset, int width);
// Copies 16 bytes unchanged; the caller makes sure they lie within the span.
GuidBytes read_guid(std::span<const std::uint8_t> bytes, std::size_t offset);

struct ObjectSpan {
    GuidBytes id{};
    // Counted from the start of the file, as is the offset of a Packet.
    std::size_t offset = 0;
    // Includes the 24 bytes of ID and size that open the object.
    std::uint64_t size = 0;
};

struct FileProperties {
    GuidBytes file_id{};
    std::uint64_t file_size = 0;
    std::uint64_t creation_time = 0;
    std::uint64_t data_packets = 0;
    std::uint64_t play_duration = 0;
    std::uint64_t send_duration = 0;
    std::uint64_t preroll_ms = 0;
    std::uint32_t flags = 0;
    // Must equal max_packet_size and be at least 100, or parsing stops before the Data Object.
    std::uint32_t min_packet_size = 0;
    std::uint32_t max_packet_size = 0;
    std::uint32_t max_bitrate = 0;
};

struct Packet {
    std::size_t offset = 0;
    std::uint32_t send_time_ms = 0;
    // Bytes at the packet's end that hold no payload; they are expected to be zero.
    std::uint16_t padding = 0;
    int payload_count = 0;
};

struct Payload {
    // Counts the packets stored before the one that carries this payload, so the first is 0.
    std::uint64_t packet = 0;
    std::uint8_t stream_number = 0;
    bool key_frame = false;
    // Wraps from 255 to 0 within a stream.
    std::uint8_t object_number = 0;
    // Position of this fragment within its media object; 0 starts a new object.
    std::uint32_t offset = 0;
    // Size of the whole media object, not of this fragment, whose length is data.size().
    std::uint32_t object_size = 0;
    std::uint32_t presentation_ms = 0;
    // Points into the bytes given to parse_file, which must outlive it.
    std::span<const std::uint8_t> data;
};

struct IndexEntry {
    std::uint32_t packet = 0;
    std::uint16_t packet_count = 0;
};

struct SimpleIndex {
    // Stored as read; the parser does not compare it with the ID in File Properties.
    GuidBytes file_id{};
    std::uint64_t interval = 0;
    std::uint32_t max_packet_count = 0;
    std::vector<IndexEntry> entries;
};

// One media object put back together from its fragments.
struct Assembled {
    std::uint8_t stream_number = 0;
    bool key_frame = false;
    std::uint32_t presentation_ms = 0;
    std::uint64_t first_packet = 0;
    // Equals first_packet when the object fits in one packet.
    std::uint64_t last_packet = 0;
    std::vector<std::uint8_t> bytes;
};

// Filled stage by stage: after an early stop the later members keep their defaults, so look at
// problems before relying on them.
struct ParsedFile {
    std::vector<std::string> problems;
    std::vector<ObjectSpan> header_children;
    // The count the header states; a difference from header_children.size() is reported as a
    // problem.
    std::uint32_t declared_children = 0;
    std::uint64_t header_size = 0;
    FileProperties properties;
    std::size_t data_offset = 0;  // of the Data Object
    // A value of 50 or less means an unfinished file: packets are then read to the end of the file
    // and no index is sought.
    std::uint64_t data_object_size = 0;
    std::uint64_t data_total_packets = 0;
    std::vector<Packet> packets;  // the complete ones
    std::vector<Payload> payloads;
    std::optional<SimpleIndex> index;
    std::vector<Assembled> objects;  // complete objects, in the order their first fragment appears

    // Returns the match number nth, counted from 0, or null if there are too few. The pointer
    // leads into header_children and lasts as long as that vector is unchanged.
    const ObjectSpan* child(const GuidBytes& id, int nth = 0) const;
};

ParsedFile parse_file(std::span<const std::uint8_t> file);

}  // namespace asf_test
