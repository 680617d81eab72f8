/*
 * Lists the uncompressed formats offered for a stream's input, reads such a format back from a
 * media type, and finds the planes in a raw frame. raw_formats() offers two planar 4:2:0 layouts
 * at the video stream's size and frame time, or 16-bit PCM at a fixed set of rates.
 * raw_video_format() and raw_audio_format() reduce a type to a few fields. planar_picture() splits
 * a frame by the same plane sizes that planar_420_frame_bytes() adds up, so the two must change
 * together.
 */
#include "writer/raw_formats.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace rt {

namespace {

constexpr std::array<DWORD, 7> pcm_rates{48000, 44100, 32000, 22050, 16000, 11025, 8000};
constexpr WORD pcm_bits = 16;

// Copies the raw bytes, so Structure has to be a plain C structure such as the two headers built
// below.
template <class Structure>
std::vector<BYTE> bytes_of(const Structure& value) {
    std::vector<BYTE> block(sizeof value);
    std::memcpy(block.data(), &value, sizeof value);
    return block;
}

// Takes only the size and the frame time from the stream's header, and fills in the rest for
// uncompressed frames.
MediaType raw_video_type(const WMVIDEOINFOHEADER& stream_info, const GUID& subtype) {
    const LONG width = stream_info.bmiHeader.biWidth;
    const LONG height = stream_info.bmiHeader.biHeight;
    const DWORD frame_bytes = planar_420_frame_bytes(width, height);
    WMVIDEOINFOHEADER info{};
    info.rcSource = RECT{0, 0, width, height};
    info.rcTarget = info.rcSource;
    info.AvgTimePerFrame = stream_info.AvgTimePerFrame;
    // A frame time of 0 would divide by zero, so the bit rate then stays 0. Otherwise 640x480 at
    // 400,000 units per frame gives 460,800 * 8 * 25 = 92,160,000 bits/s, and larger results are
    // capped to fit a DWORD.
    if (info.AvgTimePerFrame > 0)
        info.dwBitRate = static_cast<DWORD>(std::min<std::uint64_t>(
            0xFFFFFFFFu,
            std::uint64_t{frame_bytes} * 8 * 10'000'000 / static_cast<std::uint64_t>(info.AvgTimePerFrame)));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    // Per pixel, 8 bits of luma and 2 for each of the two chroma planes, which have a quarter of
    // the samples.
    info.bmiHeader.biBitCount = 12;
    // These subtypes carry their FourCC in the first field of the GUID.
    info.bmiHeader.biCompression = subtype.Data1;
    info.bmiHeader.biSizeImage = frame_bytes;
    MediaType type = MediaType::of(WMMEDIATYPE_Video, subtype, WMFORMAT_VideoInfo, bytes_of(info));
    type.set_sample_traits(true, false, frame_bytes);
    return type;
}

MediaType raw_audio_type(DWORD rate, WORD channels) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    // Bytes of one sample across the channels: stereo gives 2 * 16 / 8 = 4, and so 192,000 bytes
    // per second at 48,000 Hz.
    wave.nBlockAlign = static_cast<WORD>(channels * pcm_bits / 8);
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    wave.wBitsPerSample = pcm_bits;
    MediaType type = MediaType::of(WMMEDIATYPE_Audio, WMMEDIASUBTYPE_PCM, WMFORMAT_WaveFormatEx, bytes_of(wave));
    type.set_sample_traits(true, false, wave.nBlockAlign);
    return type;
}

}  // namespace

DWORD RawVideoFormat::frame_bytes() const { return planar_420_frame_bytes(width, height); }

DWORD planar_420_frame_bytes(LONG width, LONG height) {
    const auto w = static_cast<DWORD>(width);
    const auto h = static_cast<DWORD>(height);
    // Chroma sizes round up, so that an odd last column or row keeps its colour: 5x3 gives 15 + 2
    // * 3 * 2 = 27 bytes.
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

std::vector<MediaType> raw_formats(const StreamSettings& stream) {
    std::vector<MediaType> formats;
    if (const auto info = stream.media_type.video_info(); info && stream.is_video()) {
        formats.push_back(raw_video_type(*info, WMMEDIASUBTYPE_YV12));
        formats.push_back(raw_video_type(*info, WMMEDIASUBTYPE_I420));
    } else if (stream.is_audio()) {
        for (DWORD rate : pcm_rates) {
            // Stereo comes before mono at each rate and the rates fall, so the list starts with
            // 48,000 Hz stereo. A stream that is neither audio nor video gets an empty list.
            formats.push_back(raw_audio_type(rate, 2));
            formats.push_back(raw_audio_type(rate, 1));
        }
    }
    return formats;
}

std::optional<RawVideoFormat> raw_video_format(const MediaType& type) {
    const auto info = type.video_info();
    if (!info || !(type.major_type() == WMMEDIATYPE_Video)) return std::nullopt;
    // Remembered in the result, because the two layouts have the same size and differ only in the
    // order of their chroma planes.
    const bool yv12 = type.subtype() == WMMEDIASUBTYPE_YV12;
    if (!yv12 && !(type.subtype() == WMMEDIASUBTYPE_I420)) return std::nullopt;
    return RawVideoFormat{info->bmiHeader.biWidth, info->bmiHeader.biHeight, yv12};
}

std::optional<RawAudioFormat> raw_audio_format(const MediaType& type) {
    const auto wave = type.wave_format();
    // The test for a missing header must stay first, as the later ones read through wave.
    if (!wave || !(type.major_type() == WMMEDIATYPE_Audio) || wave->wFormatTag != WAVE_FORMAT_PCM ||
        wave->wBitsPerSample != pcm_bits)
        return std::nullopt;
    return RawAudioFormat{wave->nSamplesPerSec, wave->nChannels};
}

// The view points into the frame without copying, so the frame must outlive it and hold at least
// format.frame_bytes() bytes. At 640x480 the chroma planes start at 307,200 and 384,000.
vc1::PictureView planar_picture(const RawVideoFormat& format, const BYTE* frame) {
    const auto width = static_cast<std::size_t>(format.width);
    const auto height = static_cast<std::size_t>(format.height);
    const std::size_t chroma_width = (width + 1) / 2;
    const std::size_t chroma_plane = chroma_width * ((height + 1) / 2);
    const BYTE* const first_chroma = frame + width * height;
    const BYTE* const second_chroma = first_chroma + chroma_plane;
    vc1::PictureView picture;
    picture.y = {frame, static_cast<std::ptrdiff_t>(width)};
    // YV12 stores V before U, and I420 stores U before V.
    picture.u = {format.yv12 ? second_chroma : first_chroma, static_cast<std::ptrdiff_t>(chroma_width)};
    picture.v = {format.yv12 ? first_chroma : second_chroma, static_cast<std::ptrdiff_t>(chroma_width)};
    return picture;
}

}  // namespace rt
