// The pattern's sound: a steady 440 Hz tone that jumps to 880 Hz for the
// first tenth of every second, in step with the pattern's second bar.
#pragma once

#include "audio_source.h"

namespace asfenc {

class ToneSource final : public AudioSource {
public:
    size_t read(std::span<int16_t> samples) override;

private:
    int64_t position_ = 0;  // sample frames produced
    double phase_ = 0.0;    // in turns, 0..1
};

}  // namespace asfenc
