#include "host_path.h"

namespace asfw {

int host_path_to_wide(const char* path, WCHAR* target, int capacity) {
    // Refused rather than replaced: a byte the code page does not define would
    // otherwise name another file.
    return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, target, capacity);
}

}  // namespace asfw
