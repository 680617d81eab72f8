/*
 * Pulls raw sample frames from the reader, converts them and keeps the surplus in pending_ for
 * later calls. Once the reader runs out, the converter is flushed a single time, and only when
 * that tail is used up does read return less than was asked.
 */
#include "wav_audio_source.h"

#include <algorithm>

namespace asfenc {
namespace {

constexpr size_t frames_per_read = 4096;

}  // namespace

WavAudioSource::WavAudioSource(const std::string& path)
    : reader_(InputFile::open(path)),
      converter_(reader_.format(), "'" + path + "'"),
      raw_(frames_per_read * static_cast<size_t>(reader_.format().block_align)) {}

size_t WavAudioSource::read(std::span<int16_t> samples) {
    size_t wanted = samples.size() / writer_audio_channels * writer_audio_channels;
    size_t given = 0;
    while (given < wanted) {
        if (pending_start_ == pending_.size()) {
            if (input_done_) break;
            pending_.clear();
            pending_start_ = 0;
            size_t got = reader_.read(raw_);
            if (got == 0) {
                converter_.flush(pending_);
                input_done_ = true;
            } else {
                converter_.convert(std::span(raw_).first(got), pending_);
            }
            // A conversion may leave pending_ empty, so the loop tests it again before copying.
            continue;
        }
        size_t step = std::min(wanted - given, pending_.size() - pending_start_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_start_), step,
                    samples.begin() + static_cast<std::ptrdiff_t>(given));
        pending_start_ += step;
        given += step;
    }
    return given / writer_audio_channels;
}

}  // namespace asfenc
