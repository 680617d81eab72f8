// Interleaving: time order across streams, each stream's own order kept,
// and the queue bounded in time span and in bytes.
#include <gtest/gtest.h>

#include "asf_file_parser.h"
#include "interleaver.h"
#include "memory_sink.h"
#include "sample_fixtures.h"

namespace asf_test {
namespace {

constexpr std::int64_t ms = 10'000;

asf::QueuedObject object(std::uint16_t stream, std::int64_t time, std::size_t bytes = 10) {
    return {stream, time, true, std::vector<std::uint8_t>(bytes, static_cast<std::uint8_t>(time))};
}

std::vector<std::pair<int, std::int64_t>> drain_ready(asf::Interleaver& q) {
    std::vector<std::pair<int, std::int64_t>> out;
    while (auto o = q.pop_ready())
        out.emplace_back(o->stream_number, o->time);
    return out;
}

using Order = std::vector<std::pair<int, std::int64_t>>;

TEST(Interleaver, ReleasesAnObjectOnlyWhenEveryStreamHasOneWaiting) {
    asf::Interleaver q({1, 2}, 10'000 * ms, 1 << 20);
    q.push(object(2, 0));
    q.push(object(2, 40 * ms));
    q.push(object(2, 80 * ms));
    EXPECT_TRUE(drain_ready(q).empty());  // video may still bring something earlier
    q.push(object(1, 50 * ms));
    EXPECT_EQ(drain_ready(q), (Order{{2, 0}, {2, 40 * ms}, {1, 50 * ms}}));
    q.push(object(1, 90 * ms));
    EXPECT_EQ(drain_ready(q), (Order{{2, 80 * ms}}));
    EXPECT_EQ(q.pop_earliest()->time, 90 * ms);
    EXPECT_FALSE(q.pop_earliest().has_value());
    EXPECT_EQ(q.queued_bytes(), 0u);
}

TEST(Interleaver, TiesGoToTheStreamAddedFirst) {
    asf::Interleaver q({1, 2}, 10'000 * ms, 1 << 20);
    q.push(object(2, 40 * ms));
    q.push(object(1, 40 * ms));
    EXPECT_EQ(drain_ready(q), (Order{{1, 40 * ms}}));
}

TEST(Interleaver, AQuietStreamHoldsTheOthersAtMostTheWindow) {
    asf::Interleaver q({1, 2}, 1000 * ms, 1 << 20);
    Order released;
    for (int i = 0; i <= 50; ++i) {
        q.push(object(2, i * 100 * ms));
        for (auto& r : drain_ready(q))
            released.push_back(r);
        // What stays queued spans no more than the window.
        ASSERT_LE(i * 100 * ms - static_cast<std::int64_t>(released.size()) * 100 * ms, 1000 * ms + 100 * ms);
    }
    ASSERT_EQ(released.size(), 40u);
    for (std::size_t i = 0; i < released.size(); ++i)
        EXPECT_EQ(released[i].second, static_cast<std::int64_t>(i) * 100 * ms);
}

TEST(Interleaver, ByteBudgetReleasesTheEarliestObjects) {
    asf::Interleaver q({1, 2}, 10'000 * ms, 1000);
    q.push(object(1, 0, 600));
    EXPECT_TRUE(drain_ready(q).empty());
    q.push(object(1, 40 * ms, 600));
    EXPECT_EQ(drain_ready(q), (Order{{1, 0}}));
    EXPECT_EQ(q.queued_bytes(), 600u);
    EXPECT_EQ(q.peak_queued_bytes(), 1200u);
}

// Through the muxer: audio written seconds ahead of video still comes out in
// time order, and what waits is bounded by the lead, not the file length.
TEST(Interleaver, MuxerMergesAudioRunningAheadIntoTimeOrder) {
    const std::vector<Sample> video = video_samples(wmv3_stream(), 200, 25);
    const std::vector<Sample> audio = audio_samples(wma_stream(), 190);
    MemorySink sink;
    asf::Muxer muxer(sink);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.add_stream(wma_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.begin(), asf::Status::ok);
    ASSERT_EQ(write_with_lead(muxer, video, audio, 3 * ticks_per_second), asf::Status::ok);
    // About 3 s of 128 kbit/s audio at most, plus one frame.
    EXPECT_LE(muxer.statistics().peak_queued_bytes, 3 * 16000 + 682 + 29000u);
    ASSERT_EQ(muxer.finish(), asf::Status::ok);
    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    const std::vector<const Sample*> expected = merged_by_time(video, audio);
    ASSERT_EQ(parsed.objects.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(parsed.objects[i].stream_number, expected[i]->stream) << "object " << i;
        ASSERT_EQ(parsed.objects[i].bytes, expected[i]->bytes) << "object " << i;
    }
}

TEST(Interleaver, MuxerKeepsEachStreamsOrderWhenTheWindowForcesObjectsOut) {
    // Audio runs 2.5 s ahead of video with a 1 s window, and on to 12 s after video stops at 2 s.
    const std::vector<Sample> video = video_samples(wmv3_stream(), 50, 25);
    const std::vector<Sample> audio = audio_samples(wma_stream(), 280);
    MemorySink sink;
    asf::MuxerConfig config;
    config.interleave_window = ticks_per_second;
    asf::Muxer muxer(sink, config);
    ASSERT_EQ(muxer.add_stream(wmv3_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.add_stream(wma_stream()), asf::Status::ok);
    ASSERT_EQ(muxer.begin(), asf::Status::ok);
    ASSERT_EQ(write_with_lead(muxer, video, audio, 25 * ticks_per_second / 10), asf::Status::ok);
    EXPECT_LE(muxer.statistics().queued_bytes, 25 * 682u);  // about 1 s of audio waits, not 10 s
    ASSERT_EQ(muxer.finish(), asf::Status::ok);
    const ParsedFile parsed = parse_file(sink.bytes);
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    std::size_t v = 0;
    std::size_t a = 0;
    bool out_of_time_order = false;
    std::uint32_t latest = 0;
    for (const Assembled& o : parsed.objects) {
        const Sample& want = o.stream_number == 1 ? video.at(v++) : audio.at(a++);
        ASSERT_EQ(o.bytes, want.bytes);
        out_of_time_order = out_of_time_order || o.presentation_ms < latest;
        latest = std::max(latest, o.presentation_ms);
    }
    EXPECT_EQ(v, video.size());
    EXPECT_EQ(a, audio.size());
    EXPECT_TRUE(out_of_time_order);  // the window, not the lagging stream, decided
}

}  // namespace
}  // namespace asf_test
