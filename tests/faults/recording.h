// A recording through CAsfWriter as a capture host makes it: video, and
// optionally audio, handed over frame by frame.
#pragma once

#include <cstdint>
#include <string>

#include "asf_writer.h"
#include "host_media.h"

namespace asfw::faults {

struct RecordingSpec {
    media::MediaShape shape;
    int kbps = 800;
    bool audio = true;
};

// Init, AddVideo, AddAudio (when asked for) and OpenFile. The first call that
// does not give its success result stops the sequence; false then.
bool open_recording(CAsfWriter& writer, const std::string& path, const RecordingSpec& spec);

// Frame `number` and, when the recording has audio, the audio up to its end.
// The worst of the WriteSample results: 0, or -1.
std::int32_t write_frame(CAsfWriter& writer, media::HostMedia& media, std::int64_t number, bool audio);

}  // namespace asfw::faults
