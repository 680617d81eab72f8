// The writer's release in Close runs under this guard, so that a fault inside
// the runtime's release cannot leave Close.
#pragma once

#include "wm_runtime.h"

namespace asfw {

// Releases one reference of `object` and swallows any exception that leaves the
// runtime's Release. Only a thread's cancellation (or pthread_exit) passes
// through, as the system requires.
void release_guarded(IUnknown& object);

}  // namespace asfw
