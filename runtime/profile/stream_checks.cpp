/*
 * Decides whether a stream may join the streams already in a profile. check_stream tests the
 * number and the connection name first, alone and against the other streams, then passes the media
 * type to the video or audio check by its kind. The first failed test ends the work, so the status
 * names the earliest problem in that order.
 */
#include "profile/stream_checks.h"

#include "core/runtime_status.h"
#include "profile/audio_codec_formats.h"
#include "profile/bitrate_mode.h"
#include "profile/codec_identity.h"

namespace rt {

namespace {

constexpr WORD max_stream_number = 127;

HRESULT check_video(const StreamSettings& stream) {
    const MediaType& type = stream.media_type;
    const auto info = type.video_info();
    // biSize counts the header and the codec data behind it: a 40-byte header with 4 bytes of data
    // needs 44. The minimum is tested before the subtraction, which would wrap round for a smaller
    // value.
    if (!info || !(type.subtype() == WMMEDIASUBTYPE_WMV3) ||
        info->bmiHeader.biCompression != WMMEDIASUBTYPE_WMV3.Data1 ||
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        type.video_codec_data().size() != info->bmiHeader.biSize - sizeof(BITMAPINFOHEADER))
        return RT_E_BAD_MEDIA_TYPE;
    const LONG width = info->bmiHeader.biWidth;
    const LONG height = info->bmiHeader.biHeight;
    if (width < min_frame_side || width > max_frame_side || height < min_frame_side || height > max_frame_side)
        return RT_E_FRAME_SIZE;
    if (info->AvgTimePerFrame <= 0) return RT_E_FRAME_DURATION;
    // A zero bitrate passes when the rate mode aims at none.
    if (targets_bitrate(video_rate_settings(stream).mode) && stream.bitrate == 0) return RT_E_BITRATE;
    return S_OK;
}

HRESULT check_audio(const StreamSettings& stream) {
    const auto wave = stream.media_type.wave_format();
    if (!wave || wave->wFormatTag != audio_format_tag || stream.media_type.wave_codec_data().size() != wave->cbSize)
        return RT_E_BAD_MEDIA_TYPE;
    if (listed_audio_format(stream.media_type) == nullptr) return RT_E_AUDIO_FORMAT;
    return S_OK;
}

}  // namespace

HRESULT check_stream(const StreamSettings& stream, const std::vector<StreamSettings>& profile_streams) {
    if (stream.stream_number == 0 || stream.stream_number > max_stream_number) return RT_E_STREAM_NUMBER;
    if (stream.connection_name.empty()) return RT_E_CONNECTION_NAME;
    for (const StreamSettings& other : profile_streams) {
        // The list must not hold the stream itself, or it would clash with its own number.
        if (other.stream_number == stream.stream_number) return RT_E_STREAM_NUMBER;
        if (other.connection_name == stream.connection_name) return RT_E_CONNECTION_NAME;
    }
    if (stream.is_video()) return check_video(stream);
    if (stream.is_audio()) return check_audio(stream);
    return RT_E_BAD_MEDIA_TYPE;
}

}  // namespace rt
