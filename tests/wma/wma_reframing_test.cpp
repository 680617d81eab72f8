// The encoder's output depends on the audio only: not on how the host cuts it
// into pieces, nor on any other encoder in the process.
#include <gtest/gtest.h>

#include <vector>

#include "encode_helpers.h"
#include "test_signal.h"

namespace {

// Encodes noise by two routes and requires equal blocks: same count, bytes, times and durations.
// The reference is one wma_test::encode() run over the uncut PCM; the other route cuts the same
// PCM into pieces, adds an unfinished sample frame, or drives two wma::Encoder objects in turn
// through open, push and flush. The count is asserted first so that the loop cannot index past the
// shorter list. A failed assertion here returns from this helper only, and the calling test
// carries on.
void expect_same_blocks(const std::vector<wma::Block>& actual, const std::vector<wma::Block>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "block " << k);
        EXPECT_EQ(actual[k].bytes, expected[k].bytes);
        EXPECT_EQ(actual[k].presentation_time, expected[k].presentation_time);
        EXPECT_EQ(actual[k].duration, expected[k].duration);
    }
}

// The first two fields describe the PCM handed to the encoder; the other three select the listed
// output format.
struct Conversion {
    std::uint32_t input_rate;
    std::uint16_t input_channels;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t bitrate;
};

// GoogleTest finds this overload through the argument's type and uses it to show the parameter in
// failure messages.
void PrintTo(const Conversion& c, std::ostream* out) {
    *out << c.input_rate << " Hz x" << c.input_channels << " -> " << c.rate << " Hz x" << c.channels;
}

class WmaReframing : public testing::TestWithParam<Conversion> {};

TEST_P(WmaReframing, PiecesOfAnySizeGiveTheSameBytes) {
    const Conversion& c = GetParam();
    const wma::Format& format = wma_test::listed(c.rate, c.channels, c.bitrate);
    const auto pcm = wma_test::make_noise_pcm(c.input_rate, c.input_channels, 0.5, 11);
    const auto whole = wma_test::encode(format, c.input_rate, c.input_channels, pcm);
    ASSERT_TRUE(whole.ok) << whole.error;
    // Makes sure the comparison runs over several blocks, not just the first and last ones.
    ASSERT_GT(whole.blocks.size(), 5u);

    // Odd sizes split sample frames and samples; 16384+1 crosses the
    // encoder's internal conversion step; 0 is an empty push.
    const std::vector<std::vector<std::size_t>> cuts{{1}, {3}, {4095}, {0, 7, 1, 16385, 2}, {1000, 1, 1, 1, 333}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(testing::Message() << "pieces starting with " << cut.front() << " bytes");
        const auto pieces = wma_test::encode(format, c.input_rate, c.input_channels, pcm, cut);
        ASSERT_TRUE(pieces.ok) << pieces.error;
        expect_same_blocks(pieces.blocks, whole.blocks);
    }
}

// The first case needs no conversion. The others combine a rate change with mono to stereo or
// stereo to mono, so state carried between pushes is exercised in the conversion as well as in the
// codec.
INSTANTIATE_TEST_SUITE_P(Cases, WmaReframing,
                         testing::Values(Conversion{48000, 2, 48000, 2, 128000}, Conversion{44100, 1, 48000, 2, 128000},
                                         Conversion{48000, 2, 22050, 1, 32000}, Conversion{8000, 1, 16000, 2, 48000}));

TEST(WmaReframing, ATrailingPartialSampleFrameIsDropped) {
    const wma::Format& format = wma_test::listed(48000, 2, 128000);
    auto pcm = wma_test::make_noise_pcm(48000, 2, 0.2, 5);
    const auto whole = wma_test::encode(format, 48000, 2, pcm);
    pcm.insert(pcm.end(), {0x12, 0x34, 0x56});  // three bytes of a four-byte sample frame
    const auto with_tail = wma_test::encode(format, 48000, 2, pcm);
    ASSERT_TRUE(whole.ok && with_tail.ok) << whole.error << with_tail.error;
    expect_same_blocks(with_tail.blocks, whole.blocks);
}

TEST(WmaReframing, TwoEncodersInOneProcessShareNothing) {
    const wma::Format& first_format = wma_test::listed(48000, 2, 128000);
    const wma::Format& second_format = wma_test::listed(22050, 1, 32000);
    const auto first_pcm = wma_test::make_noise_pcm(48000, 2, 0.5, 21);
    const auto second_pcm = wma_test::make_noise_pcm(44100, 1, 0.5, 22);
    // Each stream is first encoded by itself; these results are what the interleaved run must
    // reproduce.
    const auto first_alone = wma_test::encode(first_format, 48000, 2, first_pcm);
    const auto second_alone = wma_test::encode(second_format, 44100, 1, second_pcm);
    ASSERT_TRUE(first_alone.ok && second_alone.ok);

    wma::Encoder first;
    wma::Encoder second;
    ASSERT_TRUE(first.open(first_format, 48000, 2)) << first.error();
    ASSERT_TRUE(second.open(second_format, 44100, 1)) << second.error();
    std::vector<wma::Block> first_blocks;
    std::vector<wma::Block> second_blocks;
    // Interleaved pushes of different sizes; a failure in one leaves the other alone.
    std::span<const std::uint8_t> a(first_pcm);
    std::span<const std::uint8_t> b(second_pcm);
    while (!a.empty() || !b.empty()) {
        // Both sizes are odd, so pushes end inside a sample: 1001 bytes are 250 stereo frames of
        // four bytes plus one byte. The second stream runs out first, after about 57 pushes
        // against about 96, and from then on receives empty pushes, which must succeed.
        const std::size_t take_a = std::min<std::size_t>(a.size(), 1001);
        const std::size_t take_b = std::min<std::size_t>(b.size(), 777);
        ASSERT_TRUE(first.push(a.first(take_a), first_blocks)) << first.error();
        ASSERT_TRUE(second.push(b.first(take_b), second_blocks)) << second.error();
        a = a.subspan(take_a);
        b = b.subspan(take_b);
    }
    // Three input channels must be refused. The attempt is made while the other two encoders are
    // still waiting for their flush, so any shared state it disturbed would show in their last
    // blocks or in first.error().
    wma::Encoder broken;
    EXPECT_FALSE(broken.open(first_format, 48000, 3));
    ASSERT_TRUE(first.flush(first_blocks)) << first.error();
    ASSERT_TRUE(second.flush(second_blocks)) << second.error();
    EXPECT_TRUE(first.error().empty());
    expect_same_blocks(first_blocks, first_alone.blocks);
    expect_same_blocks(second_blocks, second_alone.blocks);
}

}  // namespace
