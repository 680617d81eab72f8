/*
 * Turns a call to a refused method into a log entry and a fault on the installed runtime; without
 * a runtime, only E_NOTIMPL is left to tell.
 */
#include "unused_methods_windows.h"

#include <string>

#include "object.h"

namespace scripted {

HRESULT refuse_call(const void* object, const char* method) {
    ScriptedRuntime* runtime = ScriptedRuntime::installed();
    if (runtime != nullptr) {
        const std::string label = runtime->label_of(object);
        runtime->log.add(label, method, {});
        runtime->fault(label + "." + method + " was called: the library has no use for it");
    }
    return E_NOTIMPL;
}

}  // namespace scripted
