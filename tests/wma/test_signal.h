// Test signals and their analysis: tones in 16-bit PCM, and a least-squares
// fit of known tones to decoded audio.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace wma_test {

struct Tone {
    double frequency = 0;  // Hz
    double amplitude = 0;  // of full scale
};

// Interleaved little-endian 16-bit PCM: `silence` seconds of silence, then
// `seconds` of tone; channel c carries tones[c].
std::vector<std::uint8_t> make_pcm(std::uint32_t rate, std::span<const Tone> tones, double silence, double seconds);

// Noise-like but repeatable PCM, for tests that only compare bytes.
std::vector<std::uint8_t> make_noise_pcm(std::uint32_t rate, std::uint16_t channels, double seconds,
                                         std::uint32_t seed);

struct Fit {
    std::vector<double> amplitudes;  // one per tone fitted
    double snr_db = 0;               // fitted tones against what is left over
};

// Fits sinusoids of the given frequencies to samples (taken at rate).
Fit fit_tones(std::span<const float> samples, std::uint32_t rate, std::span<const double> frequencies);

// Frequency from the rate of upward zero crossings.
double zero_crossing_frequency(std::span<const float> samples, std::uint32_t rate);

// Index of the first sample whose magnitude reaches threshold, or -1.
std::int64_t first_at_least(std::span<const float> samples, float threshold);

}  // namespace wma_test
