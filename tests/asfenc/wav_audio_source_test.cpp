// The WAV path into the writer's raw audio: reading plus conversion to
// 16-bit stereo at 48 kHz.
#include "wav_audio_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "error.h"
#include "test_files.h"
#include "wav_builder.h"

namespace asfenc {
namespace {

using testing::build_wav;
using testing::TemporaryFolder;
using testing::WavSpec;

// Copies the samples as they lie in memory, so they come out in the host's byte order. WAV data is
// little-endian, which makes the expected values hold on a little-endian host.
template <typename Sample>
std::vector<uint8_t> as_bytes(const std::vector<Sample>& samples) {
    std::vector<uint8_t> bytes(samples.size() * sizeof(Sample));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// read() returns frames, not samples, and may fill the block only in part, so just the first 2 *
// frames samples are kept. A result of 0 ends the loop.
std::vector<int16_t> read_all(WavAudioSource& source) {
    std::vector<int16_t> all;
    std::vector<int16_t> block(2 * 1000);
    while (size_t frames = source.read(block)) {
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    }
    return all;
}

class WavAudioSourceTest : public ::testing::Test {
protected:
    std::vector<int16_t> convert(const WavSpec& spec) {
        WavAudioSource source(folder_.file("in.wav", build_wav(spec)));
        return read_all(source);
    }
    TemporaryFolder folder_;
};

TEST_F(WavAudioSourceTest, WriterFormatPassesThroughUnchanged) {
    std::vector<int16_t> samples(2 * 3000);
    // The odd step of 37 gives left and right different values, so swapped or merged channels
    // would show. The cast wraps the growing value into 16 bits, which spreads the samples over
    // the range, and 3000 frames take several of read_all's 1000-frame blocks.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 37 - 20000);
    EXPECT_EQ(convert({.data = as_bytes(samples)}), samples);
}

TEST_F(WavAudioSourceTest, Mono44100BecomesStereo48000AtFullLevel) {
    constexpr int rate = 44100;
    std::vector<int16_t> sine(rate);  // one second of 1 kHz at half scale
    for (size_t i = 0; i < sine.size(); ++i) {
        sine[i] = static_cast<int16_t>(
            std::lround(16384 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate)));
    }
    std::vector<int16_t> out = convert({.channels = 1, .rate = rate, .data = as_bytes(sine)});
    ASSERT_EQ(out.size() % 2, 0u);
    size_t frames = out.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 48000.0, 48.0);  // one second, give or take 1 ms
    int peak = 0;
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "left and right differ at " << i;
        peak = std::max(peak, std::abs(int{out[2 * i]}));
    }
    // Mono has to reach both channels at full level: a split at -3 dB would peak near 11585 and
    // fail. The margin of 400, about 2.4 percent, leaves room for the resampler's ripple.
    EXPECT_NEAR(peak, 16384, 400);
}

TEST_F(WavAudioSourceTest, WideAndFloatSamplesKeepTheirLevel) {
    struct Case {
        const char* name;
        uint16_t tag;  // 1 integer PCM, 3 float
        uint16_t bits;
        std::vector<uint8_t> data;
        std::vector<int16_t> expected;  // stereo, 48 kHz like the input
    };
    // Three bytes per sample, lowest first: 00 40 00 is 0x004000 = 16384, and dropping the low 8
    // bits gives 16384 / 256 = 64.
    std::vector<uint8_t> s24 = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80,   // full scale +, -
                                0x00, 0x40, 0x00, 0x00, 0xC0, 0xFF};  // +1/512, -1/512
    // 1.0 scales to 32768, one more than 16 bits hold, so it has to clip to 32767 and not wrap to
    // -32768.
    std::vector<float> f32 = {0.5f, -0.25f, 1.0f, -1.0f};
    std::vector<int32_t> s32 = {0x40000000, -0x40000000, 0, 0x7FFFFFFF};
    // 8-bit WAV samples are unsigned with silence at 128, so 192 becomes (192 - 128) * 256 = 16384
    // and 255 becomes 127 * 256 = 32512.
    std::vector<uint8_t> u8 = {128, 0, 255, 192};
    std::vector<double> f64 = {0.125, -0.125};
    const std::vector<Case> cases = {
        {"s24", 1, 24, s24, {32767, -32768, 64, -64}},
        {"f32", 3, 32, as_bytes(f32), {16384, -8192, 32767, -32768}},
        {"s32", 1, 32, as_bytes(s32), {16384, -16384, 0, 32767}},
        {"u8", 1, 8, u8, {0, -32768, 32512, 16384}},
        {"f64", 3, 64, as_bytes(f64), {4096, -4096}},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> out = convert({.tag = c.tag, .bits = c.bits, .data = c.data});
        ASSERT_EQ(out.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i], c.expected[i], 1) << c.name << " sample " << i;
        }
    }
}

TEST_F(WavAudioSourceTest, HandsOutExactlyWhatIsLeftAndThenNothing) {
    // 40 bytes in the default 16-bit stereo format are 10 frames; the 8-frame block gets 8, then
    // 2, then 0.
    WavAudioSource source(folder_.file("short.wav", build_wav({.data = std::vector<uint8_t>(4 * 10, 1)})));
    std::vector<int16_t> block(2 * 8);
    EXPECT_EQ(source.read(block), 8u);
    EXPECT_EQ(source.read(block), 2u);
    EXPECT_EQ(source.read(block), 0u);
}

TEST_F(WavAudioSourceTest, AMissingFileIsNamed) {
    try {
        WavAudioSource source(folder_.path("absent.wav"));
        FAIL() << "opened a missing file";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("absent.wav"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace asfenc
