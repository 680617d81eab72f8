// The muxer's contract: call order, refused streams and samples, sink
// failures that leave it failed, and a muxer dropped without finish().
#include <gtest/gtest.h>

#include <optional>

#include "asf_file_parser.h"
#include "memory_sink.h"
#include "sample_fixtures.h"

namespace asf_test {
namespace {

using asf::Status;
using Bytes = std::vector<std::uint8_t>;

// Drives asf::Muxer against a MemorySink and checks the Status of each step, then often rereads
// the bytes with parse_file() to see what reached the sink. The order a muxer accepts is
// add_stream(), begin(), write() and end_stream(), then finish(). Refused calls leave it usable,
// while a failed sink write is permanent. Each sink is declared before its muxer and so outlives
// it. Stream 1 is the fixtures' video and stream 2 their audio, and this constant is the payload
// wherever the content does not matter.
const Bytes frame(100, 0x5A);

TEST(MuxerContract, CallsOutOfOrderAreRefused) {
    MemorySink sink;
    asf::Muxer muxer(sink);
    // One muxer goes through the whole sequence, so each refusal must also leave its state
    // untouched for the valid calls that follow.
    EXPECT_EQ(muxer.write(1, 0, true, frame), Status::bad_state);
    EXPECT_EQ(muxer.finish(), Status::bad_state);
    EXPECT_EQ(muxer.begin(), Status::invalid_config);  // no stream yet
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
    ASSERT_EQ(muxer.begin(), Status::ok);
    EXPECT_EQ(muxer.begin(), Status::bad_state);
    // A stream added too late is reported as invalid_stream, not as bad_state like the other
    // misplaced calls.
    EXPECT_EQ(muxer.add_stream(wma_stream()), Status::invalid_stream);
    ASSERT_EQ(muxer.write(1, 0, true, frame), Status::ok);
    ASSERT_EQ(muxer.finish(), Status::ok);
    EXPECT_EQ(muxer.write(1, 400'000, false, frame), Status::bad_state);
    EXPECT_EQ(muxer.finish(), Status::bad_state);
    EXPECT_FALSE(muxer.last_error().empty());
    // Holds after finish() as well, because the header rewrite goes through write_at(), which
    // overwrites bytes in place and adds none.
    EXPECT_EQ(muxer.bytes_written(), sink.bytes.size());
}

TEST(MuxerContract, UnusableStreamDescriptionsAreRefused) {
    struct Case {
        const char* what;
        // Changes a valid pair of descriptions in one respect, so the refusal can be put down to
        // that change alone.
        std::function<void(asf::VideoStream&, asf::AudioStream&)> spoil;
        bool video;
    };
    // The size cases exceed 16 bits only once encoded: 65'500 private bytes plus the 40-byte
    // bitmap header make 65'540, and 40'000 UTF-16 units take 80'000 bytes. ASF stream numbers run
    // from 1 to 127.
    const Case cases[] = {
        {"stream number 0", [](auto& v, auto&) { v.number = 0; }, true},
        {"stream number 128", [](auto&, auto& a) { a.number = 128; }, false},
        {"zero width", [](auto& v, auto&) { v.width = 0; }, true},
        {"negative height", [](auto& v, auto&) { v.height = -480; }, true},
        {"no FourCC", [](auto& v, auto&) { v.fourcc = 0; }, true},
        {"private data past the WORD size", [](auto& v, auto&) { v.codec_private.resize(65500); }, true},
        {"no channels", [](auto&, auto& a) { a.channels = 0; }, false},
        {"no block align", [](auto&, auto& a) { a.block_align = 0; }, false},
        {"no way to time blocks",
         [](auto&, auto& a) {
             // Both are cleared because the case is about having neither source for a block's
             // duration.
             a.samples_per_block = 0;
             a.avg_bytes_per_sec = 0;
         },
         false},
        {"name past the WORD size", [](auto& v, auto&) { v.name.assign(40000, u'x'); }, true},
    };
    for (const Case& c : cases) {
        asf::VideoStream v = wmv3_stream();
        asf::AudioStream a = wma_stream();
        c.spoil(v, a);
        MemorySink sink;
        asf::Muxer muxer(sink);
        EXPECT_EQ(c.video ? muxer.add_stream(v) : muxer.add_stream(a), Status::invalid_stream) << c.what;
        EXPECT_FALSE(muxer.last_error().empty()) << c.what;
    }
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
    // A valid description apart from its number, which the video stream already holds.
    asf::AudioStream clash = wma_stream();
    clash.number = 1;
    EXPECT_EQ(muxer.add_stream(clash), Status::invalid_stream);
}

TEST(MuxerContract, PacketSizeOutsideTheWorkableRangeIsRefused) {
    // The size is judged in begin(), so add_stream() still succeeds, and the refusal must come
    // before any byte reaches the sink. 65'536 is one more than 16 bits can hold.
    for (std::uint32_t size : {0u, 99u, 65536u}) {
        MemorySink sink;
        asf::MuxerConfig config;
        config.packet_size = size;
        asf::Muxer muxer(sink, config);
        ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
        EXPECT_EQ(muxer.begin(), Status::invalid_config) << size;
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST(MuxerContract, UnusableSamplesAreRefusedAndLeaveTheMuxerWorking) {
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
    ASSERT_EQ(muxer.add_stream(wma_stream()), Status::ok);
    ASSERT_EQ(muxer.begin(), Status::ok);
    // Starts stream 1 at 80 ms, which leaves room for the earlier time tried below.
    ASSERT_EQ(muxer.write(1, 800'000, true, frame), Status::ok);
    EXPECT_EQ(muxer.write(3, 0, true, frame), Status::invalid_stream);
    EXPECT_EQ(muxer.write(200, 0, true, frame), Status::invalid_stream);
    EXPECT_EQ(muxer.write(1, 1'200'000, false, {}), Status::invalid_sample);
    EXPECT_EQ(muxer.write(2, -1, true, frame), Status::invalid_sample);
    EXPECT_EQ(muxer.write(1, 400'000, false, frame), Status::invalid_sample);  // earlier than its predecessor
    // 2^50 ticks are about 112'590'000'000 ms, far past the 32-bit millisecond times that ASF
    // payloads carry.
    EXPECT_EQ(muxer.write(1, std::int64_t{1} << 50, false, frame), Status::invalid_sample);
    // Another stream may still start earlier; the same time again is fine.
    EXPECT_EQ(muxer.write(2, 0, true, Bytes(682, 1)), Status::ok);
    // Equal to the last accepted time, so this also shows that the refused 1'200'000 did not move
    // the stream's clock forward.
    EXPECT_EQ(muxer.write(1, 800'000, false, frame), Status::ok);
    ASSERT_EQ(muxer.finish(), Status::ok);
    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    // Six writes were refused and three accepted, and only the accepted ones may appear in the
    // file.
    EXPECT_EQ(parsed.objects.size(), 3u);
}

// A stream with B pictures goes in decode order: the payloads carry the decode times, which
// readers decode by and which may not go back; the presentation times, never before them, end the
// stream and index its key frames.
TEST(MuxerContract, DecodeOrderKeepsDecodeTimesInThePayloadsAndEndsWithTheLastPicture) {
    constexpr std::int64_t f = 400'000;  // 40 ms frames
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
    ASSERT_EQ(muxer.begin(), Status::ok);
    // I0 P3 B1 B2 I4, each shown a frame late; the n-th decodes when the (n-1)-th shows.
    struct Object {
        std::int64_t decode;
        std::int64_t presentation;
        bool key;
    };
    // Presentation times go 1, 4, 2, 3, 5 frames while decode times go 0 to 4, so the two orders
    // differ and a mix-up of the fields would show.
    const Object objects[] = {
        {0, f, true}, {f, 4 * f, false}, {2 * f, 2 * f, false}, {3 * f, 3 * f, false}, {4 * f, 5 * f, true}};
    for (const Object& o : objects)
        ASSERT_EQ(muxer.write(1, o.decode, o.presentation, o.key, frame), Status::ok);
    EXPECT_EQ(muxer.write(1, 5 * f, 5 * f - 1, false, frame), Status::invalid_sample);  // shows before it decodes
    EXPECT_EQ(muxer.write(1, 4 * f - 1, 6 * f, false, frame), Status::invalid_sample);  // decodes before the last
    ASSERT_EQ(muxer.finish(), Status::ok);
    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    ASSERT_EQ(parsed.objects.size(), 5u);
    // With a preroll of 3000 ms the second object must carry 40 + 3000 = 3040, from its decode
    // time, not 3160 from when it is shown. The duration follows presentation instead: 2'400'000
    // ticks for six frames plus 30'000'000 of preroll.
    const std::uint32_t preroll = static_cast<std::uint32_t>(parsed.properties.preroll_ms);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(parsed.objects[i].presentation_ms, objects[i].decode / 10'000 + preroll) << i;
    // The last picture shows at 5 frames and lasts one.
    EXPECT_EQ(parsed.properties.play_duration, 6 * f + std::uint64_t{preroll} * 10'000);
}

// A stream's declared media end caps its share of the file's duration, but
// never below another stream's end; ends that make no sense are refused.
TEST(MuxerContract, DeclaredMediaEndSetsTheDurationInsteadOfTheLastBlocksEnd) {
    // Integer division, so two blocks end at 853'332 ticks.
    constexpr std::int64_t block = 2048 * 10'000'000LL / 48000;  // 426'666
    constexpr std::uint64_t preroll = 3000 * 10'000ULL;
    struct Case {
        const char* name;
        std::optional<std::int64_t> audio_end;  // given to end_stream()
        std::uint64_t play_duration;
    };
    // Without the preroll the expected ends are 853'332, 833'332, 800'000, 853'332 and 853'332. In
    // the third case the declared 526'666 falls before the video's end, which wins. In the fourth,
    // 2'133'330 is cut back to the last block's end.
    const Case cases[] = {
        {"no end given: the last block's end", std::nullopt, preroll + 2 * block},
        {"sound ends inside the last block", 2 * block - 20'000, preroll + 2 * block - 20'000},
        {"sound ends before the video: the video's end", block + 100'000, preroll + 800'000},
        {"past the last block: the block's end", 5 * block, preroll + 2 * block},
        {"before the last block starts: refused", 10'000, preroll + 2 * block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        asf::Muxer muxer(sink);
        ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);  // 40 ms frames
        ASSERT_EQ(muxer.add_stream(wma_stream()), Status::ok);
        ASSERT_EQ(muxer.begin(), Status::ok);
        // Two frames, at 0 and 400'000, so the video ends at 800'000.
        for (std::int64_t t = 0; t < 800'000; t += 400'000)
            ASSERT_EQ(muxer.write(1, t, t == 0, frame), Status::ok);
        ASSERT_EQ(muxer.write(2, 0, true, Bytes(682, 1)), Status::ok);
        ASSERT_EQ(muxer.write(2, block, true, Bytes(682, 2)), Status::ok);
        // An end before the last block starts contradicts a sample already written. Its refusal
        // must not disturb the muxer: finish() still succeeds, with the duration of the case that
        // declares no end.
        if (c.audio_end && *c.audio_end < block) {
            EXPECT_EQ(muxer.end_stream(2, *c.audio_end), Status::invalid_sample);
        } else if (c.audio_end) {
            EXPECT_EQ(muxer.end_stream(2, *c.audio_end), Status::ok);
        }
        ASSERT_EQ(muxer.finish(), Status::ok);
        const ParsedFile parsed = parse_file(sink.bytes);
        ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
        EXPECT_EQ(parsed.properties.play_duration, c.play_duration);
    }
}

TEST(MuxerContract, MediaEndOutsideWritingIsRefused) {
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wma_stream()), Status::ok);
    // Stream 2 exists here, so it is the missing begin() that is refused. Stream 7 below is the
    // opposite case: the right moment but an unknown stream.
    EXPECT_EQ(muxer.end_stream(2, 0), Status::bad_state);
    ASSERT_EQ(muxer.begin(), Status::ok);
    EXPECT_EQ(muxer.end_stream(7, 0), Status::invalid_stream);
    ASSERT_EQ(muxer.write(2, 0, true, Bytes(682, 1)), Status::ok);
    ASSERT_EQ(muxer.finish(), Status::ok);
    EXPECT_EQ(muxer.end_stream(2, 100), Status::bad_state);
}

// The sink fills up after `budget` bytes: at the header, amid the packets, or at the index.
class SinkFailure : public testing::TestWithParam<std::uint64_t> {};

TEST_P(SinkFailure, ReportsWriteFailedStaysFailedAndLeavesOnlyWholePackets) {
    const std::vector<Sample> video = video_samples(wmv3_stream(), 40, 10);
    const std::vector<Sample> audio = audio_samples(wma_stream(), 40);
    MemorySink sink;
    sink.append_budget = GetParam();
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
    ASSERT_EQ(muxer.add_stream(wma_stream()), Status::ok);
    // Each step runs only if the one before succeeded, so status keeps the first failure wherever
    // the budget ran out. A budget large enough for the whole file would fail the assertion below.
    Status status = muxer.begin();
    if (status == Status::ok) status = write_with_lead(muxer, video, audio, ticks_per_second);
    if (status == Status::ok) status = muxer.finish();
    ASSERT_EQ(status, Status::write_failed);
    EXPECT_NE(muxer.last_error().find("failed"), std::string::npos);
    // Four seconds, later than the video samples, so time order cannot be the cause of the
    // refusal. The failed state has to answer, also for finish().
    EXPECT_EQ(muxer.write(1, 100 * 400'000LL, true, frame), Status::write_failed);
    EXPECT_EQ(muxer.finish(), Status::write_failed);
    EXPECT_EQ(sink.write_at_calls, 0);  // no header claims a finished file
    // MemorySink takes an append whole or not at all, so a refused one must not be counted.
    EXPECT_EQ(muxer.bytes_written(), sink.bytes.size());
    // With the 500-byte budget the header itself is refused and the sink stays empty, leaving
    // nothing to parse.
    if (!sink.bytes.empty()) {
        const ParsedFile parsed = parse_file(sink.bytes);
        ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
        EXPECT_EQ((sink.bytes.size() - parsed.data_offset - 50) % 3200, 0u);
    }
}

// 500: inside the header; 20'000 and 100'000: amid the packets.
INSTANTIATE_TEST_SUITE_P(Budgets, SinkFailure, testing::Values(500u, 20'000u, 100'000u));

TEST(MuxerContract, RefusedHeaderRewriteIsAWriteFailure) {
    MemorySink sink;
    // Appends still succeed, so the failure arises only when finish() goes back to rewrite the
    // header. The second finish() must repeat write_failed, not answer bad_state as it does after
    // a success.
    sink.refuse_write_at = true;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
    ASSERT_EQ(muxer.begin(), Status::ok);
    ASSERT_EQ(muxer.write(1, 0, true, frame), Status::ok);
    EXPECT_EQ(muxer.finish(), Status::write_failed);
    EXPECT_EQ(muxer.finish(), Status::write_failed);
}

TEST(MuxerContract, DroppedWithoutFinishLeavesTheProvisionalHeaderAndWholePackets) {
    MemorySink sink;
    {
        // The inner scope destroys the muxer before the checks, so they also cover what its
        // destructor does: it must not touch the header through write_at().
        asf::Muxer muxer(sink);
        ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
        ASSERT_EQ(muxer.add_stream(wma_stream()), Status::ok);
        ASSERT_EQ(muxer.begin(), Status::ok);
        ASSERT_EQ(write_with_lead(muxer, video_samples(wmv3_stream(), 40, 10), audio_samples(wma_stream(), 40),
                                  ticks_per_second),
                  Status::ok);
        EXPECT_GT(muxer.statistics().data_packets, 5u);
    }
    EXPECT_EQ(sink.write_at_calls, 0);
    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    EXPECT_EQ(parsed.properties.flags, 1u);
    // Only the Data Object's own 50-byte header is counted, although packets follow it, since
    // nothing went back to fill in the final size.
    EXPECT_EQ(parsed.data_object_size, 50u);
    EXPECT_EQ(sink.bytes.size(), parsed.data_offset + 50 + parsed.packets.size() * 3200);
}

TEST(MuxerContract, EachPacketReachesTheSinkInOneAppend) {
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), Status::ok);
    ASSERT_EQ(muxer.begin(), Status::ok);
    // The header rewrite in finish() uses write_at() and so stays out of the append count.
    ASSERT_EQ(write_with_lead(muxer, video_samples(wmv3_stream(), 30, 10), {}, 0), Status::ok);
    ASSERT_EQ(muxer.finish(), Status::ok);
    const ParsedFile parsed = parse_file(sink.bytes);
    // One append for the header, one per packet, one for the index.
    EXPECT_EQ(sink.append_calls, 1 + static_cast<int>(parsed.packets.size()) + 1);
    // The muxer's own counts must match the parsed file, with one media object for each of the 30
    // samples however many packets it spans.
    EXPECT_EQ(muxer.statistics().data_packets, parsed.packets.size());
    EXPECT_EQ(muxer.statistics().media_objects, 30u);
    EXPECT_EQ(muxer.statistics().preroll_ms, 3000u);
}

}  // namespace
}  // namespace asf_test
