// The audio codec's formats: the encoder's constant-bitrate list as stream
// settings the catalogue hands out.
#pragma once

#include "profile/stream_settings.h"
#include "wma/wma_encoder.h"

namespace rt {

// Buffer window given to audio streams, in milliseconds.
inline constexpr DWORD audio_buffer_window_ms = 3000;

const std::vector<wma::Format>& audio_formats();

StreamSettings audio_stream_settings(const wma::Format& format);

// The listed format an audio media type describes (its header fields and
// codec data), or nullptr.
const wma::Format* listed_audio_format(const MediaType& type);

}  // namespace rt
