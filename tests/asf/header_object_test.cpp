// The header's bytes against the documented layout: object sizes, the
// stream properties examples, the codec list, the names, and the
// provisional-versus-final values.
#include <gtest/gtest.h>

#include <string>

#include "asf_file_parser.h"
#include "memory_sink.h"
#include "sample_fixtures.h"

namespace asf_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies n bytes from offset at into a new vector. There is no bounds check, so at + n must lie
// within b; callers pass offsets and sizes that come from a parsed object.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Reads units 16-bit little-endian values, so it covers 2 * units bytes. The terminating null is
// not treated specially: a caller that wants it checked counts it in units and compares against a
// string ending in u'\0'.
std::u16string utf16_at(const Bytes& b, std::size_t at, std::size_t units) {
    std::u16string s;
    for (std::size_t i = 0; i < units; ++i)
        s.push_back(static_cast<char16_t>(read_le(b, at + 2 * i, 2)));
    return s;
}

// The objects inside the Header Extension.
std::vector<ObjectSpan> extension_children(const Bytes& file, const ParsedFile& parsed) {
    // Walks the nested objects by their own size fields. The extension's fixed part is 46 bytes
    // (24 of GUID and size, a 16-byte reserved GUID, a 2-byte field and the 4-byte data length at
    // offset 42), so the children start at 46 and end after that data length. A child needs at
    // least its 24 header bytes before the end to be read. A file without the extension gives an
    // empty list.
    std::vector<ObjectSpan> out;
    const ObjectSpan* ext = parsed.child(ids::header_extension);
    if (ext == nullptr) return out;
    const std::size_t end = ext->offset + 46 + read_le(file, ext->offset + 42, 4);
    for (std::size_t at = ext->offset + 46; at + 24 <= end; at += read_le(file, at + 16, 8))
        out.push_back({read_guid(file, at), at, read_le(file, at + 16, 8)});
    return out;
}

// Streams exactly as in the layout examples: 640x480 WMV3 and 44.1 kHz stereo wmav2, no stream names.
asf::VideoStream example_video() {
    // Clearing the name matters for the sizes: a named stream's extended properties grow past the
    // 88 bytes that the layout test expects.
    asf::VideoStream v = wmv3_stream(640, 480);
    v.name.clear();
    return v;
}

// The block size belongs to the sample rate: 2048 samples at 44.1 kHz last about 46.4 ms, which at
// 128 kbit/s is 743 bytes. Changing one without the other breaks the expected bytes and the block
// times in write_file.
asf::AudioStream example_audio() {
    asf::AudioStream a = wma_stream();
    a.name.clear();
    a.sample_rate = 44100;
    a.block_align = 743;
    a.codec_description = u"128 kbps, 44 kHz, stereo 1-pass CBR";
    return a;
}

// Two copies of the same sink, taken at different moments. Finishing rewrites fields in the
// header, so the provisional bytes have to be copied before any sample is written.
struct Written {
    Bytes provisional;  // what begin() wrote
    // The whole file after finish(), with the placeholders filled in.
    Bytes finished;
};

// The names of the coding report's records, in the order written.
const std::u16string report_names[] = {u"RateControl.Pictures", u"RateControl.RepeatedPictures",
                                       u"RateControl.OverflowedKeyFrames", u"RateControl.LargestBufferBits",
                                       u"RateControl.BufferBits"};
// Size of the metadata object: 24 bytes of object header, a 2-byte record count, then per record
// 12 fixed bytes, an 8-byte value and the name in UTF-16. The five name lengths add up to 130
// characters plus 5 nulls, so the total is 24 + 2 + 100 + 270 = 396 bytes. A changed or added name
// in report_names must be carried over here by hand.
constexpr std::uint64_t report_object_size = 24 + 2 + 5 * (12 + 8) + 2 * (20 + 28 + 31 + 29 + 22 + 5);

