// The CBR format list against the measured facts about wmav2, and the lookup
// and description helpers built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "encode_helpers.h"
#include "test_signal.h"
#include "wma_encoder.h"

namespace {

// Tests the list from wma::cbr_formats() in three ways: ten rows against literal values, the whole
// list against the arithmetic that ties its fields together, and the whole list against blocks
// that are really encoded. The lookup test then asks find_cbr_format() for exact, in-between and
// impossible bitrates, and the last test fixes the wording of describe(), which two of the loops
// also use to label failures. The list is only read, so the tests can run in any order.
constexpr std::array<std::uint8_t, 10> wmav2_extra{0, 0, 0, 0, 1, 0, 0, 0, 0, 0};

// Both limits are inclusive: 16000 Hz still gives 512, 22050 Hz gives 1024, and 32000 Hz gives
// 2048. The rule is written out here rather than taken from the list, so a wrong row cannot
// confirm itself.
std::uint32_t samples_per_block_at(std::uint32_t rate) {
    if (rate <= 16000) {
        return 512;
    }
    return rate <= 22050 ? 1024 : 2048;
}

TEST(WmaFormats, SpotRowsHoldTheMeasuredValues) {
    struct Row {
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint32_t bitrate;
        std::uint32_t avg_bytes_per_sec;
        std::uint16_t block_align;
        std::uint32_t samples_per_block;
    };
    const Row rows[] = {
        {48000, 2, 320000, 40000, 1706, 2048}, {48000, 2, 128000, 16000, 682, 2048},
        {48000, 1, 24000, 3000, 128, 2048},    {44100, 2, 128000, 16000, 743, 2048},
        {44100, 1, 160000, 20000, 928, 2048},  {32000, 2, 256000, 32000, 2048, 2048},
        {22050, 2, 32000, 4000, 185, 1024},    {16000, 1, 24000, 3000, 96, 512},
        {11025, 2, 80000, 10000, 464, 512},    {8000, 1, 24000, 3000, 192, 512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz " << row.channels << " ch " << row.bitrate);
        const wma::Format* format = wma::find_cbr_format(row.rate, row.channels, row.bitrate);
        ASSERT_NE(format, nullptr);
        // The lookup treats the bitrate as an upper limit, so a missing row could be answered with
        // a lower one. This check tells the two apart.
        EXPECT_EQ(format->bitrate, row.bitrate);
        EXPECT_EQ(format->avg_bytes_per_sec, row.avg_bytes_per_sec);
        EXPECT_EQ(format->block_align, row.block_align);
        EXPECT_EQ(format->samples_per_block, row.samples_per_block);
        EXPECT_EQ(format->bits_per_sample, 16);
        EXPECT_EQ(format->extra, wmav2_extra);
    }
}

TEST(WmaFormats, EveryRowFollowsTheEncoderRules) {
    const auto& formats = wma::cbr_formats();
    // Fixes the size of the list, since an added or dropped row could still satisfy the per-row
    // rules below.
    EXPECT_EQ(formats.size(), 106u);
    std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t>> seen;
    for (const wma::Format& f : formats) {
        SCOPED_TRACE(wma::describe(f));
        // Bytes per block, rounded down: 128000 bit/s at 48000 Hz gives 128000 * 2048 / 384000 =
        // 682.67, so 682.
        const std::uint64_t whole_blocks = std::uint64_t{f.bitrate} * f.samples_per_block / (8u * f.sample_rate);
        EXPECT_EQ(f.block_align, std::min<std::uint64_t>(whole_blocks, 32768));
        EXPECT_EQ(f.samples_per_block, samples_per_block_at(f.sample_rate));
        EXPECT_EQ(std::uint64_t{f.avg_bytes_per_sec} * 8, f.bitrate);
        EXPECT_GE(f.bitrate, 24000u);
        // Nothing above a quarter of the PCM rate of the same format.
        EXPECT_LE(f.bitrate, f.sample_rate * f.channels * 16u / 4);
        EXPECT_TRUE(f.channels == 1 || f.channels == 2);
        EXPECT_EQ(f.bits_per_sample, 16);
        EXPECT_EQ(f.extra, wmav2_extra);
        // emplace() reports false when the same rate, channels and bitrate were already seen,
        // which makes a duplicate fail here.
        EXPECT_TRUE(seen.emplace(f.sample_rate, f.channels, f.bitrate).second) << "listed twice";
    }
}

TEST(WmaFormats, ListedFromHighestRateStereoAndBitrateDown) {
    const auto& formats = wma::cbr_formats();
    // Tuples compare field by field, so the rate decides first, then the channel count, then the
    // bitrate.
    const auto order = [](const wma::Format& f) { return std::tuple(f.sample_rate, f.channels, f.bitrate); };
    // With "greater than" as the ordering, is_sorted() accepts a descending list. Equal neighbours
    // would pass too; the duplicate check in the test above covers those.
    EXPECT_TRUE(std::is_sorted(formats.begin(), formats.end(),
                               [&](const wma::Format& a, const wma::Format& b) { return order(a) > order(b); }));
}

// The encoder checks each format against what libavcodec really produces.
TEST(WmaFormats, LibavcodecProducesEveryRowExactly) {
    for (const wma::Format& f : wma::cbr_formats()) {
        SCOPED_TRACE(wma::describe(f));
        const auto pcm = wma_test::make_noise_pcm(f.sample_rate, f.channels, 0.1, 7);
        const auto result = wma_test::encode(f, f.sample_rate, f.channels, pcm);
        ASSERT_TRUE(result.ok) << result.error;
        // Without this, an encode that produced no blocks would pass, because the size loop would
        // have nothing to check.
        ASSERT_FALSE(result.blocks.empty());
        for (const wma::Block& block : result.blocks) {
            EXPECT_EQ(block.bytes.size(), f.block_align);
        }
    }
}

TEST(WmaFormats, FindTakesTheLargestBitrateWithinTheLimit) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint32_t limit;
        std::uint32_t expected;  // 0 = none
    };
    // The limit picks among rows of exactly the requested rate and channel count. 159999 falls
    // back to 128000 and 23999 lies under the lowest bitrate, while 96000 Hz, 12000 Hz and three
    // channels have no rows and are not mapped to a neighbour.
    const Case cases[] = {
        {48000, 2, 128000, 128000}, {48000, 2, 159999, 128000},    {48000, 2, 10'000'000, 320000},
        {44100, 1, 128000, 128000}, {44100, 1, 1'000'000, 160000}, {8000, 1, 31999, 24000},
        {48000, 2, 23999, 0},       {96000, 2, 128000, 0},         {44100, 3, 128000, 0},
        {12000, 1, 128000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch, at most " << c.limit);
        const wma::Format* format = wma::find_cbr_format(c.rate, c.channels, c.limit);
        if (c.expected == 0) {
            EXPECT_EQ(format, nullptr);
        } else {
            ASSERT_NE(format, nullptr);
            EXPECT_EQ(format->bitrate, c.expected);
            EXPECT_EQ(format->sample_rate, c.rate);
            EXPECT_EQ(format->channels, c.channels);
        }
    }
}

TEST(WmaFormats, DescriptionNamesBitrateRateAndChannels) {
    EXPECT_EQ(wma::describe(wma_test::listed(48000, 2, 128000)), "128 kbps, 48 kHz, stereo CBR");
    EXPECT_EQ(wma::describe(wma_test::listed(44100, 1, 64000)), "64 kbps, 44.1 kHz, mono CBR");
    EXPECT_EQ(wma::describe(wma_test::listed(22050, 2, 32000)), "32 kbps, 22.05 kHz, stereo CBR");
    EXPECT_EQ(wma::describe(wma_test::listed(11025, 1, 24000)), "24 kbps, 11.025 kHz, mono CBR");
    // Built by hand, because describe() works on any Format and not just on listed rows. 127500
    // shows that a fraction of a kbps is kept, while whole values above print without a decimal
    // point.
    wma::Format odd;
    odd.sample_rate = 44056;
    odd.channels = 2;
    odd.bitrate = 127500;
    EXPECT_EQ(wma::describe(odd), "127.5 kbps, 44.056 kHz, stereo CBR");
}

}  // namespace
