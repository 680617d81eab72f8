/*
 * Builds the streams, samples and finished files that the muxer tests share. The sample builders
 * fill objects with seeded noise, so equal arguments give equal data on each run. mux_to_bytes
 * passes two such lists through write_with_lead into a Muxer on a memory sink and returns the
 * bytes; merged_by_time gives the order in which a test then expects to read the objects back.
 */
#include "sample_fixtures.h"

#include <gtest/gtest.h>

#include "memory_sink.h"

namespace asf_test {

namespace {

class Noise {
public:
    // A step of next() maps zero to zero, so a zero state would give nothing but zeros. The + 1
    // turns seed 0 into state 1.
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n);
        for (auto& b : out)
            b = static_cast<std::uint8_t>(next());
        return out;
    }

private:
    std::uint32_t state_;
};

}  // namespace

asf::VideoStream wmv3_stream(std::int32_t width, std::int32_t height, std::int64_t frame_duration) {
    asf::VideoStream v;
    v.number = 1;
    v.name = u"Video";
    v.width = width;
    v.height = height;
    v.fourcc = fourcc_wmv3;
    v.codec_private = {0x4F, 0xF9, 0x88, 0x01};
    v.frame_duration = frame_duration;
    v.bitrate = 1'000'000;
    v.buffer_window_ms = 3000;
    v.codec_name = u"Windows Media Video 9";
    return v;
}

asf::AudioStream wma_stream() {
    asf::AudioStream a;
    a.number = 2;
    a.name = u"Audio";
    a.format_tag = 0x0161;
    a.channels = 2;
    a.sample_rate = 48000;
    a.avg_bytes_per_sec = 16000;
    // 16'000 bytes/s over 2048 / 48000 s is 682.67, cut to 682.
    a.block_align = 682;
    a.bits_per_sample = 16;
    a.codec_extra = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    a.samples_per_block = 2048;
    a.bitrate = 128'000;
    a.buffer_window_ms = 3000;
    a.codec_name = u"Windows Media Audio 9.2";
    a.codec_description = u"128 kbps, 48 kHz, stereo 1-pass CBR";
    return a;
}

std::vector<Sample> video_samples(const asf::VideoStream& stream, int frames, int key_interval, std::uint32_t seed) {
    Noise noise(seed);
    std::vector<Sample> out;
    for (int n = 0; n < frames; ++n) {
        // Frame 0 is a key frame whatever the interval, which must not be 0. Sizes run from 9000
        // to 28999 bytes for key frames and from 1 to 3500 for the rest.
        const bool key = n % key_interval == 0;
        // Key frames span several 3200-byte packets; others range from tiny to about one packet.
        const std::size_t size = key ? 9000 + noise.next() % 20000 : 1 + noise.next() % 3500;
        out.push_back({stream.number, n * stream.frame_duration, key, noise.bytes(size)});
    }
    return out;
}

std::vector<Sample> audio_samples(const asf::AudioStream& stream, int blocks, std::int64_t start, std::uint32_t seed) {
    Noise noise(seed);
    std::vector<Sample> out;
    for (int k = 0; k < blocks; ++k) {
        // Working from k instead of adding up durations keeps rounding errors from growing: block
        // 1 is (20'480'000'000 + 24'000) / 48'000 = 426'667.
        const std::int64_t t =
            start + (std::int64_t{k} * stream.samples_per_block * ticks_per_second + stream.sample_rate / 2) /
                        stream.sample_rate;
        out.push_back({stream.number, t, true, noise.bytes(stream.block_align)});
    }
    return out;
}

asf::Status write_with_lead(asf::Muxer& muxer, const std::vector<Sample>& video, const std::vector<Sample>& audio,
                            std::int64_t audio_lead) {
    std::size_t a = 0;
    for (const Sample& v : video) {
        // The index a carries over between frames, so no block is written twice. With a lead of
        // one second, blocks 0 to 23 go out before the frame at time 0.
        for (; a < audio.size() && audio[a].time <= v.time + audio_lead; ++a) {
            if (auto s = muxer.write(audio[a].stream, audio[a].time, audio[a].key, audio[a].bytes);
                s != asf::Status::ok)
                return s;
        }
        if (auto s = muxer.write(v.stream, v.time, v.key, v.bytes); s != asf::Status::ok) return s;
    }
    for (; a < audio.size(); ++a) {
        if (auto s = muxer.write(audio[a].stream, audio[a].time, audio[a].key, audio[a].bytes); s != asf::Status::ok)
            return s;
    }
    return asf::Status::ok;
}

// The result points into both arguments, so they must outlive it and not be resized meanwhile.
std::vector<const Sample*> merged_by_time(const std::vector<Sample>& video, const std::vector<Sample>& audio) {
    std::vector<const Sample*> out;
    std::size_t v = 0;
    std::size_t a = 0;
    while (v < video.size() || a < audio.size()) {
        // Checking for the end of audio first keeps audio[a] in range; the loop condition then
        // ensures a video sample is left.
        if (a == audio.size() || (v < video.size() && video[v].time <= audio[a].time))
            out.push_back(&video[v++]);
        else
            out.push_back(&audio[a++]);
    }
    return out;
}

std::vector<std::uint8_t> mux_to_bytes(const std::vector<Sample>& video, const std::vector<Sample>& audio,
                                       asf::MuxerConfig config, std::int64_t audio_lead) {
    MemorySink sink;
    asf::Muxer muxer(sink, config);
    // The function returns a value, which rules out ASSERT_*, so a failure is recorded and the
    // steps go on.
    EXPECT_EQ(muxer.add_stream(wmv3_stream()), asf::Status::ok);
    if (!audio.empty()) {
        EXPECT_EQ(muxer.add_stream(wma_stream()), asf::Status::ok);
    }
    EXPECT_EQ(muxer.begin(), asf::Status::ok);
    EXPECT_EQ(write_with_lead(muxer, video, audio, audio_lead), asf::Status::ok);
    EXPECT_EQ(muxer.finish(), asf::Status::ok) << muxer.last_error();
    return sink.bytes;
}

}  // namespace asf_test
