// Audio encoder for format tag 0x0161 over libavcodec's wmav2, with
// libswresample converting the raw input and a re-framer that accepts blocks of
// any length. One object per stream; objects share nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wma {

// One constant-bitrate format the encoder offers.
struct Format {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 16;
    std::uint32_t avg_bytes_per_sec = 0;  // nominal bitrate / 8
    std::uint16_t block_align = 0;        // bytes of every encoded block
    std::uint32_t bitrate = 0;            // nominal bits per second asked of the encoder
    std::uint32_t samples_per_block = 0;
    std::array<std::uint8_t, 10> extra{};  // the bytes after WAVEFORMATEX
};

// The formats offered, in listing order.
const std::vector<Format>& cbr_formats();

// The listed format with the largest bitrate not above max_bitrate for this
// rate and channel count, or nullptr when there is none.
const Format* find_cbr_format(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t max_bitrate);

// Readable description, e.g. "128 kbps, 44.1 kHz, stereo CBR".
std::string describe(const Format& format);

struct Block {
    std::vector<std::uint8_t> bytes;  // exactly block_align bytes
    // 100-ns units on the stream's own time line: block k starts at k blocks,
    // rounded from a sample count, so block 0 is at 0 and times never drift.
    std::int64_t presentation_time = 0;
    // 100-ns units; the next block starts at presentation_time + duration.
    std::int64_t duration = 0;
};

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Input: interleaved signed 16-bit PCM at input_rate with input_channels
    // (1 or 2; mono is copied to both channels, stereo is averaged to mono).
    // Fails if wmav2 would not produce exactly this format's block align,
    // samples per block and extra bytes. On any failure error() names what
    // failed, and the encoder refuses further calls.
    bool open(const Format& format, std::uint32_t input_rate, std::uint16_t input_channels);

    // Any number of bytes, also not a whole number of sample frames: the rest
    // waits for the next call. Finished blocks are appended to out.
    bool push(std::span<const std::uint8_t> pcm, std::vector<Block>& out);

    // Encodes what is left (padded with silence, plus one block of silence so
    // that the last input is complete) and drains the encoder. A trailing
    // partial sample frame is dropped. Without any input there are no blocks.
    // After flush() the encoder takes nothing.
    bool flush(std::vector<Block>& out);

    // How far the sound lags its time line: the input heard at t (100-ns units
    // from the first input sample) plays at presentation time t + delay().
    // It is two blocks: the first block decodes to the overlap of the codec's
    // transform, the second to a block of silence the encoder puts before the
    // input, because libavcodec's decoder discards what a stream's first two
    // blocks decode to. The resampler adds nothing. For lip sync, present the
    // other streams delay() later too. 0 until open() has accepted a format.
    std::int64_t delay() const;

    // The time the input taken so far lasts (100-ns units, whole sample
    // frames at the input rate). Its sound ends at input_duration() + delay();
    // the rest of the last block is padding.
    std::int64_t input_duration() const;

    const std::string& error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace wma
