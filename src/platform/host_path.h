// The host's path, 8-bit text, as the runtime's wide text.
#pragma once

#include "wm_runtime.h"

namespace asfw {

// Converts `path` with its terminator into `target` of `capacity` units: in the
// process locale's multibyte encoding, or on Windows in the ANSI code page.
// Returns the units written, terminator included; 0 when the path is not valid
// text in that encoding or does not fit whole.
int host_path_to_wide(const char* path, WCHAR* target, int capacity);

}  // namespace asfw
