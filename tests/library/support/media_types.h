// Media types and a standard script for the library's tests.
#pragma once

#include "script.h"

namespace support {

// The scripted video codec's format 0: a WMVIDEOINFOHEADER with values of its
// own (320x240, 30 fps, 250 kbit/s, FourCC WMV3) and 4 bytes of codec data.
scripted::MediaTypeScript codec_video_format();
WMVIDEOINFOHEADER codec_video_header();

scripted::MediaTypeScript wave_format(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD avg_bytes_per_second);
scripted::MediaTypeScript pcm(WORD channels, DWORD rate, WORD bits);
// An audio codec format of `kbps` kilobits per second.
scripted::MediaTypeScript encoded_audio(WORD channels, DWORD rate, DWORD kbps, WORD bits = 16);
scripted::MediaTypeScript raw_video(const GUID& subtype);

// A catalogue and writer as a working runtime offers them:
// video codecs "Windows Media Video 8" (0) and "Windows Media Video 9" (1);
// audio codec "Windows Media Audio 9.2" with 48 kHz stereo formats of 64, 128
// and 192 kbit/s, a 44.1 kHz stereo one of 128 and a 48 kHz mono one of 64;
// writer inputs "Audio" (0: PCM stereo 16-bit at 44,100 then 48,000 Hz) and
// "Video" (1: YV12 then I420).
scripted::Script standard_script();

}  // namespace support
