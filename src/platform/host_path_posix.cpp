/*
 * Passes -1 as the source length, so the terminator is converted and counted.
 */
#include "host_path.h"

#include "multibyte_to_wide.h"

namespace asfw {

int host_path_to_wide(const char* path, WCHAR* target, int capacity) {
    return MultiByteToWideChar(CP_ACP, 0, path, -1, target, capacity);
}

}  // namespace asfw
