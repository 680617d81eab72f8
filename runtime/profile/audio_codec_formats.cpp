/*
 * Translates between the encoder's wma::Format entries and the media types used at the interfaces.
 * audio_stream_settings builds a stream from an entry, and listed_audio_format finds the entry
 * again from a media type, so a field written by the first must agree with what the second
 * compares.
 */
#include "profile/audio_codec_formats.h"

#include <algorithm>
#include <cstring>

#include "core/utf16_text.h"
#include "profile/codec_identity.h"

namespace rt {

const std::vector<wma::Format>& audio_formats() { return wma::cbr_formats(); }

StreamSettings audio_stream_settings(const wma::Format& format) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = audio_format_tag;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.sample_rate;
    wave.nAvgBytesPerSec = format.avg_bytes_per_sec;
    wave.nBlockAlign = format.block_align;
    wave.wBitsPerSample = format.bits_per_sample;
    // cbSize counts just the codec data that follows the header in the block, not the header
    // itself.
    wave.cbSize = static_cast<WORD>(format.extra.size());
    std::vector<BYTE> block(sizeof wave + format.extra.size());
    std::memcpy(block.data(), &wave, sizeof wave);
    std::memcpy(block.data() + sizeof wave, format.extra.data(), format.extra.size());

    StreamSettings settings;
    settings.media_type = MediaType::of(WMMEDIATYPE_Audio, WMMEDIASUBTYPE_WMAudioV8, WMFORMAT_WaveFormatEx, block);
    settings.media_type.set_sample_traits(true, false, format.block_align);
    // Bytes to bits: 16000 bytes per second become a bitrate of 128000.
    settings.bitrate = format.avg_bytes_per_sec * 8;
    settings.buffer_window_ms = audio_buffer_window_ms;
    settings.codec_name = audio_codec_name;
    settings.format_description = widen(wma::describe(format));
    return settings;
}

// The result points into the encoder's own list, so the caller must not free it.
const wma::Format* listed_audio_format(const MediaType& type) {
    const auto wave = type.wave_format();
    if (!wave || wave->wFormatTag != audio_format_tag) return nullptr;
    const auto extra = type.wave_codec_data();
    for (const wma::Format& format : audio_formats()) {
        // The match is exact, with no nearest format. std::equal gets both ends of both ranges, so
        // codec data of another length is a mismatch rather than a read past the end.
        if (format.sample_rate == wave->nSamplesPerSec && format.channels == wave->nChannels &&
            format.bits_per_sample == wave->wBitsPerSample && format.avg_bytes_per_sec == wave->nAvgBytesPerSec &&
            format.block_align == wave->nBlockAlign &&
            std::equal(extra.begin(), extra.end(), format.extra.begin(), format.extra.end()))
            return &format;
    }
    return nullptr;
}

}  // namespace rt
