/*
 * Serialises the ASF header and the start of the Data Object into byte vectors, which are returned
 * to the caller. The helpers append through one shared ByteWriter, so the order of calls is the
 * order of bytes in the file. Each object is opened with a zero size that is patched once its
 * children are written. The length depends on the streams and the setup but not on the values in
 * the totals, which lets a second build overwrite the first byte for byte.
 */
#include "header_object.h"

#include <algorithm>
#include <utility>

#include "asf_guids.h"
#include "byte_writer.h"

namespace asf {

namespace {

constexpr std::uint32_t flag_broadcast = 0x1;
constexpr std::uint32_t flag_seekable = 0x2;
constexpr char16_t language_tag[] = u"en-us";

// Keeps the low 16 bits without a check, so callers must pass values up to 65535; 70000 would
// become 4464.
std::uint16_t word(std::size_t v) { return static_cast<std::uint16_t>(v); }

// Counts the terminator because utf16z() writes one: u"en-us" gives (5 + 1) * 2 = 12 bytes.
std::uint16_t utf16z_bytes(const std::u16string& s) { return word((s.size() + 1) * 2); }

void write_file_properties(ByteWriter& w, std::span<const MuxStream> streams, const FileSetup& setup,
                           const FileTotals& totals) {
    const std::size_t start = w.begin_object(guids::file_properties);
    w.guid(setup.file_id);
    w.u64(totals.file_size);
    w.u64(setup.creation_time);
    w.u64(totals.data_packets);
    w.u64(totals.play_duration);
    w.u64(totals.send_duration);
    w.u64(setup.preroll_ms);
    // Broadcast until the fix-up: readers then read packets to the end of
    // whatever was written instead of trusting the zero counts.
    w.u32(totals.finished ? flag_seekable : flag_broadcast);
    // Minimum and maximum packet size: equal, because all data packets have one fixed length.
    w.u32(setup.packet_size);
    w.u32(setup.packet_size);
    // Summed in 64 bits so that the total cannot wrap before it is clamped: two streams of
    // 3,000,000,000 bits per second are written as 4,294,967,295.
    std::uint64_t max_bitrate = 0;
    for (const MuxStream& s : streams)
        max_bitrate += s.peak_bitrate();
    w.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(max_bitrate, UINT32_MAX)));
    w.end_object(start);
}

// Writes a single entry, which is why the language indexes elsewhere in the header are all 0.
void write_language_list(ByteWriter& w) {
    const std::size_t start = w.begin_object(guids::language_list);
    w.u16(1);
    const std::u16string tag = language_tag;
    // The length field is one byte and counts bytes, not characters: 12 for this tag, terminator
    // included.
    w.u8(static_cast<std::uint8_t>(utf16z_bytes(tag)));
    w.utf16z(tag);
    w.end_object(start);
}

void write_extended_stream_properties(ByteWriter& w, const MuxStream& s, std::uint32_t max_object_size) {
    const std::size_t start = w.begin_object(guids::extended_stream_properties);
    w.u64(0);  // start time: none given
    w.u64(0);  // end time: none given
    w.u32(s.average_bitrate());
    w.u32(s.buffer_ms());
    w.u32(0);  // initial buffer fullness
    w.u32(s.peak_bitrate());
    w.u32(s.peak_buffer_ms());
    w.u32(0);  // alternate initial buffer fullness
    w.u32(max_object_size);
    w.u32(flag_seekable);
    w.u16(s.number());
    w.u16(0);  // language: the only Language List entry
    // Average time per frame, in 100-ns units; audio has none and writes 0.
    w.u64(s.is_video() ? static_cast<std::uint64_t>(s.video().frame_duration) : 0);
    const bool named = !s.name().empty();
    // The count of stream names must agree with the block below, which writes one name record or
    // nothing.
    w.u16(named ? 1 : 0);
    w.u16(0);  // no payload extension systems: payloads carry only the standard replicated data
    if (named) {
        w.u16(0);
        w.u16(utf16z_bytes(s.name()));
        w.utf16z(s.name());
    }
    // Ends without an embedded Stream Properties Object; build_header_object() writes that one at
    // the top level for each stream.
    w.end_object(start);
}

