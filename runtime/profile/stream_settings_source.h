// The runtime's private view of its own stream configurations: the profile
// reads a configuration's settings through it, never by casting.
#pragma once

#include "profile/stream_settings.h"

namespace rt {

inline constexpr IID IID_IStreamSettingsSource = {
    0x5f2d439b, 0x2477, 0x41f3, {0xae, 0x4b, 0xb4, 0xe3, 0xce, 0x7a, 0xc7, 0x62}};

struct IStreamSettingsSource : IUnknown {
    virtual const StreamSettings& settings() const = 0;

protected:
    ~IStreamSettingsSource() = default;
};

}  // namespace rt
