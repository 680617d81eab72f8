// Tones through our encoder and back through libavcodec's wmav2 decoder:
// frequency, level, length, and where the sound lands on the time line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include "encode_helpers.h"
#include "test_signal.h"
#include "wmav2_decoder.h"

namespace {

using wma_test::Tone;

struct RoundTrip {
    std::uint32_t input_rate;
    std::uint16_t input_channels;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t bitrate;
};

void PrintTo(const RoundTrip& c, std::ostream* out) {
    *out << c.input_rate << " Hz x" << c.input_channels << " -> " << c.rate << " Hz x" << c.channels << " at "
         << c.bitrate << " bit/s";
}

// wmav2 keeps a pure tone about 46 dB or more above its noise at every
// bitrate here; a dropped sample or a poor resampler falls well below.
constexpr double min_snr_db = 40;
constexpr double silence_s = 0.25;
constexpr double tone_s = 1.5;
// Stereo input carries different tones so that a swapped or mixed-up channel shows.
constexpr Tone left{1000, 0.5};
constexpr Tone right{1500, 0.4};

// What each output channel should carry: tones and their amplitudes.
std::vector<std::vector<Tone>> expected_tones(const RoundTrip& c) {
    if (c.input_channels == 1) {
        return std::vector<std::vector<Tone>>(c.channels, {left});
    }
    if (c.channels == 2) {
        return {{left}, {right}};
    }
    return {{{left.frequency, left.amplitude / 2}, {right.frequency, right.amplitude / 2}}};
}

class WmaRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(WmaRoundTrip, DecodesToTheTonesInTime) {
    const RoundTrip& c = GetParam();
    const wma::Format& format = wma_test::listed(c.rate, c.channels, c.bitrate);
    const std::vector<Tone> input_tones = c.input_channels == 1 ? std::vector<Tone>{left} : std::vector{left, right};
    const auto pcm = wma_test::make_pcm(c.input_rate, input_tones, silence_s, tone_s);
    const auto encoded = wma_test::encode(format, c.input_rate, c.input_channels, pcm);
    ASSERT_TRUE(encoded.ok) << encoded.error;
    const auto decoded = wma_test::decode(format, encoded.blocks);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;

    // The sound of input time t sits at stream time t + delay, and what the
    // decoder gives starts with the first input sample.
    const double delay_samples = static_cast<double>(encoded.delay) * c.rate / 1e7;
    EXPECT_NEAR(static_cast<double>(decoded.first_sample), delay_samples, 0.5);

    // Length: all of the input at the output rate, then the rest of its last
    // block and the block that completes it.
    const double input_samples = (silence_s + tone_s) * c.rate;
    const double decoded_samples = static_cast<double>(decoded.channels[0].size());
    EXPECT_GE(decoded_samples, input_samples - 1);
    EXPECT_LT(decoded_samples, input_samples + 2 * format.samples_per_block);

    const double onset = silence_s * c.rate + delay_samples;
    const double end = (silence_s + tone_s) * c.rate + delay_samples;
    const auto position = [&](double stream_sample) {
        return static_cast<std::size_t>(std::lround(stream_sample - static_cast<double>(decoded.first_sample)));
    };
    ASSERT_GE(position(onset), 0u);
    ASSERT_LE(position(end), decoded.channels[0].size());

    const auto expected = expected_tones(c);
    for (std::size_t ch = 0; ch < format.channels; ++ch) {
        SCOPED_TRACE(testing::Message() << "channel " << ch);
        const std::span<const float> all(decoded.channels[ch]);
        // Onset within 1 ms of where the delay puts it.
        double peak = 0;
        for (const Tone& tone : expected[ch]) {
            peak += tone.amplitude;
        }
        const auto heard = wma_test::first_at_least(all, static_cast<float>(peak / 2));
        ASSERT_GE(heard, 0);
        EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(position(onset)), 0.001 * c.rate);

