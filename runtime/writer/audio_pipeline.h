// One audio input while writing: raw PCM blocks of any length through the
// resampler and re-framer to WMA blocks on the file's time line.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "asf/asf_muxer.h"
#include "profile/stream_settings.h"
#include "wma/wma_encoder.h"
#include "writer/media_object.h"
#include "writer/raw_formats.h"

namespace rt {

class AudioPipeline {
public:
    // S_OK, or RT_E_AUDIO_FORMAT / RT_E_ENCODER when the stream's format cannot be made.
    HRESULT open(const StreamSettings& stream, const RawAudioFormat& input);

    asf::AudioStream mux_stream() const;

    // How late the encoded sound plays behind its input (100-ns units).
    std::int64_t delay() const { return encoder_.delay(); }

    // The first block's sample time starts the stream's time line; blocks are
    // timed from the sample count after it.
    HRESULT push(QWORD sample_time, std::span<const BYTE> pcm, std::vector<MediaObject>& out);
    HRESULT flush(std::vector<MediaObject>& out);

    // Where the sound given so far ends on the file's time line; the last
    // block runs on with padding. Empty before the first sample.
    std::optional<std::int64_t> media_end() const;
    std::uint16_t stream_number() const { return stream_.stream_number; }

    const std::string& error() const { return encoder_.error(); }

private:
    void place(std::vector<wma::Block>& blocks, std::vector<MediaObject>& out) const;

    StreamSettings stream_;
    const wma::Format* format_ = nullptr;
    wma::Encoder encoder_;
    std::optional<QWORD> start_time_;
};

}  // namespace rt
