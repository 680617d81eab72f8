// asfenc's WAV input on any bytes, from a file or a pipe opened by name,
// read in portions the input chooses and converted to the writer's audio:
// a bad file gets an Error naming it; a good one gives a format asfenc
// takes, and no more converted audio than its samples make at 48 kHz.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio_source.h"
#include "memory_input.h"
#include "reader_checks.h"
#include "wav_audio_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool from_pipe = (data[0] & 1) != 0;
    // Portions of 1 to 4096 sample frames, as a host would ask.
    const std::size_t portion = 1 + static_cast<std::size_t>(data[1]) * static_cast<std::size_t>(data[1]) / 16;
    const std::span<const std::uint8_t> body(data + 2, size - 2);
    const fuzz::NamedInput input(body, from_pipe);

    std::unique_ptr<asfenc::WavAudioSource> source;
    if (!fuzz::completes_or_explains(input.path(),
                                     [&] { source = std::make_unique<asfenc::WavAudioSource>(input.path()); }))
        return 0;
    const asfenc::WavFormat& format = source->format();
    fuzz::require(format.channels >= 1 && format.channels <= 8, "a channel count asfenc cannot take",
                  std::to_string(format.channels));
    fuzz::require(format.sample_rate >= 1000 && format.sample_rate <= 384000, "a rate asfenc cannot take",
                  std::to_string(format.sample_rate));
    fuzz::require(format.block_align >= format.channels, "a sample frame shorter than one byte a channel");

    std::vector<std::int16_t> samples(portion * asfenc::writer_audio_channels);
    std::uint64_t frames_out = 0;
    fuzz::completes_or_explains(input.path(), [&] {
        while (const std::size_t got = source->read(samples)) {
            fuzz::require(got <= portion, "read gave more frames than asked for");
            frames_out += got;
        }
    });
    // Whole sample frames from the bytes the file holds, resampled to 48 kHz,
    // plus what the resampler's filter adds at the edges.
    const std::uint64_t frames_in = body.size() / static_cast<std::size_t>(format.block_align);
    const std::uint64_t bound =
        (frames_in + 64) * asfenc::writer_audio_rate / static_cast<std::uint64_t>(format.sample_rate) + 64;
    fuzz::require(frames_out <= bound, "more audio than the file's samples make",
                  std::to_string(frames_out) + " frames from " + std::to_string(frames_in));
    return 0;
}
