// The Simple Index: one entry per second of the preroll-inclusive clock, each
// pointing at the packet where the latest key frame at or before it starts.
#include <gtest/gtest.h>

#include "asf_file_parser.h"
#include "memory_sink.h"
#include "sample_fixtures.h"

namespace asf_test {
namespace {

struct IndexCase {
    const char* name;
    std::int64_t frame_duration;
    int frames;
    int key_interval;
    std::uint32_t packet_size;
};

// GoogleTest finds this by argument lookup and prints it for a failing case.
void PrintTo(const IndexCase& c, std::ostream* out) {
    *out << c.name << ": " << c.frames << " frames of " << c.frame_duration << " x 100 ns, a key frame every "
         << c.key_interval << ", " << c.packet_size << "-byte packets";
}

class SimpleIndexCases : public testing::TestWithParam<IndexCase> {};

TEST_P(SimpleIndexCases, EntriesPointAtThePacketsWhereKeyFramesStart) {
    const IndexCase& c = GetParam();
    const asf::VideoStream stream = wmv3_stream(320, 240, c.frame_duration);
    const std::vector<Sample> video = video_samples(stream, c.frames, c.key_interval);
    // Twice as many blocks as frames makes the audio outlast the video: 500 blocks of 42.67 ms are
    // 21.3 s against 250 frames of 40 ms, 10 s. Entries past the last frame must still name the
    // last key frame.
    const std::vector<Sample> audio = audio_samples(wma_stream(), c.frames * 2);
    MemorySink sink;
    asf::MuxerConfig config;
    config.packet_size = c.packet_size;
    asf::Muxer muxer(sink, config);
    ASSERT_EQ(muxer.add_stream(stream), asf::Status::ok);
    ASSERT_EQ(muxer.add_stream(wma_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.begin(), asf::Status::ok);
    ASSERT_EQ(write_with_lead(muxer, video, audio, ticks_per_second), asf::Status::ok);
    ASSERT_EQ(muxer.finish(), asf::Status::ok);

    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    ASSERT_TRUE(parsed.index.has_value());
    const SimpleIndex& index = *parsed.index;
    EXPECT_EQ(index.interval, 10'000'000u);

    std::vector<const Assembled*> keys;
    for (const Assembled& o : parsed.objects) {
        if (o.stream_number == 1 && o.key_frame) keys.push_back(&o);
    }
    ASSERT_FALSE(keys.empty());
    const std::uint64_t end_ms = parsed.properties.play_duration / 10'000;
    // Entries stand for seconds 0 up to the last whole second: an end of 12'500 ms gives 13.
    ASSERT_EQ(index.entries.size(), end_ms / 1000 + 1);
    std::uint32_t max_count = 0;
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        // Entries before the first key frame fall back to it: with a preroll of 3000 ms these are
        // entries 0 to 2. Later entries take the last key frame not after them, which works since
        // keys are in time order; with keys at 3000 and 5000, entry 4 takes the first and entry 5
        // the second.
        const Assembled* key = keys.front();
        for (const Assembled* k : keys) {
            if (k->presentation_ms <= i * 1000) key = k;
        }
        EXPECT_EQ(index.entries[i].packet, key->first_packet) << "entry " << i;
        // A key frame that runs from packet 7 to packet 10 counts 4 packets.
        EXPECT_EQ(index.entries[i].packet_count, key->last_packet - key->first_packet + 1) << "entry " << i;
        max_count = std::max<std::uint32_t>(max_count, index.entries[i].packet_count);
        // The packet pointed at holds the start of a video key frame.
        const bool starts_key = std::any_of(parsed.payloads.begin(), parsed.payloads.end(), [&](const Payload& p) {
            return p.packet == index.entries[i].packet && p.stream_number == 1 && p.key_frame && p.offset == 0;
        });
        EXPECT_TRUE(starts_key) << "entry " << i;
    }
    EXPECT_EQ(index.max_packet_count, max_count);
}

// The last case has 3 s between key frames, so some seconds share one, and its 1500-byte packets
// hold at most 1469 bytes of an object, spreading a key frame over seven packets or more.
INSTANTIATE_TEST_SUITE_P(Cases, SimpleIndexCases,
                         testing::Values(IndexCase{"pal_keys_every_2s", 400'000, 250, 50, 3200},
                                         IndexCase{"ntsc_keys_every_frame", 333'667, 90, 1, 3200},
                                         IndexCase{"sparse_keys_small_packets", 400'000, 200, 75, 1500}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SimpleIndex, AudioOnlyFileHasNoIndexButIsFinished) {
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wma_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.begin(), asf::Status::ok);
    // With no frames to wait for, all blocks go out in the loop after the video, and the lead has
    // no effect.
    ASSERT_EQ(write_with_lead(muxer, {}, audio_samples(wma_stream(), 40), 0), asf::Status::ok);
    ASSERT_EQ(muxer.finish(), asf::Status::ok);
    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    EXPECT_FALSE(parsed.index.has_value());
    EXPECT_EQ(parsed.properties.flags, 2u);
    EXPECT_EQ(parsed.properties.file_size, sink.bytes.size());
    // The data object ends the file, as no index follows it.
    EXPECT_EQ(parsed.data_offset + parsed.data_object_size, sink.bytes.size());
    EXPECT_EQ(parsed.objects.size(), 40u);
}

}  // namespace
}  // namespace asf_test
