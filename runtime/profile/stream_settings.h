// Everything a stream configuration holds. The profile keeps copies of these;
// the writer builds its inputs and encoders from them.
#pragma once

#include <string>

#include "core/media_type.h"
#include "core/property_bag.h"

namespace rt {

// How the codec was set up when it listed the format the stream came from.
struct CodecSetup {
    bool vbr = false;
    DWORD passes = 1;
};

struct StreamSettings {
    MediaType media_type;
    DWORD bitrate = 0;  // bits per second
    DWORD buffer_window_ms = 0;
    std::u16string stream_name;
    std::u16string connection_name;
    WORD stream_number = 0;
    LONGLONG max_key_frame_spacing = 0;  // 100-ns units; 0 = no limit given
    PropertyBag properties;
    CodecSetup codec_setup;
    std::u16string codec_name;
    std::u16string format_description;

    bool is_video() const { return media_type.major_type() == WMMEDIATYPE_Video; }
    bool is_audio() const { return media_type.major_type() == WMMEDIATYPE_Audio; }
};

}  // namespace rt
