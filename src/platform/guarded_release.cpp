#include "guarded_release.h"

namespace asfw {

void release_guarded(IUnknown& object) noexcept
{
    // Catches every C++ exception. A system fault (an invalid access inside the
    // runtime) arrives on Linux as a signal, not as an exception: intercepting it
    // would take a process-wide signal handler, which a library that keeps no
    // state outside its objects must not install, and a thread cannot safely go
    // on from a fault in foreign code anyway. Such a fault stays the host's.
    try {
        object.Release();
    } catch (...) {
        // The writer is given up; Close goes on.
    }
}

}  // namespace asfw