        // Level and purity away from the edges.
        const std::size_t margin = format.samples_per_block;
        const auto steady = all.subspan(position(onset) + margin, position(end) - position(onset) - 2 * margin);
        std::vector<double> frequencies;
        for (const Tone& tone : expected[ch]) {
            frequencies.push_back(tone.frequency);
        }
        const auto fit = wma_test::fit_tones(steady, c.rate, frequencies);
        for (std::size_t t = 0; t < frequencies.size(); ++t) {
            // Within 1 dB.
            EXPECT_NEAR(20 * std::log10(fit.amplitudes[t] / expected[ch][t].amplitude), 0.0, 1.0)
                << "tone " << frequencies[t] << " Hz";
        }
        EXPECT_GE(fit.snr_db, min_snr_db);
        if (frequencies.size() == 1) {
            EXPECT_NEAR(wma_test::zero_crossing_frequency(steady, c.rate), frequencies[0], frequencies[0] * 0.002);
        }
        const double onset_error_ms =
            (static_cast<double>(heard) - static_cast<double>(position(onset))) * 1000.0 / c.rate;
        std::printf("[ round trip ] %5u Hz %u ch -> %-32s channel %zu: SNR %.1f dB, onset %+.2f ms\n", c.input_rate,
                    c.input_channels, wma::describe(format).c_str(), ch, fit.snr_db, onset_error_ms);

        // Silence before the tone stays quiet.
        const auto before = all.first(position(onset) - margin);
        double loudest = 0;
        for (float sample : before) {
            loudest = std::max(loudest, static_cast<double>(std::fabs(sample)));
        }
        EXPECT_LT(loudest, 0.01);
    }
}

// libavcodec's wmav2 decoder drops the output of a stream's first two blocks;
// a burst in the first input block must still come out, first, in time.
class WmaFirstSound : public testing::TestWithParam<std::uint32_t> {};

TEST_P(WmaFirstSound, TheFirstInputBlockIsHeard) {
    const std::uint32_t rate = GetParam();
    const wma::Format* format = wma::find_cbr_format(rate, 1, 1'000'000);
    ASSERT_NE(format, nullptr);
    constexpr Tone burst{1000, 0.5};
    constexpr double burst_s = 0.01;
    auto pcm = wma_test::make_pcm(rate, std::vector<Tone>{burst}, 0, burst_s);
    const auto quiet = wma_test::make_pcm(rate, std::vector<Tone>{burst}, 0.3, 0);
    pcm.insert(pcm.end(), quiet.begin(), quiet.end());
    const auto encoded = wma_test::encode(*format, rate, 1, pcm);
    ASSERT_TRUE(encoded.ok) << encoded.error;
    const auto decoded = wma_test::decode(*format, encoded.blocks);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;

    EXPECT_EQ(decoded.first_sample, std::llround(static_cast<double>(encoded.delay) * rate / 1e7));
    const std::span<const float> all(decoded.channels[0]);
    const auto heard = wma_test::first_at_least(all, static_cast<float>(burst.amplitude / 2));
    ASSERT_GE(heard, 0) << "the burst at the first input sample is lost";
    // Half the amplitude comes a twelfth of a period in; the codec smears by less than 1 ms.
    EXPECT_LE(static_cast<double>(heard), 0.001 * rate);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, WmaFirstSound, testing::Values(48000, 44100, 32000, 22050, 16000, 11025, 8000),
                         [](const testing::TestParamInfo<std::uint32_t>& rate) {
                             return std::to_string(rate.param) + "Hz";
                         });

INSTANTIATE_TEST_SUITE_P(Cases, WmaRoundTrip,
                         testing::Values(RoundTrip{48000, 2, 48000, 2, 128000}, RoundTrip{44100, 2, 44100, 2, 128000},
                                         RoundTrip{48000, 2, 44100, 2, 128000}, RoundTrip{44100, 2, 48000, 2, 192000},
                                         RoundTrip{48000, 2, 32000, 1, 64000}, RoundTrip{44100, 1, 48000, 2, 128000},
                                         RoundTrip{22050, 1, 22050, 1, 32000}, RoundTrip{16000, 2, 16000, 2, 48000},
                                         RoundTrip{8000, 1, 8000, 1, 24000}, RoundTrip{48000, 2, 48000, 2, 24000},
                                         RoundTrip{48000, 1, 11025, 1, 24000}),
                         [](const testing::TestParamInfo<RoundTrip>& case_info) {
                             const RoundTrip& c = case_info.param;
                             return std::to_string(c.input_rate) + "x" + std::to_string(c.input_channels) + "_to_" +
                                    std::to_string(c.rate) + "x" + std::to_string(c.channels) + "_" +
                                    std::to_string(c.bitrate / 1000) + "k";
                         });

}  // namespace