// Runs one muxer from add_stream to finish with a small fixed set of samples and returns both
// snapshots. The video has to be stream 1 and the audio stream 2, since the writes use those
// numbers. The checks are EXPECT rather than ASSERT because ASSERT returns without a value and so
// cannot be used in a function that returns one; a failed step is recorded and the run goes on.
Written write_file(const asf::VideoStream& video, const asf::AudioStream& audio, asf::MuxerConfig config = {},
                   const asf::VideoCodingReport* report = nullptr, std::uint32_t key_frame_bytes = 7000) {
    MemorySink sink;
    asf::Muxer muxer(sink, config);
    EXPECT_EQ(muxer.add_stream(video), asf::Status::ok);
    EXPECT_EQ(muxer.add_stream(audio), asf::Status::ok);
    EXPECT_EQ(muxer.begin(), asf::Status::ok);
    Written w;
    // Taken between begin() and the first write, so it holds only what is known before any sample
    // arrives.
    w.provisional = sink.bytes;
    // A key frame of 7000 bytes, a smaller frame, and two audio blocks.
    EXPECT_EQ(muxer.write(1, 0, true, Bytes(key_frame_bytes, 0x11)), asf::Status::ok);
    EXPECT_EQ(muxer.write(2, 0, true, Bytes(audio.block_align, 0x22)), asf::Status::ok);
    EXPECT_EQ(muxer.write(1, video.frame_duration, false, Bytes(900, 0x33)), asf::Status::ok);
    // 464'399 ticks of 100 ns is the length of one 2048-sample block at 44.1 kHz, so the second
    // block follows the first without a gap there. The time stays the same for streams at other
    // sample rates.
    EXPECT_EQ(muxer.write(2, 464'399, true, Bytes(audio.block_align, 0x44)), asf::Status::ok);
    // The report has to go in before finish(); afterwards the muxer answers bad_state.
    if (report != nullptr) {
        EXPECT_EQ(muxer.report_coding(video.number, *report), asf::Status::ok);
    }
    EXPECT_EQ(muxer.finish(), asf::Status::ok);
    w.finished = sink.bytes;
    return w;
}

// Compares both objects whole, header included, so a wrong size field, a shifted field or a
// missing byte all fail. The parser is used only to find where the objects start and end.
TEST(HeaderObject, StreamPropertiesMatchTheDocumentedExampleBytes) {
    const Bytes video_expected = {
        0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65, 0x85,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD,
        0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B, 0x00, 0x57, 0xFB, 0x20, 0x55, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00,
        0x80, 0x5F, 0x5C, 0x44, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x37, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0xE0, 0x01, 0x00,
        0x00, 0x02, 0x2C, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0xE0, 0x01, 0x00, 0x00, 0x01,
        0x00, 0x18, 0x00, 0x57, 0x4D, 0x56, 0x33, 0x00, 0x10, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4F, 0xF9, 0x88, 0x01};
    const Bytes audio_expected = {
        0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65, 0x72,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD,
        0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B, 0x50, 0xCD, 0xC3, 0xBF, 0x8F, 0x61, 0xCF, 0x11, 0x8B, 0xB2, 0x00,
        0xAA, 0x00, 0xB4, 0xE2, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00,
        0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x01, 0x02, 0x00, 0x44, 0xAC, 0x00,
        0x00, 0x80, 0x3E, 0x00, 0x00, 0xE7, 0x02, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0xE7, 0x02, 0xE7, 0x02, 0x01, 0x00, 0x00};
    const Written w = write_file(example_video(), example_audio());
    const ParsedFile parsed = parse_file(w.finished);
    // The front() call is evaluated only when the assertion fails, and then the list has at least
    // one entry.
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    // The second argument picks the nth object with that id, counting from 0; the objects stand in
    // the order in which the streams were added.
    const ObjectSpan* video = parsed.child(ids::stream_properties, 0);
    const ObjectSpan* audio = parsed.child(ids::stream_properties, 1);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(slice(w.finished, video->offset, video->size), video_expected);
    EXPECT_EQ(slice(w.finished, audio->offset, audio->size), audio_expected);
}

// Checks the order, the sizes and the count of the top-level objects, then descends into the
// header extension. Sizes are written as sums of their parts so that a failure points to the part
// that changed.
TEST(HeaderObject, LayoutHasTheDocumentedChildrenAndSizes) {
    const Written w = write_file(example_video(), example_audio());
    const ParsedFile parsed = parse_file(w.finished);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    EXPECT_EQ(read_guid(w.finished, 0), ids::header);
    // The sums by part: the extension is 46 fixed bytes + 39 for the language list + 2 * 88 for
    // the streams = 261, plus the 396 of the metadata object. In the codec list, 24 + 16 + 4 is
    // header, reserved GUID and count; the video entry takes 56 bytes and the audio entry 130
    // because of its longer name and its description. The bitrate object is 24 + 2 + 2 * 6 = 38.
    const std::vector<std::pair<GuidBytes, std::uint64_t>> expected = {
        {ids::file_properties, 104},
        {ids::header_extension, 261 + report_object_size},
        {ids::stream_properties, 133},
        {ids::stream_properties, 114},
        {ids::codec_list, 24 + 16 + 4 + 56 + 130},
        {ids::stream_bitrate_properties, 38}};
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(parsed.header_children.size(), expected.size());
    EXPECT_EQ(parsed.declared_children, expected.size());
    // The header's own fixed part is 30 bytes: 24 of GUID and size, a 4-byte child count and 2
    // reserved bytes. With the six children the total is 1306.
    std::uint64_t total = 30;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(parsed.header_children[i].id, expected[i].first) << "child " << i;
        EXPECT_EQ(parsed.header_children[i].size, expected[i].second) << "child " << i;
        total += expected[i].second;
    }
    EXPECT_EQ(parsed.header_size, total);
    // The data object follows the header directly, so its offset equals the header size.
    EXPECT_EQ(parsed.data_offset, total);

    const ObjectSpan* ext = parsed.child(ids::header_extension);
    EXPECT_EQ(read_guid(w.finished, ext->offset + 24), ids::header_extension_reserved);
    EXPECT_EQ(read_le(w.finished, ext->offset + 40, 2), 6u);
    // The length field counts only the nested objects, not the 46 fixed bytes before them: 657 -
    // 46 = 611.
    EXPECT_EQ(read_le(w.finished, ext->offset + 42, 4), 261u + report_object_size - 46u);
    const std::vector<ObjectSpan> inner = extension_children(w.finished, parsed);
    ASSERT_EQ(inner.size(), 4u);
    EXPECT_EQ(inner[0].id, ids::language_list);
    // 24 header bytes, a 2-byte count, a 1-byte length and 12 bytes of text make 39. Because the
    // length takes a single byte, the text starts at the odd offset 27.
    EXPECT_EQ(inner[0].size, 39u);
    EXPECT_EQ(w.finished[inner[0].offset + 26], 12);  // "en-us" + null, in bytes
    EXPECT_EQ(utf16_at(w.finished, inner[0].offset + 27, 5), u"en-us");
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(inner[static_cast<std::size_t>(i)].id, ids::extended_stream_properties);
        EXPECT_EQ(inner[static_cast<std::size_t>(i)].size, 88u);
    }
    EXPECT_EQ(inner[3].id, ids::metadata);
    // The metadata object is there at full size although this file was given no coding report.
    EXPECT_EQ(inner[3].size, report_object_size);
    // Bitrate records: stream 1 at 1 Mbit/s, stream 2 at 128 kbit/s.
    const ObjectSpan* rates = parsed.child(ids::stream_bitrate_properties);
    EXPECT_EQ(slice(w.finished, rates->offset + 24, 14),
              (Bytes{0x02, 0x00, 0x01, 0x00, 0x40, 0x42, 0x0F, 0x00, 0x02, 0x00, 0x00, 0xF4, 0x01, 0x00}));
}

