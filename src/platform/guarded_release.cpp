#include "guarded_release.h"

#include <cxxabi.h>

namespace asfw {

// The sanitizer's null check is off here: a thread's unwinding carries no
// exception object, so the handler's reference is bound to none by design.
__attribute__((no_sanitize("null"))) void release_guarded(IUnknown& object) {
    // Catches every C++ exception. A system fault (an invalid access inside the
    // runtime) is no C++ exception: a signal on Linux, a structured exception on
    // Windows. Intercepting it would take a process-wide handler, which a library
    // that keeps no state outside its objects must not install, and a thread
    // cannot safely go on from a fault in foreign code anyway. Such a fault stays
    // the host's.
    try {
        object.Release();
    } catch (const abi::__forced_unwind&) {
        // A cancelled or exiting thread unwinds through here; swallowing that
        // unwinding would abort the process.
        throw;
    } catch (...) {
        // The writer is given up; Close goes on.
    }
}

}  // namespace asfw
