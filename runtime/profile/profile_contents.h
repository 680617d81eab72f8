// The runtime's private view of its own profiles: the writer reads the
// streams through it, never by casting.
#pragma once

#include <vector>

#include "profile/stream_settings.h"

namespace rt {

inline constexpr IID IID_IProfileContents = {
    0xb35cf2d7, 0xca93, 0x4df9, {0x80, 0xe5, 0x32, 0xca, 0x57, 0x2d, 0x40, 0xd0}};

struct IProfileContents : IUnknown {
    // In the order they were added.
    virtual const std::vector<StreamSettings>& streams() const = 0;

protected:
    ~IProfileContents() = default;
};

}  // namespace rt
