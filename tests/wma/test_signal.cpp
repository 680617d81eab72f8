/*
 * Builds repeatable 16-bit PCM and measures float samples against what was put in. Both generators
 * write through append_sample(), so they share its clamping, scaling and byte order. The measuring
 * functions work on a single channel of samples and keep no state between calls.
 */
#include "test_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wma_test {

namespace {

// Scaling by 32767 keeps both ends in range: 1.0 becomes 32767 and -1.0 becomes -32767. A value of
// 0.5 rounds to 16384, stored as bytes 0x00 0x40.
void append_sample(std::vector<std::uint8_t>& pcm, double value) {
    const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
    const auto bits = static_cast<std::uint16_t>(sample);
    pcm.push_back(static_cast<std::uint8_t>(bits & 0xff));
    pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
}

}  // namespace

std::vector<std::uint8_t> make_pcm(std::uint32_t rate, std::span<const Tone> tones, double silence, double seconds) {
    const auto quiet = static_cast<std::size_t>(std::lround(silence * rate));
    const auto loud = static_cast<std::size_t>(std::lround(seconds * rate));
    std::vector<std::uint8_t> pcm;
    pcm.reserve((quiet + loud) * tones.size() * 2);
    for (std::size_t n = 0; n < quiet + loud; ++n) {
        for (const Tone& tone : tones) {
            // Time runs from the start of the buffer, silence included, so the tone may begin at a
            // phase other than zero.
            const double t = static_cast<double>(n) / rate;
            append_sample(pcm, n < quiet ? 0.0 : tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * t));
        }
    }
    return pcm;
}

std::vector<std::uint8_t> make_noise_pcm(std::uint32_t rate, std::uint16_t channels, double seconds,
                                         std::uint32_t seed) {
    const auto count = static_cast<std::size_t>(std::lround(seconds * rate)) * channels;
    std::vector<std::uint8_t> pcm;
    pcm.reserve(count * 2);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned wraparound is the generator's modulus, so a seed gives the same bytes on each
        // run. One state serves all channels, which therefore get different samples.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits, the least random in such a generator, are dropped. The rest maps to [0,
        // 1) and then to [-0.3, 0.3), well short of clipping.
        append_sample(pcm, (static_cast<double>(state >> 8) / (1u << 24) - 0.5) * 0.6);
    }
    return pcm;
}

Fit fit_tones(std::span<const float> samples, std::uint32_t rate, std::span<const double> frequencies) {
    // Over many periods distinct tones are close to orthogonal, so each is
    // projected on its own.
    std::vector<double> fitted(samples.size(), 0.0);
    Fit fit;
    const double n = static_cast<double>(samples.size());
    for (double frequency : frequencies) {
        double c = 0;
        double s = 0;
        const double step = 2 * std::numbers::pi * frequency / rate;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            c += samples[i] * std::cos(step * static_cast<double>(i));
            s += samples[i] * std::sin(step * static_cast<double>(i));
        }
        // A sinusoid of amplitude A sums to about A * n / 2 against its own phase, so 2 / n
        // recovers A. Samples must not be empty.
        c *= 2 / n;
        s *= 2 / n;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            fitted[i] += c * std::cos(step * static_cast<double>(i)) + s * std::sin(step * static_cast<double>(i));
        }
        // Combining both parts makes the amplitude independent of the tone's phase.
        fit.amplitudes.push_back(std::hypot(c, s));
    }
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        signal += fitted[i] * fitted[i];
        noise += (samples[i] - fitted[i]) * (samples[i] - fitted[i]);
    }
    // The floor on noise avoids dividing by zero on an exact fit. Signal energy 100 times the
    // noise gives 20 dB.
    fit.snr_db = 10 * std::log10(signal / std::max(noise, 1e-30));
    return fit;
}

double zero_crossing_frequency(std::span<const float> samples, std::uint32_t rate) {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) {
                first = i;
            }
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0;
    }
    // N crossings span N - 1 periods. Crossings at samples 10, 58 and 106 at 48000 Hz give 2 *
    // 48000 / 96 = 1000 Hz.
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

std::int64_t first_at_least(std::span<const float> samples, float threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) >= threshold) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

}  // namespace wma_test
