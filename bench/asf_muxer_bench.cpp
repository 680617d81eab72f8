// Multiplexer throughput: 10 s of 25 fps video at about 2 Mbit/s and 128 kbit/s
// audio written 2 s ahead, into a sink that only counts.
#include <benchmark/benchmark.h>

#include <vector>

#include "asf_muxer.h"

namespace {

// Builds a ten-second recording of timed video and audio objects in memory, then has the benchmark
// mux all of it once per iteration into a sink that adds up the appended bytes and discards them.
// The recording is made outside the timed loop, while building the muxer, adding the streams,
// writing and finishing are inside it. Positioned writes are accepted without being counted, so
// the total covers appended bytes alone.
class NullSink : public asf::ByteSink {
public:
    std::uint64_t bytes = 0;
    bool append(std::span<const std::uint8_t> b) override {
        bytes += b.size();
        return true;
    }
    bool write_at(std::uint64_t, std::span<const std::uint8_t>) override { return true; }
};

struct Object {
    std::uint16_t stream;
    std::int64_t time;
    bool key;
    std::vector<std::uint8_t> bytes;
};

std::vector<Object> make_recording(std::uint32_t packet_size_hint) {
    std::vector<Object> out;
    // The packet size is part of the seed, so each packet size gets its own frame sizes, the same
    // on every run.
    std::uint32_t state = 12345 + packet_size_hint;
    std::size_t block = 0;
    for (int n = 0; n < 250; ++n) {
        const std::int64_t t = n * 400'000LL;
        // Audio up to 2 s ahead of the frame.
        for (; static_cast<std::int64_t>(block) * 426'667 <= t + 20'000'000 && block < 235; ++block)
            out.push_back({2, static_cast<std::int64_t>(block) * 426'667, true, std::vector<std::uint8_t>(682, 0x55)});
        state = state * 1664525u + 1013904223u;
        const bool key = n % 25 == 0;
        // One frame in 25 is a 40'000-byte key frame and the others are 8'000 to 11'999 bytes,
        // which comes to about 2.8 MB in 250 frames.
        const std::size_t size = key ? 40'000 : 8'000 + state % 4'000;
        out.push_back({1, t, key, std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(n))});
    }
    for (; block < 235; ++block)
        out.push_back({2, static_cast<std::int64_t>(block) * 426'667, true, std::vector<std::uint8_t>(682, 0x55)});
    return out;
}

void mux_ten_seconds(benchmark::State& state) {
    const auto packet_size = static_cast<std::uint32_t>(state.range(0));
    const std::vector<Object> recording = make_recording(packet_size);
    std::int64_t payload_bytes = 0;
    for (const Object& o : recording)
        payload_bytes += static_cast<std::int64_t>(o.bytes.size());

    asf::VideoStream video;
    video.width = 640;
    video.height = 480;
    video.fourcc = 0x33564D57;
    video.codec_private = {0x4F, 0xF9, 0x88, 0x01};
    video.frame_duration = 400'000;
    video.bitrate = 2'000'000;
    video.buffer_window_ms = 3000;
    asf::AudioStream audio;
    audio.format_tag = 0x0161;
    audio.channels = 2;
    audio.sample_rate = 48000;
    audio.avg_bytes_per_sec = 16000;
    // Equal to the size of each audio object in the recording, as 400'000 above equals the step
    // between frame times.
    audio.block_align = 682;
    audio.bits_per_sample = 16;
    audio.samples_per_block = 2048;
    audio.bitrate = 128'000;
    audio.buffer_window_ms = 3000;

    std::size_t peak_queued = 0;
    std::uint64_t file_bytes = 0;
    for (auto _ : state) {
        NullSink sink;
        asf::MuxerConfig config;
        config.packet_size = packet_size;
        asf::Muxer muxer(sink, config);
        // Video is added before audio, in the order of the stream numbers 1 and 2 that the
        // recording carries.
        muxer.add_stream(video);
        muxer.add_stream(audio);
        muxer.begin();
        for (const Object& o : recording)
            muxer.write(o.stream, o.time, o.key, o.bytes);
        peak_queued = muxer.statistics().peak_queued_bytes;
        if (muxer.finish() != asf::Status::ok) state.SkipWithError("finish failed");
        file_bytes = sink.bytes;
    }
    // Throughput counts media payload, not the bytes that reach the sink.
    state.SetBytesProcessed(state.iterations() * payload_bytes);
    state.counters["peak_queued_bytes"] = static_cast<double>(peak_queued);
    state.counters["overhead_pct"] = 100.0 *
                                     static_cast<double>(static_cast<std::int64_t>(file_bytes) - payload_bytes) /
                                     static_cast<double>(payload_bytes);
}

BENCHMARK(mux_ten_seconds)->Arg(1500)->Arg(3200)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
