// What the stream's mode asks of the video encoder: a fixed quantiser from
// the quality, or rate control within the mode's limits.
#include <gtest/gtest.h>

#include "profile/bitrate_mode.h"
#include "runtime_fixtures.h"
#include "writer/quantizer_setup.h"

namespace rt::test {
namespace {

// Checks how a stream's settings become encoder settings, from the single formulas up to the whole
// chain. Quality maps onto a quantiser index from 31 (coarsest) to 1 (finest), and bitrate times
// frame duration gives a bit target. The last test builds stream configurations, reads them with
// video_rate_settings, and passes the result to both video_encoder_config and rate_settings. A
// stream ends up with either a fixed quantiser or a bit target with limits, never both.
TEST(QuantizerSetup, QualityMapsOntoTheQuantiserScaleFinestAtTheTop) {
    struct Case {
        DWORD quality;
        int pqindex;
    };
    const Case cases[] = {{0, 31}, {1, 31}, {2, 30}, {50, 16}, {75, 8}, {99, 1}, {100, 1}, {250, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(pqindex_for_quality(c.quality), c.pqindex) << "quality " << c.quality;
    // Compares each quality with the one below it, so the whole range must never get coarser as
    // quality rises, also between the values in the table.
    for (DWORD q = 1; q <= 100; ++q)
        EXPECT_LE(pqindex_for_quality(q), pqindex_for_quality(q - 1)) << q;
}

TEST(QuantizerSetup, BitsPerPictureAreBitrateTimesFrameDuration) {
    // Durations count units of 100 ns: 1,000,000 * 400,000 / 10,000,000 = 40,000 bits. The next
    // line gives 33,366.6, which is cut, not rounded. The third would overflow 32 bits and is held
    // at the maximum, and the last would come to 0 and is raised to 1.
    EXPECT_EQ(target_bits_per_picture(1'000'000, 400'000), 40'000u);
    EXPECT_EQ(target_bits_per_picture(1'000'000, 333'666), 33'366u);
    EXPECT_EQ(target_bits_per_picture(0xFFFFFFFFu, 10'000'000'000), 0xFFFFFFFFu);
    EXPECT_EQ(target_bits_per_picture(10, 1), 1u);
}

TEST(QuantizerSetup, TheStreamsModeDecidesBetweenTargetAndFixedQuantiser) {
    const auto manager = make_manager();
    const auto catalogue = catalogue_of(manager.get());
    struct Case {
        bool vbr;
        DWORD passes;
        DWORD quality;
        BitrateMode mode;
        int pqindex;
    };
    const Case cases[] = {
        {false, 1, 0, BitrateMode::constant, 0},
        {false, 2, 0, BitrateMode::constant, 0},
        {true, 1, 100, BitrateMode::quality, 1},
        {true, 1, 0xFFFFFFFFu, BitrateMode::quality, 31},  // a quality of -1 counts as the lowest
        {true, 2, 0, BitrateMode::peak_constrained, 0},
    };
    for (const Case& c : cases) {
        VideoSpec spec;
        spec.vbr = c.vbr;
        spec.passes = c.passes;
        spec.quality = c.quality;
        spec.bitrate = 1'000'000;
        const auto config = video_config(catalogue.get(), spec);
        const VideoRateSettings rate = video_rate_settings(settings_of(config.get()));
        EXPECT_EQ(rate.mode, c.mode);
        EXPECT_EQ(rate.passes, c.passes);
        const vc1::EncoderConfig encoder = video_encoder_config(rate, 64, 48, 400'000);
        EXPECT_EQ(encoder.pqindex, c.pqindex);
        // A target of 0 goes with a fixed quantiser, and a quantiser index of 0 goes with a
        // target.
        EXPECT_EQ(encoder.target_bits_per_picture, c.pqindex == 0 ? 40'000u : 0u);
        if (c.mode == BitrateMode::peak_constrained) {
            EXPECT_EQ(rate.peak_bitrate, 2'500'000u);
            EXPECT_EQ(rate.peak_buffer_ms, 6000u);
        }
        // The rate control's limits: the bucket of the buffer window for a
        // constant bitrate, the peak over its window where constrained.
        const auto limits = rate_settings(rate, 400'000);
        ASSERT_EQ(limits.has_value(), c.mode != BitrateMode::quality);
        if (!limits) continue;
        EXPECT_EQ(limits->bits_per_second, 1'000'000);
        EXPECT_EQ(limits->frame_duration, 400'000);
        const bool constant = c.mode == BitrateMode::constant;
        // A buffer of 3,000,000 bits is three seconds at 1,000,000 bits per second.
        EXPECT_EQ(limits->buffer_bits, constant ? 3'000'000 : 0);
        // The peak allows 2,500,000 bits per second over 6000 ms, which makes 15,000,000 bits; the
        // window itself is 60,000,000 units of 100 ns.
        EXPECT_EQ(limits->peak_bits, constant ? 0 : 15'000'000);
        EXPECT_EQ(limits->peak_window, constant ? 0 : 60'000'000);
    }
}

}  // namespace
}  // namespace rt::test
