/*
 * Writes the same sine sample to both channels, carrying position and phase from call to call so
 * that block boundaries leave no seam. The tone has no end of its own.
 */
#include "tone_source.h"

#include <cmath>
#include <numbers>

namespace asfenc {
namespace {

constexpr double base_hz = 440.0;
constexpr double marker_hz = 880.0;
constexpr int64_t marker_frames = writer_audio_rate / 10;
constexpr double amplitude = 0.25 * 32767.0;

}  // namespace

size_t ToneSource::read(std::span<int16_t> samples) {
    size_t frames = samples.size() / writer_audio_channels;
    for (size_t i = 0; i < frames; ++i, ++position_) {
        // The peak rounds to 8192, a quarter of full scale.
        auto value = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * phase_)));
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
        bool marker = position_ % writer_audio_rate < marker_frames;
        // Advancing the phase, not the time, keeps the wave continuous at the jumps.
        phase_ += (marker ? marker_hz : base_hz) / writer_audio_rate;
        // Dropping whole turns keeps the phase precise over long runs.
        phase_ -= std::floor(phase_);
    }
    return frames;
}

}  // namespace asfenc
