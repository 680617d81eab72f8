// A WAV file as the writer's raw audio, converted on the way.
#pragma once

#include <string>
#include <vector>

#include "audio_converter.h"
#include "audio_source.h"
#include "wav_reader.h"

namespace asfenc {

class WavAudioSource final : public AudioSource {
public:
    // Throws Error when the file cannot be opened, read or converted.
    explicit WavAudioSource(const std::string& path);

    const WavFormat& format() const { return reader_.format(); }
    size_t read(std::span<int16_t> samples) override;

private:
    WavReader reader_;
    AudioConverter converter_;
    std::vector<uint8_t> raw_;
    std::vector<int16_t> pending_;  // converted, not yet handed out
    size_t pending_start_ = 0;
    bool input_done_ = false;
};

}  // namespace asfenc