// What each video stream's encoder gave up: fixed-size records, zero in the provisional header.
void write_coding_reports(ByteWriter& w, std::span<const MuxStream> streams) {
    constexpr std::uint16_t data_type_qword = 4;
    std::size_t records = 0;
    for (const MuxStream& s : streams)
        records += s.is_video() ? 5u : 0u;
    // Without video the object is left out. That depends on the kinds of stream alone, so both
    // builds agree on it and the header keeps its size.
    if (records == 0) return;
    const std::size_t start = w.begin_object(guids::metadata);
    w.u16(word(records));
    for (const MuxStream& s : streams) {
        if (!s.is_video()) continue;
        const VideoCodingReport& r = s.coding_report();
        // Must stay at five entries per video stream, the number counted into the record total
        // above.
        const std::pair<const char16_t*, std::uint64_t> figures[] = {
            {u"RateControl.Pictures", r.pictures},
            {u"RateControl.RepeatedPictures", r.repeated_pictures},
            {u"RateControl.OverflowedKeyFrames", r.overflowed_key_frames},
            {u"RateControl.LargestBufferBits", r.largest_buffer_bits},
            {u"RateControl.BufferBits", r.buffer_bits},
        };
        for (const auto& [name, value] : figures) {
            const std::u16string text = name;
            w.u16(0);  // language: readers stop at a record whose index is not 0
            w.u16(s.number());
            w.u16(utf16z_bytes(text));
            w.u16(data_type_qword);
            // Length of the value in bytes. A record is 12 fixed bytes, the name and the value:
            // "RateControl.Pictures" takes 12 + 42 + 8 = 62.
            w.u32(8);
            w.utf16z(text);
            w.u64(value);
        }
    }
    w.end_object(start);
}

void write_header_extension(ByteWriter& w, std::span<const MuxStream> streams, const FileTotals& totals) {
    const std::size_t start = w.begin_object(guids::header_extension);
    w.guid(guids::header_extension_reserved);
    w.u16(6);
    const std::size_t data_size_at = w.position();
    w.u32(0);
    write_language_list(w);
    for (std::size_t i = 0; i < streams.size(); ++i)
        write_extended_stream_properties(w, streams[i], totals.max_object_size.at(i));
    write_coding_reports(w, streams);
    // The extension's data size leaves out everything up to and including its own 4-byte field,
    // hence the extra 4; it comes to the object size less 46.
    w.patch_u32(data_size_at, static_cast<std::uint32_t>(w.position() - data_size_at - 4));
    w.end_object(start);
}

void write_video_type_specific(ByteWriter& w, const VideoStream& v) {
    const auto width = static_cast<std::uint32_t>(v.width);
    const auto height = static_cast<std::uint32_t>(v.height);
    // Also written below as a 16-bit length, so the private data may take at most 65535 - 40 =
    // 65495 bytes.
    const std::size_t format_size = 40 + v.codec_private.size();
    w.u32(width);
    w.u32(height);
    w.u8(0x02);  // reserved flags
    w.u16(word(format_size));
    // BITMAPINFOHEADER; biSize counts the private data that follows it.
    w.u32(static_cast<std::uint32_t>(format_size));
    w.u32(width);
    w.u32(height);
    w.u16(1);   // planes
    w.u16(24);  // bit count
    w.u32(v.fourcc);
    // Three bytes per pixel, widened before multiplying so the clamp sees more than 32 bits; 640 x
    // 480 gives 921600.
    w.u32(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{width} * height * 3, UINT32_MAX)));  // image size
    w.zeros(16);  // pels per metre, colours used/important
    w.bytes(v.codec_private);
}

void write_audio_type_specific(ByteWriter& w, const AudioStream& a) {
    // WAVEFORMATEX followed by the codec's extra bytes.
    w.u16(a.format_tag);
    w.u16(a.channels);
    w.u32(a.sample_rate);
    w.u32(a.avg_bytes_per_sec);
    w.u16(a.block_align);
    w.u16(a.bits_per_sample);
    w.u16(word(a.codec_extra.size()));
    w.bytes(a.codec_extra);
}

// Always 8 bytes, the error correction length that write_stream_properties() measures for audio.
// The two block_align fields are the virtual packet and virtual chunk lengths.
void write_audio_spread(ByteWriter& w, const AudioStream& a) {
    w.u8(1);  // span 1: blocks are not scrambled
    w.u16(a.block_align);
    w.u16(a.block_align);
    w.u16(1);  // silence data length
    w.u8(0);
}

