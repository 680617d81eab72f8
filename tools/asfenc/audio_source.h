// A source of the writer's raw audio: 16-bit stereo at 48 kHz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace asfenc {

inline constexpr int32_t writer_audio_rate = 48000;
inline constexpr int32_t writer_audio_channels = 2;

class AudioSource {
public:
    virtual ~AudioSource() = default;

    // Fills samples (interleaved left, right) from the front and returns the
    // sample frames written; fewer than asked only at the end, 0 after it.
    // Throws Error on a broken input.
    virtual size_t read(std::span<int16_t> samples) = 0;
};

}  // namespace asfenc
