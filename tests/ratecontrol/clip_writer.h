// Writes the changing clip through CAsfWriter in one of the four bitrate
// modes, with a preprocessing pass where the mode takes two.
#pragma once

#include <string>

#include "changing_clip.h"

namespace rc::test {

struct ModeSpec {
    const char* name = "";
    int kbps = 0;
    int quality = 0;  // 0: constant bitrate
    int passes = 1;
    bool pre_pass = false;
    bool audio = false;  // 48 kHz stereo beside the video, in both passes
};

// False, with the failing step in `error`, when a call does not succeed.
bool write_clip(const std::string& path, const ClipShape& shape, const ModeSpec& mode, std::string* error);

}  // namespace rc::test
