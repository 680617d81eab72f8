// Data packets: fixed size, payload headers, fragmentation, the payload
// limit, send times, and that every object comes back whole and in order.
#include <gtest/gtest.h>

#include "asf_file_parser.h"
#include "memory_sink.h"
#include "sample_fixtures.h"

namespace asf_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the parsed objects one by one against the two sample lists merged by time. Expected times
// are rounded to the nearest millisecond before the preroll is added: audio block 1 at 426'667
// ticks gives (426'667 + 5000) / 10'000 = 43, so 3043 with a preroll of 3000. A failed ASSERT here
// leaves this helper, while the calling test runs on.
void expect_objects_in_merged_order(const ParsedFile& parsed, const std::vector<Sample>& video,
                                    const std::vector<Sample>& audio, std::uint32_t preroll_ms) {
    const std::vector<const Sample*> expected = merged_by_time(video, audio);
    ASSERT_EQ(parsed.objects.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Assembled& got = parsed.objects[i];
        const Sample& want = *expected[i];
        ASSERT_EQ(got.stream_number, want.stream) << "object " << i;
        EXPECT_EQ(got.key_frame, want.key) << "object " << i;
        EXPECT_EQ(got.presentation_ms, (want.time + 5000) / 10'000 + preroll_ms) << "object " << i;
        ASSERT_EQ(got.bytes, want.bytes) << "object " << i;
    }
}

TEST(DataPackets, FirstPacketsMatchTheDocumentedExample) {
    // P = 3200, preroll 3000: a 743-byte audio block at 0, then a 27053-byte key frame at 46 ms.
    MemorySink sink;
    asf::Muxer muxer(sink);
    asf::AudioStream audio = wma_stream();
    audio.sample_rate = 44100;
    audio.block_align = 743;
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.add_stream(audio), asf::Status::ok);
    ASSERT_EQ(muxer.begin(), asf::Status::ok);
    // What begin() wrote precedes the packets, so the size at this point is the offset of the
    // first packet.
    const std::size_t data_start = sink.bytes.size();
    ASSERT_EQ(muxer.write(2, 0, true, Bytes(743, 0xA0)), asf::Status::ok);
    ASSERT_EQ(muxer.write(1, 460'000, true, Bytes(27053, 0xB0)), asf::Status::ok);
    ASSERT_EQ(muxer.finish(), asf::Status::ok);

    const Bytes first_packet_head = {0x82, 0x00, 0x00, 0x11, 0x5D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x82,  // two payloads, WORD lengths
                                     0x82, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xE7, 0x02, 0x00, 0x00, 0xB8, 0x0B,
                                     0x00, 0x00, 0xE7, 0x02};
    const Bytes video_payload_head = {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xAD, 0x69,
                                      0x00, 0x00, 0xE6, 0x0B, 0x00, 0x00, 0x69, 0x09};
    const Bytes second_payload_head = {0x81, 0x00, 0x69, 0x09, 0x00, 0x00, 0x08, 0xAD, 0x69,
                                       0x00, 0x00, 0xE6, 0x0B, 0x00, 0x00, 0x61, 0x0C};
    // Copies n bytes starting at an offset counted from the first packet; offset + n must stay
    // within what the sink holds.
    const auto at = [&](std::size_t offset, std::size_t n) {
        return Bytes(sink.bytes.begin() + static_cast<std::ptrdiff_t>(data_start + offset),
                     sink.bytes.begin() + static_cast<std::ptrdiff_t>(data_start + offset + n));
    };
    EXPECT_EQ(at(0, first_packet_head.size()), first_packet_head);
    EXPECT_EQ(at(14 + 17 + 743, 17), video_payload_head);
    // 14 + 17 + 743 + 17 + 2409 fills the first packet exactly.
    EXPECT_EQ(at(3200, 5), (Bytes{0x82, 0x00, 0x00, 0x11, 0x5D}));
    // The first packet took 2409 of the key frame's 27053 bytes. The 24644 left exceed the 3200 -
    // 14 - 17 = 3169 bytes of room here, so this packet carries a single fragment and its payload
    // header starts at 14.
    EXPECT_EQ(at(3200 + 13, 1), Bytes{0x81});
    EXPECT_EQ(at(3200 + 14, 17), second_payload_head);
}

class PacketSizes : public testing::TestWithParam<std::uint32_t> {};

TEST_P(PacketSizes, EveryPacketIsExactlyThePacketSizeAndObjectsSurviveWhole) {
    const std::uint32_t size = GetParam();
    const std::vector<Sample> video = video_samples(wmv3_stream(), 60, 10);
    const std::vector<Sample> audio = audio_samples(wma_stream(), 60);
    asf::MuxerConfig config;
    config.packet_size = size;
    const Bytes file = mux_to_bytes(video, audio, config);
    const ParsedFile parsed = parse_file(file);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    EXPECT_EQ(parsed.properties.min_packet_size, size);
    ASSERT_TRUE(parsed.index.has_value());
    // Adds up the whole file, so a short packet or stray bytes after the index would show: packets
    // start 50 bytes past data_offset, and the index takes 56 bytes plus 6 for each entry.
    EXPECT_EQ(parsed.data_offset + 50 + parsed.packets.size() * size + 56 + 6 * parsed.index->entries.size(),
              file.size());
    expect_objects_in_merged_order(parsed, video, audio, 3000);
    // Objects larger than the room are fragmented over consecutive packets.
    const std::size_t room = size - 14 - 17;
    for (const Assembled& o : parsed.objects) {
        // Holds one way only: splitting a smaller object is not ruled out. At 65535 the room is
        // 65504 and the largest sample is 28999 bytes, so this branch is not entered.
        if (o.bytes.size() > room) {
            EXPECT_GT(o.last_packet, o.first_packet);
        }
    }
}

// At 100 bytes the room is 69, so a 682-byte audio block needs at least ten packets.
INSTANTIATE_TEST_SUITE_P(Sizes, PacketSizes, testing::Values(100u, 1500u, 3200u, 16000u, 65535u));

// Size is no limit here: 63 payloads of 17 + 1 bytes and the 14-byte head take 1148 of 16000
// bytes. The count alone closes a packet, giving four with 63 payloads and a last one with 300 -
// 252 = 48.
TEST(DataPackets, NoPacketHoldsMoreThan63Payloads) {
    // 300 one-byte objects: far more than fit in one 16000-byte packet by count.
    MemorySink sink;
    asf::MuxerConfig config;
    config.packet_size = 16000;
    asf::Muxer muxer(sink, config);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.begin(), asf::Status::ok);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(muxer.write(1, i * 400'000LL, i % 50 == 0, Bytes{static_cast<std::uint8_t>(i)}), asf::Status::ok);
    ASSERT_EQ(muxer.finish(), asf::Status::ok);
    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    ASSERT_EQ(parsed.packets.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(parsed.packets[i].payload_count, 63);
    EXPECT_EQ(parsed.packets[4].payload_count, 300 - 4 * 63);
    // Guards payloads[299] below. One-byte objects cannot be split, so payload 299 is also object
    // 299, and its number is 299 - 256 = 43.
    ASSERT_EQ(parsed.objects.size(), 300u);
    // Object numbers count per stream and wrap at 256 (the parser checks each step).
    EXPECT_EQ(parsed.payloads[299].object_number, 299 % 256);
}

TEST(DataPackets, KeyBitOnEveryFragmentOfKeyFramesAndOnAudio) {
    const std::vector<Sample> video = video_samples(wmv3_stream(), 30, 5);
    const std::vector<Sample> audio = audio_samples(wma_stream(), 30);
    const ParsedFile parsed = parse_file(mux_to_bytes(video, audio));
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    int key_fragments = 0;
    for (const Payload& p : parsed.payloads) {
        if (p.stream_number == 2) {
            EXPECT_TRUE(p.key_frame);
            continue;
        }
        // The payload is matched to a key frame by its presentation time. Frames 40 ms apart keep
        // those times distinct: key frame 5 at 2'000'000 ticks becomes 200 + 3000 = 3200.
        const bool key = std::any_of(video.begin(), video.end(), [&](const Sample& s) {
            return s.key && (s.time + 5000) / 10'000 + 3000 == p.presentation_ms;
        });
        EXPECT_EQ(p.key_frame, key) << "payload in packet " << p.packet;
        if (key && p.offset != 0) ++key_fragments;
    }
    EXPECT_GT(key_fragments, 0);  // key frames were split, and their later fragments kept the bit
}

TEST(DataPackets, SendTimeIsTheEarliestSampleStartingInThePacketAndNeverGoesBack) {
    const std::vector<Sample> video = video_samples(wmv3_stream(), 50, 10);
    const std::vector<Sample> audio = audio_samples(wma_stream(), 50);
    const ParsedFile parsed = parse_file(mux_to_bytes(video, audio));
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    std::uint32_t previous = 0;
    // Runs on across packets instead of restarting, which relies on the payloads being listed in
    // packet order.
    std::size_t next_payload = 0;
    for (std::size_t k = 0; k < parsed.packets.size(); ++k) {
        std::uint32_t earliest = UINT32_MAX;
        // Continued fragments count too, with their own presentation time. A packet without
        // payloads would leave earliest at UINT32_MAX and fail the check.
        for (; next_payload < parsed.payloads.size() && parsed.payloads[next_payload].packet == k; ++next_payload)
            earliest = std::min(earliest, parsed.payloads[next_payload].presentation_ms - 3000);
        const std::uint32_t expected = std::max(previous, earliest);
        EXPECT_EQ(parsed.packets[k].send_time_ms, expected) << "packet " << k;
        // The next packet is compared with the time really stored in this one, so a drop from it
        // is caught even after a mismatch.
        previous = parsed.packets[k].send_time_ms;
    }
}

}  // namespace
}  // namespace asf_test
