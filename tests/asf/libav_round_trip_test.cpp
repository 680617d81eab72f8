// Files read back by libavformat and ffprobe: streams, payload bytes, order,
// timestamps, key flags, duration, seeking through the index, and files cut
// short or never finished.
#include <gtest/gtest.h>

#include <map>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

#include "asf_file_parser.h"
#include "libav_reader.h"
#include "memory_sink.h"
#include "sample_fixtures.h"

namespace asf_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Muxes synthetic video and audio into memory, writes the bytes to a temporary file and compares
// what libavformat or ffprobe reads from it with the samples that went in. A RoundTripCase feeds
// record(), whose Recording keeps both the file and its source samples, so the tests can check one
// against the other. demux_file() results are split by by_stream() and compared through
// expect_same_samples(). For damaged or unfinished files, parse_file() and complete_within() first
// work out how many samples must survive. The ASF stream numbers are 1 and 2, while libavformat's
// indexes for them are 0 and 1.
struct RoundTripCase {
    const char* name;
    // In 100 ns units: 400'000 is 25 frames a second, 333'667 about 29.97.
    std::int64_t frame_duration;
    int frames;
    int key_interval;
    std::uint32_t sample_rate;  // 0: video only
    std::uint16_t channels;
    std::uint16_t block_align;
    // With sample_rate this gives the block length in record(): 2048 samples at 48000 Hz last
    // 426'666 ticks.
    std::uint32_t samples_per_block;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RoundTripCase.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name << ": " << c.frames << " frames of " << c.frame_duration << " x 100 ns, a key frame every "
         << c.key_interval;
    if (c.sample_rate == 0)
        *out << ", no audio";
    else
        *out << ", audio " << c.sample_rate << " Hz x" << c.channels << " in " << c.block_align << "-byte blocks of "
             << c.samples_per_block << " samples";
}

// The streams and samples are kept beside the finished bytes because they are the expected values
// for everything read back.
struct Recording {
    asf::VideoStream video_stream;
    asf::AudioStream audio_stream;
    std::vector<Sample> video;
    std::vector<Sample> audio;
    Bytes file;
    std::int64_t end_time = 0;  // 100 ns
};

// Uses EXPECT rather than ASSERT throughout, since ASSERT macros work only in functions returning
// void. A muxer failure is therefore reported, but the recording is still returned.
Recording record(const RoundTripCase& c, bool finish = true) {
    Recording r;
    r.video_stream = wmv3_stream(320, 240, c.frame_duration);
    r.audio_stream = wma_stream();
    r.audio_stream.sample_rate = c.sample_rate;
    r.audio_stream.channels = c.channels;
    r.audio_stream.block_align = c.block_align;
    r.audio_stream.samples_per_block = c.samples_per_block;
    r.video = video_samples(r.video_stream, c.frames, c.key_interval);
    r.end_time = c.frames * c.frame_duration;
    if (c.sample_rate != 0) {
        const std::int64_t block = std::int64_t{c.samples_per_block} * ticks_per_second / c.sample_rate;
        // Whole blocks only: 150 frames last 60'000'000 ticks, and divided by 426'666 that asks
        // for 140 blocks. A case with audio must last at least one block, because back() on the
        // next line needs an element.
        r.audio = audio_samples(r.audio_stream, static_cast<int>(r.end_time / block));
        r.end_time = std::max(r.end_time, r.audio.back().time + block);
    }
    MemorySink sink;
    asf::Muxer muxer(sink);
    EXPECT_EQ(muxer.add_stream(r.video_stream), asf::Status::ok);
    if (c.sample_rate != 0) {
        EXPECT_EQ(muxer.add_stream(r.audio_stream), asf::Status::ok);
    }
    EXPECT_EQ(muxer.begin(), asf::Status::ok);
    EXPECT_EQ(write_with_lead(muxer, r.video, r.audio, 2 * ticks_per_second), asf::Status::ok);
    if (finish) {
        EXPECT_EQ(muxer.finish(), asf::Status::ok);
    }
    // Copied while the muxer is still alive, so with finish false the file holds just what has
    // reached the sink by this point.
    r.file = sink.bytes;
    return r;
}