// Reads the list entry by entry with a running offset. Each length read from the file moves the
// offset on, so those lengths are checked with ASSERT: after a wrong one the later reads would
// land in unrelated bytes.
TEST(HeaderObject, CodecListNamesTheCodecsInStreamOrder) {
    const Written w = write_file(example_video(), example_audio());
    const ParsedFile parsed = parse_file(w.finished);
    const ObjectSpan* list = parsed.child(ids::codec_list);
    ASSERT_NE(list, nullptr);
    std::size_t at = list->offset + 24;
    EXPECT_EQ(read_guid(w.finished, at), ids::codec_list_reserved);
    EXPECT_EQ(read_le(w.finished, at + 16, 4), 2u);
    // Steps over the 16-byte reserved GUID and the 4-byte entry count to the first entry.
    at += 20;
    // One codec entry in file order: type, name, description, then codec-specific bytes. Each of
    // the last three is preceded by a 2-byte length.
    struct Entry {
        std::uint16_t type;
        std::u16string name;
        std::u16string description;
        Bytes info;
    };
    const Entry expected[] = {{1, u"Windows Media Video 9", u"", {0x57, 0x4D, 0x56, 0x33}},
                              {2, u"Windows Media Audio 9.2", u"128 kbps, 44 kHz, stereo 1-pass CBR", {0x61, 0x01}}};
    for (const Entry& e : expected) {
        EXPECT_EQ(read_le(w.finished, at, 2), e.type);
        const std::size_t name_units = read_le(w.finished, at + 2, 2);
        ASSERT_EQ(name_units, e.name.size() + 1);  // WCHARs including the null
        EXPECT_EQ(utf16_at(w.finished, at + 4, name_units), e.name + u'\0');
        at += 4 + 2 * name_units;
        const std::size_t description_units = read_le(w.finished, at, 2);
        // An empty description is stored with length 0 and no text at all, not as a single null
        // with length 1. The video entry covers this case, the audio entry the other: 35
        // characters + null = 36.
        ASSERT_EQ(description_units, e.description.empty() ? 0 : e.description.size() + 1);
        if (description_units != 0) {
            EXPECT_EQ(utf16_at(w.finished, at + 2, description_units), e.description + u'\0');
        }
        at += 2 + 2 * description_units;
        // Unlike the two text lengths, which count 16-bit units, this one counts bytes: 4 for the
        // video entry and 2 for the audio entry.
        ASSERT_EQ(read_le(w.finished, at, 2), e.info.size());
        EXPECT_EQ(slice(w.finished, at + 2, e.info.size()), e.info);
        at += 2 + e.info.size();
    }
    // Ending exactly at the object's end shows that no bytes are left over and that the object
    // size agrees with its entries.
    EXPECT_EQ(at, list->offset + list->size);
}

