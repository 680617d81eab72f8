// Block count, sizes and times: blocks tile the time line without drift and
// cover all of the input plus the codec's two blocks of delay.
#include <gtest/gtest.h>

#include <cmath>

#include "encode_helpers.h"
#include "test_signal.h"

namespace {

struct Timing {
    std::uint32_t input_rate;
    std::uint16_t input_channels;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t bitrate;
    std::size_t input_samples;
};

void PrintTo(const Timing& c, std::ostream* out) {
    *out << c.input_samples << " samples at " << c.input_rate << " Hz -> " << c.rate << " Hz x" << c.channels;
}

class WmaTiming : public testing::TestWithParam<Timing> {};

TEST_P(WmaTiming, BlocksTileTheTimeLineFromZero) {
    const Timing& c = GetParam();
    const wma::Format& format = wma_test::listed(c.rate, c.channels, c.bitrate);
    const double seconds = static_cast<double>(c.input_samples) / c.input_rate;
    const auto pcm = wma_test::make_noise_pcm(c.input_rate, c.input_channels, seconds, 3);
    const auto encoded = wma_test::encode(format, c.input_rate, c.input_channels, pcm);
    ASSERT_TRUE(encoded.ok) << encoded.error;

    const std::int64_t n = format.samples_per_block;
    const double exact_block = static_cast<double>(n) * 1e7 / c.rate;
    // The encoder's warm-up block and the priming block that readers drop.
    EXPECT_EQ(encoded.delay, std::llround(2 * exact_block));

    // Priming, all input, and the block that completes the last of it; nothing for no input.
    const auto converted = static_cast<std::int64_t>(std::llround(seconds * c.rate));
    const std::int64_t expected_blocks = converted == 0 ? 0 : (converted + n - 1) / n + 2;
    ASSERT_EQ(static_cast<std::int64_t>(encoded.blocks.size()), expected_blocks);

    std::int64_t next = 0;
    for (std::size_t k = 0; k < encoded.blocks.size(); ++k) {
        const wma::Block& block = encoded.blocks[k];
        SCOPED_TRACE(testing::Message() << "block " << k);
        EXPECT_EQ(block.bytes.size(), format.block_align);
        EXPECT_EQ(block.presentation_time, next);
        // From the sample count, so rounding never accumulates.
        EXPECT_EQ(block.presentation_time, std::llround(static_cast<double>(k) * exact_block));
        EXPECT_LE(std::fabs(static_cast<double>(block.duration) - exact_block), 1.0);
        next = block.presentation_time + block.duration;
    }
    // The sound ends where the input does, one delay late, inside the last block.
    EXPECT_EQ(encoded.input_duration, std::llround(seconds * 1e7));
    if (!encoded.blocks.empty()) {
        EXPECT_GT(encoded.input_duration + encoded.delay, encoded.blocks.back().presentation_time);
        EXPECT_LE(encoded.input_duration + encoded.delay, next);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WmaTiming,
    testing::Values(Timing{48000, 2, 48000, 2, 128000, 48000}, Timing{44100, 2, 44100, 2, 128000, 44100 * 3},
                    Timing{48000, 2, 48000, 2, 128000, 2048 * 5}, Timing{48000, 2, 48000, 2, 128000, 1},
                    Timing{48000, 2, 48000, 2, 128000, 0}, Timing{22050, 1, 22050, 1, 32000, 22050},
                    Timing{11025, 2, 11025, 2, 24000, 11025 * 2}, Timing{48000, 2, 44100, 1, 64000, 96000},
                    Timing{8000, 1, 8000, 1, 24000, 8000}));

}  // namespace
