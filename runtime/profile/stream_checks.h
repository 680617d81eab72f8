// Whether a stream can be written: the profile refuses one that cannot.
#pragma once

#include <vector>

#include "profile/stream_settings.h"

namespace rt {

// S_OK, or the status naming what makes the stream unusable beside the
// streams already in the profile.
HRESULT check_stream(const StreamSettings& stream, const std::vector<StreamSettings>& profile_streams);

}  // namespace rt