// Uses values that differ between the two streams and between average and peak, so that swapped
// fields or swapped streams are noticed.
TEST(HeaderObject, ExtendedStreamPropertiesCarryRatesWindowsFrameTimeAndNames) {
    asf::VideoStream video = wmv3_stream(640, 480, 333'667);
    video.peak_bitrate = 1'500'000;
    video.buffer_window_ms = 5000;
    const Written w = write_file(video, wma_stream());
    const ParsedFile parsed = parse_file(w.finished);
    const std::vector<ObjectSpan> inner = extension_children(w.finished, parsed);
    ASSERT_EQ(inner.size(), 4u);
    struct Expected {
        std::uint32_t rate, window, peak, max_object;
        std::uint16_t number;
        std::uint64_t frame_time;
        std::u16string name;
    };
    // The largest object is measured from what write_file wrote: the 7000-byte key frame for video
    // and the 682-byte block for audio. Audio has no fixed frame time and carries 0, and its peak
    // equals its average rate.
    const Expected expected[] = {{1'000'000, 5000, 1'500'000, 7000, 1, 333'667, u"Video"},
                                 {128'000, 3000, 128'000, 682, 2, 0, u"Audio"}};
    for (std::size_t i = 0; i < 2; ++i) {
        // Index 0 is the language list, so stream i has its object at i + 1.
        const std::size_t at = inner[i + 1].offset;
        const Expected& e = expected[i];
        // A named stream adds 4 bytes (language index and name length) and the text with its null
        // to the 88 fixed bytes. "Video" gives 88 + 4 + 12 = 104.
        EXPECT_EQ(inner[i + 1].size, 88u + 4u + 2u * (e.name.size() + 1));
        EXPECT_EQ(read_le(w.finished, at + 40, 4), e.rate);
        EXPECT_EQ(read_le(w.finished, at + 44, 4), e.window);
        EXPECT_EQ(read_le(w.finished, at + 52, 4), e.peak);
        // The same window as at offset 44: one field belongs to the average rate, this one to the
        // peak rate.
        EXPECT_EQ(read_le(w.finished, at + 56, 4), e.window);
        EXPECT_EQ(read_le(w.finished, at + 64, 4), e.max_object);
        EXPECT_EQ(read_le(w.finished, at + 68, 4), 2u);  // seekable
        EXPECT_EQ(read_le(w.finished, at + 72, 2), e.number);
        EXPECT_EQ(read_le(w.finished, at + 76, 8), e.frame_time);
        EXPECT_EQ(read_le(w.finished, at + 84, 2), 1u);  // one name
        EXPECT_EQ(read_le(w.finished, at + 86, 2), 0u);  // no payload extensions
        EXPECT_EQ(read_le(w.finished, at + 88, 2), 0u);  // language index
        // This name length is in bytes, so "Video" with its null gives 12, whereas the codec list
        // would count 6.
        EXPECT_EQ(read_le(w.finished, at + 90, 2), 2 * (e.name.size() + 1));
        EXPECT_EQ(utf16_at(w.finished, at + 92, e.name.size() + 1), e.name + u'\0');
    }
    // Preroll follows the largest buffer window; the maximum bitrate adds the peaks.
    EXPECT_EQ(parsed.properties.preroll_ms, 5000u);
    EXPECT_EQ(parsed.properties.max_bitrate, 1'500'000u + 128'000u);
}

// Checks the fix-up from both sides: the fields that must change hold the right values before and
// after, and a byte-by-byte comparison shows that nothing else in the header moved.
TEST(HeaderObject, ProvisionalHeaderDiffersFromTheFinalOnlyInThePlaceholders) {
    asf::MuxerConfig config;
    config.creation_time = 133'485'408'000'000'000ULL;
    // All figures are nonzero, so the report's placeholders really do change between the two
    // snapshots.
    const asf::VideoCodingReport report{2, 1, 1, 70'000, 60'000};
    const Written w = write_file(wmv3_stream(), wma_stream(), config, &report);
    const ParsedFile first = parse_file(w.provisional);
    const ParsedFile last = parse_file(w.finished);
    ASSERT_TRUE(first.problems.empty()) << first.problems.front();
    ASSERT_TRUE(last.problems.empty()) << last.problems.front();

    // The provisional header: Broadcast, nothing counted, the data object 50 bytes.
    EXPECT_EQ(w.provisional.size(), first.data_offset + 50);
    EXPECT_EQ(first.properties.flags, 1u);
    EXPECT_EQ(first.properties.file_size, 0u);
    EXPECT_EQ(first.properties.data_packets, 0u);
    EXPECT_EQ(first.properties.play_duration, 0u);
    EXPECT_EQ(first.properties.send_duration, 0u);
    EXPECT_EQ(first.data_object_size, 50u);
    EXPECT_EQ(first.data_total_packets, 0u);
    // ... and already final in what is known at the start.
    EXPECT_EQ(first.properties.preroll_ms, 3000u);
    EXPECT_EQ(first.properties.min_packet_size, 3200u);
    EXPECT_EQ(first.properties.creation_time, config.creation_time);

    // Broadcast is cleared and seekable is set, which goes with the index that is checked further
    // down.
    EXPECT_EQ(last.properties.flags, 2u);
    EXPECT_EQ(last.properties.file_size, w.finished.size());
    EXPECT_EQ(last.properties.data_packets, last.packets.size());
    EXPECT_EQ(last.data_total_packets, last.packets.size());
    // Packets have a fixed size of 3200 bytes, so the object size follows from the count alone.
    EXPECT_EQ(last.data_object_size, 50 + last.packets.size() * 3200);
    // The last sample to end is the audio block at 46.4 ms, lasting 2048 / 48000 s;
    // the play duration adds the preroll.
    constexpr std::uint64_t end = 464'399 + 2048 * 10'000'000ULL / 48000;
    // In numbers: the block starts at 464'399 and lasts 426'666 ticks, so end is 891'065. The
    // preroll of 3000 ms is 30'000'000 ticks, which gives 30'891'065.
    EXPECT_EQ(last.properties.play_duration, end + 3000 * 10'000u);
    EXPECT_EQ(last.properties.send_duration, end);
    // The id is settled in begin(), and finish() must reuse it: header and index belong together
    // only if their ids match.
    EXPECT_EQ(last.properties.file_id, first.properties.file_id);
    ASSERT_TRUE(last.index.has_value());
    EXPECT_EQ(last.index->file_id, last.properties.file_id);

    // Every byte that changed lies in a field the fix-up is meant to patch.
    const std::size_t fp = last.child(ids::file_properties)->offset;
    // Pairs of offset and length. In the file properties they are file size, packet count, play
    // duration, send duration and flags; in the data object its size and its packet count. The
    // creation time at fp + 48 is left out because it is final from the start. Offsets taken from
    // the finished file also hold for the provisional one, since the header keeps its size.
    std::vector<std::pair<std::size_t, std::size_t>> patchable = {{fp + 40, 8},
                                                                  {fp + 56, 8},
                                                                  {fp + 64, 8},
                                                                  {fp + 72, 8},
                                                                  {fp + 88, 4},
                                                                  {last.data_offset + 16, 8},
                                                                  {last.data_offset + 40, 8}};
    for (const ObjectSpan& inner : extension_children(w.finished, last)) {
        // The largest object size of a stream is known only once all its samples have been
        // written.
        if (inner.id == ids::extended_stream_properties) patchable.push_back({inner.offset + 64, 4});
        // The coding report's values, each the last 8 bytes of its record.
        std::size_t record = inner.offset + 26;
        for (const std::u16string& name : report_names) {
            if (inner.id != ids::metadata) break;
            // Moves past the whole record: 12 fixed bytes, the name with its null, the 8-byte
            // value. The first record is 12 + 42 + 8 = 62 bytes long, so its value lies at 80 to
            // 87 within the object.
            record += 12 + 2 * (name.size() + 1) + 8;
            patchable.push_back({record - 8, 8});
        }
    }
    // Runs over the provisional length only; the packets and the index that follow in the finished
    // file have nothing to be compared with.
    for (std::size_t i = 0; i < w.provisional.size(); ++i) {
        if (w.provisional[i] == w.finished[i]) continue;
        const bool allowed = std::any_of(patchable.begin(), patchable.end(),
                                         [&](auto f) { return i >= f.first && i < f.first + f.second; });
        EXPECT_TRUE(allowed) << "byte " << i << " changed outside the placeholders";
    }
}

// What the encoder gave up reaches the file in a Metadata Object: one QWORD record per figure
// for the video stream, under names a host looks for.
TEST(HeaderObject, TheCodingReportGoesIntoMetadataRecordsOfTheVideoStream) {
    // Five different values, so a record written under the wrong name cannot pass.
    const asf::VideoCodingReport report{190, 91, 2, 412'345, 3'000'000};
    const Written w = write_file(example_video(), example_audio(), {}, &report);
    const ParsedFile parsed = parse_file(w.finished);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    const std::vector<ObjectSpan> inner = extension_children(w.finished, parsed);
    ASSERT_EQ(inner.size(), 4u);
    ASSERT_EQ(inner[3].id, ids::metadata);
    EXPECT_EQ(read_le(w.finished, inner[3].offset + 24, 2), 5u);
    const std::uint64_t values[] = {190, 91, 2, 412'345, 3'000'000};
    std::size_t at = inner[3].offset + 26;
    for (std::size_t r = 0; r < 5; ++r) {
        const std::u16string& name = report_names[r];
        EXPECT_EQ(read_le(w.finished, at, 2), 0u);      // language index
        EXPECT_EQ(read_le(w.finished, at + 2, 2), 1u);  // the video stream
        // The length is in bytes and includes the null. It stops the test when wrong, because the
        // value and the later records would then be read from the wrong place.
        ASSERT_EQ(read_le(w.finished, at + 4, 2), 2 * (name.size() + 1));
        EXPECT_EQ(read_le(w.finished, at + 6, 2), 4u);  // QWORD
        EXPECT_EQ(read_le(w.finished, at + 8, 4), 8u);
        EXPECT_EQ(utf16_at(w.finished, at + 12, name.size() + 1), name + u'\0');
        at += 12 + 2 * (name.size() + 1);
        EXPECT_EQ(read_le(w.finished, at, 8), values[r]) << "record " << r;
        at += 8;
    }
    EXPECT_EQ(at, inner[3].offset + inner[3].size);
    // Written as zeros at the start: the header keeps its size.
    EXPECT_EQ(parse_file(w.provisional).header_size, parsed.header_size);
}

// Stream 2 is audio and stream 3 was never added; both are refused as invalid_stream. The last
// call uses the valid stream 1, so its bad_state can come only from the finished muxer.
TEST(HeaderObject, ACodingReportIsForAVideoStreamBeforeTheFinish) {
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.add_stream(wma_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.begin(), asf::Status::ok);
    EXPECT_EQ(muxer.report_coding(2, {}), asf::Status::invalid_stream);
    EXPECT_EQ(muxer.report_coding(3, {}), asf::Status::invalid_stream);
    EXPECT_EQ(muxer.report_coding(1, {}), asf::Status::ok);
    ASSERT_EQ(muxer.write(1, 0, true, Bytes(100, 0x11)), asf::Status::ok);
    ASSERT_EQ(muxer.finish(), asf::Status::ok);
    EXPECT_EQ(muxer.report_coding(1, {}), asf::Status::bad_state);
}

// A constant bitrate whose key frame did not fit its buffer: the header keeps the bitrate and
// gives the buffer the stream turned out to need (in both the average's and the peak's field).
TEST(HeaderObject, AConstantBitrateThatOverflowedItsBufferDeclaresTheBufferItNeeded) {
    asf::VideoStream video = example_video();
    // The worked numbers below depend on these fixture values, so the test stops here if the
    // fixture changes.
    ASSERT_EQ(video.bitrate, 1'000'000u);
    ASSERT_EQ(video.buffer_window_ms, 3000u);
    // At 1 Mbit/s a frame of 7000 bytes takes 56 ms and fits the 3000 ms buffer, which stays as
    // declared. A frame of 500'000 bytes is 4'000'000 bits and takes 4000 ms, so the buffer is
    // raised to that.
    for (const auto& [key_frame_bytes, buffer_ms] : {std::pair{7000u, 3000u}, std::pair{500'000u, 4000u}}) {
        const Written w = write_file(video, example_audio(), {}, nullptr, key_frame_bytes);
        const ParsedFile parsed = parse_file(w.finished);
        const std::vector<ObjectSpan> inner = extension_children(w.finished, parsed);
        ASSERT_EQ(inner[1].id, ids::extended_stream_properties);
        const std::size_t at = inner[1].offset;
        EXPECT_EQ(read_le(w.finished, at + 40, 4), 1'000'000u);
        EXPECT_EQ(read_le(w.finished, at + 44, 4), buffer_ms) << key_frame_bytes << " bytes";
        EXPECT_EQ(read_le(w.finished, at + 52, 4), 1'000'000u);
        EXPECT_EQ(read_le(w.finished, at + 56, 4), buffer_ms) << key_frame_bytes << " bytes";
        // The preroll keeps the declared 3000 ms even when the buffer field grows.
        EXPECT_EQ(parsed.properties.preroll_ms, 3000u);
    }
}

// A peak-constrained stream whose key frame passed the peak: the header gives the peak measured.
TEST(HeaderObject, AVariableBitrateDeclaresThePeakItReachedWherePastTheDeclaredOne) {
    // The peak is measured over the 1000 ms buffer, which takes in both video frames.
    asf::VideoStream video = example_video();
    video.variable_bitrate = true;
    video.peak_bitrate = 1'500'000;
    video.peak_buffer_ms = 1000;
    // The large key frame and the 900-byte frame after it are 500'900 bytes, or 4'007'200 bits,
    // within one second. With 7000 bytes the sum is 63'200 bits, well below the declared
    // 1'500'000, which therefore stands.
    for (const auto& [key_frame_bytes, peak] : {std::pair{7000u, 1'500'000u}, std::pair{500'000u, 4'007'200u}}) {
        const Written w = write_file(video, example_audio(), {}, nullptr, key_frame_bytes);
        const ParsedFile parsed = parse_file(w.finished);
        const std::vector<ObjectSpan> inner = extension_children(w.finished, parsed);
        ASSERT_EQ(inner[1].id, ids::extended_stream_properties);
        EXPECT_EQ(read_le(w.finished, inner[1].offset + 52, 4), peak) << key_frame_bytes << " bytes";
        // Only the rate is raised; the window it refers to stays as declared.
        EXPECT_EQ(read_le(w.finished, inner[1].offset + 56, 4), 1000u);
    }
}

// The requested room excludes the padding object's own 24-byte header, so 1000 bytes become an
// object of 1024. It adds one child to the usual six, and the header grows by the full 1024.
TEST(HeaderObject, PaddingObjectReservesTheRequestedRoom) {
    asf::MuxerConfig config;
    config.header_padding = 1000;
    const Written padded = write_file(example_video(), example_audio(), config);
    const Written plain = write_file(example_video(), example_audio());
    const ParsedFile parsed = parse_file(padded.finished);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    const ObjectSpan* padding = parsed.child(ids::padding);
    ASSERT_NE(padding, nullptr);
    EXPECT_EQ(padding->size, 1024u);
    EXPECT_EQ(parsed.declared_children, 7u);
    EXPECT_EQ(parsed.header_size, parse_file(plain.finished).header_size + 1024);
    for (std::size_t i = 24; i < padding->size; ++i)
        ASSERT_EQ(padded.finished[padding->offset + i], 0);
}

}  // namespace
}  // namespace asf_test
