// Helpers for driving the runtime's objects the way the library does.
#pragma once

#include <string>
#include <vector>

#include "core/counted_ref.h"
#include "core/media_type.h"
#include "profile/stream_settings.h"
#include "test_media.h"
#include "wm_runtime.h"

namespace rt::test {

struct VideoSpec {
    LONG width = 64;
    LONG height = 48;
    REFERENCE_TIME frame_duration = 400'000;  // 25 frames per second
    DWORD bitrate = 500'000;
    bool vbr = false;
    DWORD passes = 1;
    DWORD quality = 0;  // "_VBRQUALITY" when vbr with 1 pass
};

struct AudioSpec {
    DWORD sample_rate = 48000;
    WORD channels = 2;
    DWORD max_bitrate = 128'000;
};

CountedRef<IWMProfileManager> make_manager();
CountedRef<IWMCodecInfo3> catalogue_of(IWMProfileManager* manager);
CountedRef<IWMProfile> make_profile(IWMProfileManager* manager);

// A video stream configuration made as the library makes one: codec settings,
// format 0, the format rewritten, the stream's values and properties set.
CountedRef<IWMStreamConfig> video_config(IWMCodecInfo3* catalogue, const VideoSpec& spec);
// The listed audio format of the highest bitrate the AudioSpec allows, named "Audio", number 2.
CountedRef<IWMStreamConfig> audio_config(IWMCodecInfo3* catalogue, const AudioSpec& spec);

// The media type behind a media-properties object.
MediaType media_type_of(IUnknown* object);
// Replaces the media type of a stream configuration.
HRESULT set_media_type(IWMStreamConfig* config, const MediaType& type);
WMVIDEOINFOHEADER video_info_of(IWMStreamConfig* config);
HRESULT set_video_info(IWMStreamConfig* config, const WMVIDEOINFOHEADER& info);

// The settings a runtime stream configuration holds.
const StreamSettings& settings_of(IWMStreamConfig* config);

HRESULT set_dword_setting(IWMCodecInfo3* catalogue, const GUID& type, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                          DWORD value);

// A writer with a profile of the given streams, its inputs bound to I420 and
// 48 kHz stereo PCM, and a file sink open on path.
struct WritingSetup {
    CountedRef<IWMWriter> writer;
    CountedRef<IWMWriterFileSink2> sink;
    int video_input = -1;
    int audio_input = -1;
};
WritingSetup start_writing(const std::vector<CountedRef<IWMStreamConfig>>& streams, const std::string& path,
                           HRESULT* begin_status = nullptr);

HRESULT write_bytes(IWMWriter* writer, DWORD input, QWORD time, const std::vector<BYTE>& bytes);

}  // namespace rt::test
