// Reads the samples of a RIFF WAVE file: integer PCM of 8, 16, 24 or 32 bits
// and float PCM of 32 or 64 bits, in plain or extensible format chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "input_file.h"

namespace asfenc {

enum class SampleKind { unsigned8, signed16, signed24, signed32, float32, float64 };

struct WavFormat {
    SampleKind kind = SampleKind::signed16;
    int32_t sample_rate = 0;
    int32_t channels = 0;
    uint32_t channel_mask = 0;  // speaker positions, 0 when the file names none
    int32_t block_align = 0;    // bytes of one sample frame
};

class WavReader {
public:
    // Reads the header up to the sample data; throws Error naming the file
    // when it is not a usable WAV.
    explicit WavReader(InputFile file);

    const WavFormat& format() const { return format_; }

    // Reads whole sample frames into data; returns the bytes read, 0 at the end.
    size_t read(std::span<uint8_t> data);

private:
    void read_exact(std::span<uint8_t> data, const char* what);
    void skip(uint64_t bytes);
    void parse_format(std::span<const uint8_t> chunk);

    InputFile file_;
    WavFormat format_;
    std::optional<uint64_t> data_left_;  // unknown for a stream written without sizes
};

}  // namespace asfenc
