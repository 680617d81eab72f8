/*
 * Builds the media types and the script that tests feed to the scripted runtime. The public
 * functions fill a video or audio header, and media() wraps it with its GUIDs into a header and a
 * byte block. standard_script() then puts these formats into codec and input lists, where position
 * matters, since callers name inputs and formats by index.
 */
#include "media_types.h"

#include <cstring>

namespace support {
namespace {

// Block is copied byte by byte, so it must be a plain structure. extra_bytes makes room for codec
// data behind it.
template <class Block>
scripted::MediaTypeScript media(const GUID& major, const GUID& subtype, const GUID& format_type, const Block& block,
                                std::size_t extra_bytes = 0) {
    scripted::MediaTypeScript type;
    type.header.majortype = major;
    type.header.subtype = subtype;
    type.header.bFixedSizeSamples = 1;
    type.header.formattype = format_type;
    // Fills the whole block with a non-zero byte, and the copy then overwrites all but the extra
    // bytes. Codec data that got lost or zeroed on the way can so be noticed.
    type.block.resize(sizeof(Block) + extra_bytes, 0xA5);
    std::memcpy(type.block.data(), &block, sizeof(Block));
    return type;
}

}  // namespace

WMVIDEOINFOHEADER codec_video_header() {
    WMVIDEOINFOHEADER header{};
    header.rcSource = RECT{0, 0, 320, 240};
    header.rcTarget = header.rcSource;
    header.dwBitRate = 250'000;
    header.dwBitErrorRate = 7;
    // In units of 100 nanoseconds: 10,000,000 / 30 gives 333,333.
    header.AvgTimePerFrame = 333'333;
    // The 40 bytes of a BITMAPINFOHEADER plus the 4 extra bytes that codec_video_format() appends;
    // change both together.
    header.bmiHeader.biSize = 44;
    header.bmiHeader.biWidth = 320;
    header.bmiHeader.biHeight = 240;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    header.bmiHeader.biCompression = make_fourcc('W', 'M', 'V', '3');
    // 320 x 240 pixels at 3 bytes each.
    header.bmiHeader.biSizeImage = 230'400;
    return header;
}

scripted::MediaTypeScript codec_video_format() {
    return media(WMMEDIATYPE_Video, WMMEDIASUBTYPE_WMV3, WMFORMAT_VideoInfo, codec_video_header(), 4);
}

scripted::MediaTypeScript wave_format(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD avg_bytes_per_second) {
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = avg_bytes_per_second;
    // Bytes for one sample across all channels: 2 channels of 16 bits give 4.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.wBitsPerSample = bits;
    return media(WMMEDIATYPE_Audio, media_guid_from_tag(tag), WMFORMAT_WaveFormatEx, format);
}

scripted::MediaTypeScript pcm(WORD channels, DWORD rate, WORD bits) {
    // Stereo 16-bit at 48,000 Hz gives 192,000 bytes per second. The product in bits is formed
    // first and must fit 32 bits.
    return wave_format(WAVE_FORMAT_PCM, channels, rate, bits, rate * channels * bits / 8u);
}

scripted::MediaTypeScript encoded_audio(WORD channels, DWORD rate, DWORD kbps, WORD bits) {
    // Kilobits become bytes: 128 gives 16,000 per second.
    return wave_format(0x0161, channels, rate, bits, kbps * 1000u / 8u);
}

scripted::MediaTypeScript raw_video(const GUID& subtype) {
    BITMAPINFOHEADER bitmap{};
    bitmap.biSize = sizeof(bitmap);
    bitmap.biWidth = 320;
    bitmap.biHeight = 240;
    bitmap.biPlanes = 1;
    // 12 bits per pixel suits YV12 and I420; a subtype of another depth would need its own value.
    bitmap.biBitCount = 12;
    // For subtypes built from a FourCC, the GUID's first field is that code.
    bitmap.biCompression = subtype.Data1;
    WMVIDEOINFOHEADER header{};
    header.bmiHeader = bitmap;
    return media(WMMEDIATYPE_Video, subtype, WMFORMAT_VideoInfo, header);
}

scripted::Script standard_script() {
    scripted::Script script;
    script.video_codecs = {{u"Windows Media Video 8", {codec_video_format()}},
                           {u"Windows Media Video 9", {codec_video_format()}}};
    script.audio_codecs = {{u"Windows Media Audio 9.2",
                            {encoded_audio(2, 48000, 64), encoded_audio(2, 48000, 128), encoded_audio(2, 48000, 192),
                             encoded_audio(2, 44100, 128), encoded_audio(1, 48000, 64)}}};
    script.inputs = {{u"Audio", {pcm(2, 44100, 16), pcm(2, 48000, 16)}},
                     {u"Video", {raw_video(WMMEDIASUBTYPE_YV12), raw_video(WMMEDIASUBTYPE_I420)}}};
    return script;
}

}  // namespace support