void write_stream_properties(ByteWriter& w, const MuxStream& s) {
    const std::size_t start = w.begin_object(guids::stream_properties);
    w.guid(s.is_video() ? guids::stream_type_video : guids::stream_type_audio);
    w.guid(s.is_video() ? guids::no_error_correction : guids::audio_spread);
    w.u64(0);  // time offset
    const std::size_t lengths_at = w.position();
    w.u32(0);
    w.u32(0);
    // The stream number occupies the low 7 bits of a flags field whose top bit marks encrypted
    // content, so a number above 127 would disturb other bits.
    w.u16(s.number());
    w.u32(0);  // reserved
    const std::size_t type_start = w.position();
    if (s.is_video())
        write_video_type_specific(w, s.video());
    else
        write_audio_type_specific(w, s.audio());
    const std::size_t correction_start = w.position();
    if (!s.is_video()) write_audio_spread(w, s.audio());
    // Both lengths are measured from what was actually written. Video gets 51 bytes plus its
    // private data and a correction length of 0; audio gets 18 plus its extra bytes, then 8.
    w.patch_u32(lengths_at, static_cast<std::uint32_t>(correction_start - type_start));
    w.patch_u32(lengths_at + 4, static_cast<std::uint32_t>(w.position() - correction_start));
    w.end_object(start);
}

// Lengths here count UTF-16 units, not bytes: a three-letter name writes 4 and then 8 bytes. An
// empty string is a bare 0 with no terminator.
void write_codec_string(ByteWriter& w, const std::u16string& s) {
    if (s.empty()) {
        w.u16(0);
        return;
    }
    w.u16(word(s.size() + 1));
    w.utf16z(s);
}

void write_codec_list(ByteWriter& w, std::span<const MuxStream> streams) {
    const std::size_t start = w.begin_object(guids::codec_list);
    w.guid(guids::codec_list_reserved);
    w.u32(static_cast<std::uint32_t>(streams.size()));
    for (const MuxStream& s : streams) {
        w.u16(s.is_video() ? 1 : 2);
        write_codec_string(w, s.codec_name());
        write_codec_string(w, s.codec_description());
        if (s.is_video()) {
            // Length in bytes of the codec information that follows: 4 for a FourCC, 2 for a
            // format tag.
            w.u16(4);
            w.u32(s.video().fourcc);
        } else {
            w.u16(2);
            w.u16(s.audio().format_tag);
        }
    }
    w.end_object(start);
}

void write_stream_bitrate_properties(ByteWriter& w, std::span<const MuxStream> streams) {
    const std::size_t start = w.begin_object(guids::stream_bitrate_properties);
    w.u16(word(streams.size()));
    for (const MuxStream& s : streams) {
        w.u16(s.number());
        w.u32(s.average_bitrate());
    }
    w.end_object(start);
}

}  // namespace

std::vector<std::uint8_t> build_header_object(std::span<const MuxStream> streams, const FileSetup& setup,
                                              const FileTotals& totals) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    const std::size_t start = w.begin_object(guids::header_object);
    const std::size_t count_at = w.position();
    w.u32(0);
    w.u8(0x01);
    w.u8(0x02);

    // Counts direct children only; objects nested in the header extension are not included. One
    // video and one audio stream without padding give 2 + 2 + 2 = 6.
    std::uint32_t children = 0;
    write_file_properties(w, streams, setup, totals);
    write_header_extension(w, streams, totals);
    children += 2;
    for (const MuxStream& s : streams) {
        write_stream_properties(w, s);
        ++children;
    }
    write_codec_list(w, streams);
    write_stream_bitrate_properties(w, streams);
    children += 2;
    if (setup.header_padding != 0) {
        // Takes 24 bytes of GUID and size on top of the requested zeros.
        const std::size_t padding = w.begin_object(guids::padding);
        w.zeros(setup.header_padding);
        w.end_object(padding);
        ++children;
    }
    w.patch_u32(count_at, children);
    w.end_object(start);
    return out;
}

std::vector<std::uint8_t> build_data_object_header(const FileSetup& setup, const FileTotals& totals) {
    std::vector<std::uint8_t> out;
    out.reserve(data_object_header_size);
    ByteWriter w(out);
    // Written by hand instead of with begin_object(), because the size must cover packets that are
    // not in this vector: 100 packets of 3200 bytes give 50 + 320000 = 320050.
    w.guid(guids::data_object);
    // While recording no packets are counted (size 50): readers then read
    // to the end of the file.
    w.u64(data_object_header_size + totals.data_packets * setup.packet_size);
    // Has to match the id in the File Properties Object, so both builds need the same FileSetup.
    w.guid(setup.file_id);
    w.u64(totals.data_packets);
    w.u8(0x01);
    w.u8(0x01);
    return out;
}

}  // namespace asf
