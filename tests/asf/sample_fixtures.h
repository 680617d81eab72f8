// Stream descriptions and synthetic media objects for the multiplexer tests.
// Payloads are arbitrary bytes: only the container is under test.
#pragma once

#include <cstdint>
#include <vector>

#include "asf_muxer.h"

namespace asf_test {

inline constexpr std::uint32_t fourcc_wmv3 = 0x33564D57;  // 'W' 'M' 'V' '3'
inline constexpr std::int64_t ticks_per_second = 10'000'000;

asf::VideoStream wmv3_stream(std::int32_t width = 320, std::int32_t height = 240,
                             std::int64_t frame_duration = 400'000);
// wmav2-style audio: 48 kHz stereo at 128 kbit/s, 682-byte blocks of 2048 samples.
asf::AudioStream wma_stream();

struct Sample {
    std::uint16_t stream = 0;
    std::int64_t time = 0;  // 100 ns
    bool key = false;
    std::vector<std::uint8_t> bytes;
};

// Frames with varied sizes (key frames larger, some far larger than a packet).
std::vector<Sample> video_samples(const asf::VideoStream& stream, int frames, int key_interval, std::uint32_t seed = 1);
// Blocks of block_align bytes at the stream's block duration from `start`.
std::vector<Sample> audio_samples(const asf::AudioStream& stream, int blocks, std::int64_t start = 0,
                                  std::uint32_t seed = 2);

// Writes both lists, each in its own order, keeping audio up to `audio_lead`
// ahead of video, as independent encoders would. Stops at the first failure.
asf::Status write_with_lead(asf::Muxer& muxer, const std::vector<Sample>& video, const std::vector<Sample>& audio,
                            std::int64_t audio_lead);

// The order a time-ordered merge gives (ties: the video sample first).
std::vector<const Sample*> merged_by_time(const std::vector<Sample>& video, const std::vector<Sample>& audio);

// A finished file from the two lists, written with the given config.
std::vector<std::uint8_t> mux_to_bytes(const std::vector<Sample>& video, const std::vector<Sample>& audio,
                                       asf::MuxerConfig config = {}, std::int64_t audio_lead = 2 * ticks_per_second);

}  // namespace asf_test
