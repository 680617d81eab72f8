// Converts WAV samples of any supported layout to the writer's raw audio
// (16-bit stereo, 48 kHz) with libswresample.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "wav_reader.h"

struct SwrContext;

namespace asfenc {

class AudioConverter {
public:
    // Throws Error naming source when libswresample refuses the conversion.
    AudioConverter(const WavFormat& format, const std::string& source);

    // input holds whole sample frames of the WAV format; the converted
    // samples (interleaved left, right) are appended to output.
    void convert(std::span<const uint8_t> input, std::vector<int16_t>& output);
    // Appends what the resampler still holds at the end of the input.
    void flush(std::vector<int16_t>& output);

private:
    struct SwrFree {
        void operator()(SwrContext* context) const;
    };

    void run(const uint8_t* input, int frames, std::vector<int16_t>& output);

    WavFormat format_;
    std::unique_ptr<SwrContext, SwrFree> context_;
    std::vector<int32_t> widened_;  // 24-bit samples, unpacked for the resampler
};

}  // namespace asfenc
