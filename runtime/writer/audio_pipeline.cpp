/*
 * Turns one audio input's PCM into timed media objects. open() looks up the stream's format and
 * sets up the encoder for the input's rate and channels, push() feeds PCM in, and flush() drains
 * what the encoder still holds. Both hand finished blocks to place(), which moves them onto the
 * file's time line by the start time the first push() stored. open() must have succeeded before
 * mux_stream(), which reads through format_.
 */
#include "writer/audio_pipeline.h"

#include "core/runtime_status.h"
#include "profile/audio_codec_formats.h"
#include "profile/codec_identity.h"

namespace rt {

HRESULT AudioPipeline::open(const StreamSettings& stream, const RawAudioFormat& input) {
    stream_ = stream;
    format_ = listed_audio_format(stream.media_type);
    if (format_ == nullptr) return RT_E_AUDIO_FORMAT;
    if (!encoder_.open(*format_, input.sample_rate, input.channels)) return RT_E_ENCODER;
    return S_OK;
}

asf::AudioStream AudioPipeline::mux_stream() const {
    asf::AudioStream mux;
    mux.number = stream_.stream_number;
    mux.name = stream_.stream_name;
    mux.format_tag = audio_format_tag;
    mux.channels = format_->channels;
    mux.sample_rate = format_->sample_rate;
    mux.avg_bytes_per_sec = format_->avg_bytes_per_sec;
    mux.block_align = format_->block_align;
    mux.bits_per_sample = format_->bits_per_sample;
    mux.codec_extra.assign(format_->extra.begin(), format_->extra.end());
    mux.samples_per_block = format_->samples_per_block;
    mux.bitrate = stream_.bitrate;
    mux.buffer_window_ms = stream_.buffer_window_ms;
    mux.codec_name = stream_.codec_name;
    mux.codec_description = stream_.format_description;
    return mux;
}

// Block times count from the start of the stream, so each is shifted by the stored start:
// 5,000,000 plus a block time of 1,000,000 gives 6,000,000. The bytes are moved out, which is why
// the emptied blocks are cleared at the end.
void AudioPipeline::place(std::vector<wma::Block>& blocks, std::vector<MediaObject>& out) const {
    const auto start = static_cast<std::int64_t>(start_time_.value_or(0));
    for (wma::Block& block : blocks) {
        MediaObject object;
        object.stream_number = stream_.stream_number;
        object.presentation_time = start + block.presentation_time;
        object.key_frame = true;  // every WMA block decodes on its own
        object.bytes = std::move(block.bytes);
        out.push_back(std::move(object));
    }
    blocks.clear();
}

HRESULT AudioPipeline::push(QWORD sample_time, std::span<const BYTE> pcm, std::vector<MediaObject>& out) {
    if (!start_time_) {
        // Keeps half of the signed 64-bit range free for the block times added later. A refused
        // time is not stored, so the next push() can still set the start.
        if (sample_time > static_cast<QWORD>(INT64_MAX / 2)) return RT_E_SAMPLE_TIME;
        start_time_ = sample_time;
    }
    std::vector<wma::Block> blocks;
    if (!encoder_.push(pcm, blocks)) return RT_E_ENCODER;
    place(blocks, out);
    return S_OK;
}

std::optional<std::int64_t> AudioPipeline::media_end() const {
    if (!start_time_) return std::nullopt;
    // All three are in 100-ns units: start 10,000,000, delay 500,000 and input 20,000,000 end at
    // 30,500,000.
    return static_cast<std::int64_t>(*start_time_) + encoder_.delay() + encoder_.input_duration();
}

HRESULT AudioPipeline::flush(std::vector<MediaObject>& out) {
    // A stream that never got a sample has nothing to drain.
    if (!start_time_) return S_OK;
    std::vector<wma::Block> blocks;
    if (!encoder_.flush(blocks)) return RT_E_ENCODER;
    place(blocks, out);
    return S_OK;
}

}  // namespace rt
