/*
 * Turns a libav error code into a one-line message, falling back to the bare number when
 * av_strerror has no text for it.
 */
#include "av_handles.h"

extern "C" {
#include <libavutil/error.h>
}

#include <array>

namespace wma {

std::string av_failure(const char* what, int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> reason{};
    if (av_strerror(code, reason.data(), reason.size()) < 0) {
        return std::string(what) + " failed (libav error " + std::to_string(code) + ")";
    }
    return std::string(what) + " failed (" + reason.data() + ")";
}

}  // namespace wma