// Rounds to the nearest millisecond for times from zero up: 333'667 gives 33 and 667'334 gives 67,
// where truncation would give 66.
std::int64_t to_ms(std::int64_t ticks) { return (ticks + 5000) / 10'000; }

// The packets of one stream, in the order the demuxer gave them.
std::map<int, std::vector<const DemuxedPacket*>> by_stream(const DemuxedFile& d) {
    // The pointers refer into d.packets, so the DemuxedFile must outlive the map and its packet
    // vector must not change.
    std::map<int, std::vector<const DemuxedPacket*>> out;
    for (const DemuxedPacket& p : d.packets)
        out[p.stream_index].push_back(&p);
    return out;
}

void expect_same_samples(const std::vector<const DemuxedPacket*>& got, const std::vector<Sample>& want,
                         std::size_t count, const char* what) {
    // Checks a prefix: packets beyond count are left to the caller. count must not exceed
    // want.size(). A failing ASSERT here ends this helper, not the test that called it.
    ASSERT_GE(got.size(), count) << what;
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(got[i]->data, want[i].bytes) << what << " " << i;
        EXPECT_EQ(got[i]->pts, to_ms(want[i].time)) << what << " " << i;
        EXPECT_EQ(got[i]->key, want[i].key) << what << " " << i;
    }
}

