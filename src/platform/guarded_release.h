// The writer's release in Close runs under this guard, so that a fault inside
// the runtime's release cannot leave Close.
#pragma once

#include "wm_runtime.h"

namespace asfw {

// Releases one reference of `object` and swallows any exception that leaves the
// runtime's Release.
void release_guarded(IUnknown& object) noexcept;

}  // namespace asfw
