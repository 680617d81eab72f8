/*
 * Keeps the installed runtime, owns its scripted objects and exports the C factories that library
 * code calls. A factory finds the runtime through the global, logs itself, asks the script for a
 * status and has the matching make function build an object, which adopt() stores and registers by
 * interface address. Objects stay stored after their last release until the runtime is destroyed,
 * so counts, labels and faults remain available.
 */
#include "scripted_runtime.h"

#include <cstdio>
#include <cstdlib>

#include "object.h"
#include "profile_objects.h"
#include "writer_objects.h"

namespace scripted {
namespace {

// Set by the constructor and cleared by the destructor; it does not own the runtime.
ScriptedRuntime* installed_runtime = nullptr;

}  // namespace

ScriptedRuntime::ScriptedRuntime() {
    // Aborts rather than replacing the first runtime, whose objects would otherwise stop matching
    // what the factories answer from.
    if (installed_runtime != nullptr) {
        std::fprintf(stderr, "a scripted runtime is already installed; a test made two\n");
        std::abort();
    }
    installed_runtime = this;
}

ScriptedRuntime::~ScriptedRuntime() { installed_runtime = nullptr; }

ScriptedRuntime* ScriptedRuntime::installed() { return installed_runtime; }

std::size_t ScriptedRuntime::live_objects() const {
    std::size_t live = 0;
    for (const auto& object : objects_) {
        live += object->references() > 0 ? 1u : 0u;
    }
    return live;
}

// Sums the counts, so one object held three times adds 3 here but 1 to live_objects().
std::size_t ScriptedRuntime::references_held() const {
    std::size_t held = 0;
    for (const auto& object : objects_) {
        held += object->references();
    }
    return held;
}

std::vector<std::string> ScriptedRuntime::held_objects() const {
    std::vector<std::string> held;
    for (const auto& object : objects_) {
        if (object->references() > 0) {
            held.push_back(object->label() + " x" + std::to_string(object->references()));
        }
    }
    return held;
}

// Numbers each kind separately from 1: the first two configurations are "config#1" and "config#2".
std::string ScriptedRuntime::next_label(const std::string& kind) {
    return kind + "#" + std::to_string(++serials_[kind]);
}

std::string ScriptedRuntime::label_of(const void* pointer) const {
    if (pointer == nullptr) {
        return "null";
    }
    const Object* object = object_at(pointer);
    return object == nullptr ? "foreign" : object->label();
}

Object* ScriptedRuntime::object_at(const void* pointer) const {
    const auto found = by_interface_.find(pointer);
    return found == by_interface_.end() ? nullptr : found->second;
}

// The map only refers to the object, while objects_ owns it. As neither drops an entry, a released
// object's address is not reused by a later one.
void ScriptedRuntime::adopt(std::unique_ptr<Object> object, const void* pointer) {
    by_interface_[pointer] = object.get();
    objects_.push_back(std::move(object));
}

}  // namespace scripted

using scripted::ScriptedRuntime;

namespace {

// A factory's answer: the scripted status, and the new object unless the status
// fails or the script says the call gives nothing.
template <class Interface>
HRESULT create(const char* factory, std::vector<std::string> arguments, Interface** out,
               Interface* (*make)(ScriptedRuntime&)) {
    ScriptedRuntime* runtime = ScriptedRuntime::installed();
    // Checked before logging, so a null `out` leaves no trace in the log.
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (runtime == nullptr) {
        return E_UNEXPECTED;
    }
    runtime->log.add("runtime", factory, std::move(arguments));
    // Remembered now so that the result is written to this entry, even if `make` adds others.
    const std::size_t call = runtime->log.calls().size() - 1;
    const std::string key = std::string("runtime.") + factory;
    const HRESULT status = runtime->script.status_of(key);
    if (FAILED(status) || runtime->script.yield_nothing.count(key) != 0) {
        return status;
    }
    *out = make(*runtime);
    runtime->log.at(call).result = runtime->label_of(*out);
    return status;
}

}  // namespace

extern "C" {

WM_RUNTIME_EXPORT HRESULT WMCreateProfileManager(IWMProfileManager** out) {
    return create("WMCreateProfileManager", {}, out, scripted::make_profile_manager);
}

WM_RUNTIME_EXPORT HRESULT WMCreateWriter(IUnknown* certificate, IWMWriter** out) {
    return create("WMCreateWriter", {certificate == nullptr ? "null" : "certificate"}, out, scripted::make_writer);
}

WM_RUNTIME_EXPORT HRESULT WMCreateWriterFileSink(IWMWriterFileSink** out) {
    return create("WMCreateWriterFileSink", {}, out, scripted::make_file_sink);
}
}
