/*
 * Computes picture and sound from the frame number alone, so numbers may be asked for in any order
 * and repeat exactly. Each kind has one buffer that is overwritten on the next request.
 */
#include "host_media.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace asfw::media {

namespace {

constexpr std::int64_t audio_rate = 48'000;
constexpr std::size_t bytes_per_audio_frame = 4;  // 2 channels of 16 bits
constexpr double tone_hz = 440.0;

std::size_t i420_bytes(int width, int height) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

}  // namespace

// The fill of 128 is neutral chroma. frame rewrites only the luma plane, so the picture stays
// grey.
HostMedia::HostMedia(const MediaShape& shape) : shape_(shape), frame_(i420_bytes(shape.width, shape.height), 128) {}

const std::vector<std::uint8_t>& HostMedia::frame(std::int64_t number) {
    // A bright square crossing a gradient: the encoder sees motion and detail.
    const int width = shape_.width;
    const int height = shape_.height;
    const auto square_x = static_cast<int>((number * 3) % width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At 96x64 the square reaches 16 columns and 10 rows either side of its centre,
            // clipped at the edges.
            const bool square = std::abs(x - square_x) < width / 6 + 1 && std::abs(y - height / 2) < height / 6 + 1;
            const int gradient = 16 + (x * 200 / width + y * 20 / height) % 220;
            frame_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(square ? 235 : gradient);
        }
    }
    return frame_;
}

std::int64_t HostMedia::audio_frames_until(std::int64_t frame_number) const {
    // Rounding the running total, not each frame's share, prevents drift: at 30000/1001 the first
    // two frames get 1601 and 1602 samples.
    return frame_number * shape_.scale * audio_rate / shape_.rate;
}

const std::vector<std::uint8_t>& HostMedia::audio_for_frame(std::int64_t number) {
    const std::int64_t first = audio_frames_until(number);
    const std::int64_t end = audio_frames_until(number + 1);
    audio_.resize(static_cast<std::size_t>(end - first) * bytes_per_audio_frame);
    for (std::int64_t i = first; i < end; ++i) {
        // A second holds 440 whole periods, so wrapping i there leaves no jump and keeps the
        // sine's argument small.
        const double phase = 2 * std::numbers::pi * tone_hz * static_cast<double>(i % audio_rate) / audio_rate;
        const auto value = static_cast<std::int16_t>(8000 * std::sin(phase));
        std::uint8_t* at = audio_.data() + static_cast<std::size_t>(i - first) * bytes_per_audio_frame;
        std::memcpy(at, &value, sizeof value);
        std::memcpy(at + sizeof value, &value, sizeof value);
    }
    return audio_;
}

}  // namespace asfw::media