// Other tests take the first entry by position and expect two streams from it, so it has to keep
// its audio.
const RoundTripCase round_trip_cases[] = {
    {"pal_48k_stereo", 400'000, 150, 25, 48000, 2, 682, 2048},
    {"ntsc_44k_mono", 333'667, 120, 30, 44100, 1, 743, 2048},
    {"pal_video_only", 400'000, 60, 12, 0, 0, 0, 0},
};

// The parameterized tests run under the suite name Cases/LibavRoundTrip, apart from the plain
// tests below that use the bare name.
class LibavRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(LibavRoundTrip, StreamsPayloadsTimestampsKeyFlagsAndDuration) {
    const RoundTripCase& c = GetParam();
    const Recording r = record(c);
    const TempFile file("round_trip", r.file);
    const DemuxedFile d = demux_file(file.path());
    ASSERT_TRUE(d.opened) << d.error;
    ASSERT_EQ(d.streams.size(), c.sample_rate != 0 ? 2u : 1u);

    const DemuxedStream& v = d.streams[0];
    EXPECT_EQ(v.codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.codec_id, AV_CODEC_ID_WMV3);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_EQ(v.extradata, r.video_stream.codec_private);
    // The timestamps are compared with to_ms() values below, which relies on this denominator.
    EXPECT_EQ(v.time_base_den, 1000);

    const auto packets = by_stream(d);
    ASSERT_EQ(packets.at(0).size(), r.video.size());
    expect_same_samples(packets.at(0), r.video, r.video.size(), "video");
    if (c.sample_rate != 0) {
        const DemuxedStream& a = d.streams[1];
        EXPECT_EQ(a.codec_type, AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(a.codec_id, AV_CODEC_ID_WMAV2);
        EXPECT_EQ(a.sample_rate, static_cast<int>(c.sample_rate));
        EXPECT_EQ(a.channels, c.channels);
        EXPECT_EQ(a.block_align, c.block_align);
        EXPECT_EQ(a.extradata, r.audio_stream.codec_extra);
        ASSERT_EQ(packets.at(1).size(), r.audio.size());
        expect_same_samples(packets.at(1), r.audio, r.audio.size(), "audio");
    }
    // Packets come in time order across the streams.
    for (std::size_t i = 1; i < d.packets.size(); ++i)
        EXPECT_GE(d.packets[i].pts, d.packets[i - 1].pts) << i;
    // Ticks of 100 ns divided by 10 are microseconds, so the tolerance is one millisecond. For
    // 60'000'000 ticks the expected duration is 6'000'000.
    EXPECT_NEAR(static_cast<double>(d.duration_us), static_cast<double>(r.end_time) / 10, 1000.0);
}

// The generated names may hold only letters, digits and underscores and must be unique, which
// limits what a case can be called.
INSTANTIATE_TEST_SUITE_P(Cases, LibavRoundTrip, testing::ValuesIn(round_trip_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(LibavRoundTrip, SeekToTheMiddleLandsOnTheIndexedKeyFrame) {
    // 10 s with a key frame every 0.4 s: the index (1 s steps) then names an
    // earlier key frame than a timestamp search would, so the landing shows which was used.
    const RoundTripCase c{"seek", 400'000, 250, 10, 48000, 2, 682, 2048};
    const Recording r = record(c);
    const ParsedFile parsed = parse_file(r.file);
    // The message is evaluated only on failure, so front() is not called on an empty list.
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    ASSERT_TRUE(parsed.index.has_value());
    const TempFile file("seek", r.file);
    // For 4650 the index second is 4000, itself a key frame, while a timestamp search would give
    // 4400. For 7320 the second is 7000 and the key frame 6800, not 7200. For 5000 both ways give
    // 4800.
    for (const std::int64_t target_ms : {4650, 5000, 7320}) {
        const SeekLanding landing = seek_and_read_video(file.path(), target_ms);
        ASSERT_TRUE(landing.ok) << landing.error;
        EXPECT_TRUE(landing.video_key) << target_ms;
        // The index entry at or before the target names the key frame at or before that second.
        const std::int64_t entry_instant = (target_ms + 3000) / 1000 * 1000 - 3000;
        std::int64_t expected = 0;
        for (const Sample& s : r.video) {
            // Keeps the last match, so the samples must be in ascending time order.
            if (s.key && to_ms(s.time) <= entry_instant) expected = to_ms(s.time);
        }
        EXPECT_EQ(landing.video_pts, expected) << target_ms;
        EXPECT_LE(landing.video_pts, target_ms);
        EXPECT_GT(landing.video_pts, target_ms - 2000);
        // The demuxer's index came from our Simple Index: its positions are our key frames' packets.
        std::vector<std::uint32_t> distinct;
        for (const IndexEntry& e : parsed.index->entries) {
            // Neighbouring entries that name the same packet count once, as the demuxer is
            // expected to hold one position for them.
            if (distinct.empty() || distinct.back() != e.packet) distinct.push_back(e.packet);
        }
        ASSERT_EQ(landing.index_positions.size(), distinct.size());
        for (const std::int64_t pos : landing.index_positions) {
            // The packets start 50 bytes into the Data Object and are 3200 bytes each, so a
            // position 6400 bytes past that start is packet 2. A position before the start wraps
            // to a huge number and matches no object.
            const auto packet =
                static_cast<std::uint64_t>(pos - static_cast<std::int64_t>(parsed.data_offset + 50)) / 3200;
            const bool starts_key = std::any_of(parsed.objects.begin(), parsed.objects.end(), [&](const Assembled& o) {
                return o.stream_number == 1 && o.key_frame && o.first_packet == packet;
            });
            EXPECT_TRUE(starts_key) << "index position " << pos;
        }
    }
}

// The objects whose every byte lies in the first `packets` packets, per stream, in order.
std::size_t complete_within(const ParsedFile& full, std::uint64_t packets, int stream) {
    std::size_t n = 0;
    for (const Assembled& o : full.objects) {
        // Packets count from zero, so an object ending in packet 19 is complete within 20. Callers
        // use the result as a prefix length, which needs each stream's objects to complete in
        // order.
        if (o.stream_number == stream && o.last_packet < packets) ++n;
    }
    return n;
}

TEST(LibavRoundTrip, FileCutShortStillYieldsEveryCompletePacketBeforeTheCut) {
    const Recording r = record(round_trip_cases[0]);
    const ParsedFile full = parse_file(r.file);
    ASSERT_TRUE(full.problems.empty()) << full.problems.front();
    const std::size_t data_start = full.data_offset + 50;
    struct Cut {
        const char* name;
        std::size_t length;
    };
    // The lengths leave 0 whole packets, 20 and a half, and two thirds of them plus 17 bytes. The
    // division by 3200 below drops the partial packet, so 65'600 bytes count as 20.
    const Cut cuts[] = {{"header_only", data_start},
                        {"mid_packet", data_start + 20 * 3200 + 1600},
                        {"two_thirds", data_start + full.packets.size() * 2 / 3 * 3200 + 17}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const TempFile file(cut.name, Bytes(r.file.begin(), r.file.begin() + static_cast<std::ptrdiff_t>(cut.length)));
        const DemuxedFile d = demux_file(file.path());
        ASSERT_TRUE(d.opened) << d.error;
        ASSERT_EQ(d.streams.size(), 2u);
        EXPECT_EQ(d.streams[0].codec_id, AV_CODEC_ID_WMV3);
        EXPECT_EQ(d.streams[1].codec_id, AV_CODEC_ID_WMAV2);
        const std::uint64_t whole_packets = (cut.length - data_start) / 3200;
        // Not const, so that operator[] gives an empty list for a stream without packets; at()
        // would throw for the header-only cut.
        auto packets = by_stream(d);
        expect_same_samples(packets[0], r.video, complete_within(full, whole_packets, 1), "video");
        expect_same_samples(packets[1], r.audio, complete_within(full, whole_packets, 2), "audio");
        // Beyond those, at most the object cut in half, delivered short.
        for (const auto& [stream, samples] : {std::pair{0, &r.video}, std::pair{1, &r.audio}}) {
            // The +1 turns libavformat's index into the ASF stream number.
            const std::size_t complete = complete_within(full, whole_packets, stream + 1);
            ASSERT_LE(packets[stream].size(), complete + 1) << "stream " << stream;
            // An extra packet is accepted only as a shorter leading part of the next sample, so
            // damaged or reordered bytes still fail.
            if (packets[stream].size() == complete + 1) {
                const Bytes& cut_short = packets[stream].back()->data;
                const Bytes& whole = (*samples)[complete].bytes;
                EXPECT_LT(cut_short.size(), whole.size());
                EXPECT_TRUE(std::equal(cut_short.begin(), cut_short.end(), whole.begin()));
            }
        }
    }
}

TEST(LibavRoundTrip, FileWhoseFinishNeverRanYieldsItsCompletePackets) {
    const Recording r = record(round_trip_cases[0], /*finish=*/false);
    const ParsedFile parsed = parse_file(r.file);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    ASSERT_GT(parsed.packets.size(), 50u);
    const TempFile file("unfinished", r.file);
    const DemuxedFile d = demux_file(file.path());
    ASSERT_TRUE(d.opened) << d.error;
    auto packets = by_stream(d);
    // Of the 150 frames written, more than 140 must be complete here even though finish() never
    // ran.
    const std::size_t video = complete_within(parsed, parsed.packets.size(), 1);
    const std::size_t audio = complete_within(parsed, parsed.packets.size(), 2);
    // Only what was still queued or in the open packet is missing.
    EXPECT_GT(video, r.video.size() - 10);
    expect_same_samples(packets[0], r.video, video, "video");
    expect_same_samples(packets[1], r.audio, audio, "audio");
    // Exact counts, unlike in the cut files: this file ends on a packet boundary, and an object
    // whose remaining parts were not written must not be delivered.
    EXPECT_EQ(packets[0].size(), video);
    EXPECT_EQ(packets[1].size(), audio);

    // A writer that died right after begin(): streams are found, no packet is invented.
    const TempFile header_only(
        "provisional_header",
        Bytes(r.file.begin(), r.file.begin() + static_cast<std::ptrdiff_t>(parsed.data_offset + 50)));
    // Unlike the header_only cut above, this header was never rewritten by finish(), so the
    // provisional one alone must be enough to identify both streams.
    const DemuxedFile empty = demux_file(header_only.path());
    ASSERT_TRUE(empty.opened) << empty.error;
    ASSERT_EQ(empty.streams.size(), 2u);
    EXPECT_EQ(empty.streams[0].codec_id, AV_CODEC_ID_WMV3);
    EXPECT_EQ(empty.streams[1].codec_id, AV_CODEC_ID_WMAV2);
    EXPECT_TRUE(empty.packets.empty());
}

TEST(LibavRoundTrip, FfprobeReportsNothingAndCountsEveryObject) {
    if (!tool_available("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    const Recording r = record(round_trip_cases[0]);
    const TempFile file("ffprobe", r.file);
    // The single quotes keep the shell from splitting the path, which must not contain one itself.
    // With -v error and both output streams captured, an empty output means that no error was
    // logged.
    const CommandResult quiet = run_command("ffprobe -v error '" + file.path() + "'");
    ASSERT_TRUE(quiet.ran);
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.output, "");
    // -count_packets makes ffprobe read the whole file, and p=0 drops the section name, leaving
    // one bare number a line in stream order: 150 and then 140 for this case.
    const CommandResult counts = run_command(
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets "
        "-of csv=p=0 '" +
        file.path() + "'");
    EXPECT_EQ(counts.output, std::to_string(r.video.size()) + "\n" + std::to_string(r.audio.size()) + "\n");
}

}  // namespace
}  // namespace asf_test
