/*
 * Records the calls made on a scripted object, looks up their scripted statuses and counts
 * references by hand. An operation passes through called(), which logs it and then asks the
 * script; gave() has to come after that, because it writes into the entry that last_call_ points
 * at. Reaching zero references frees nothing, so a later call on the object can still be reported
 * as a fault.
 */
#include "object.h"

namespace scripted {

// label_ is built from kind_, which is declared and so initialised before it; the parameter has
// been moved from by then.
Object::Object(ScriptedRuntime& runtime, std::string kind)
    : runtime_(runtime), kind_(std::move(kind)), label_(runtime.next_label(kind_)) {}

void Object::log_call(const std::string& operation, std::vector<std::string> arguments) {
    if (references_ == 0) {
        runtime_.fault(label_ + "." + operation + " called after its last release");
    }
    runtime_.log.add(label_, operation, std::move(arguments));
    last_call_ = runtime_.log.calls().size() - 1;
}

HRESULT Object::called(const std::string& operation, std::vector<std::string> arguments) {
    log_call(operation, std::move(arguments));
    return runtime_.script.status_of(kind_ + "." + operation);
}

bool Object::yields_nothing(const std::string& operation) const {
    return runtime_.script.yield_nothing.count(kind_ + "." + operation) != 0;
}

void Object::gave(const void* pointer) { runtime_.log.at(last_call_).result = runtime_.label_of(pointer); }

ULONG Object::add_reference() {
    log_call("AddRef", {});
    return ++references_;
}

ULONG Object::drop_reference() {
    // Returning here keeps the unsigned count from wrapping below zero.
    if (references_ == 0) {
        runtime_.fault(label_ + " released more often than it was obtained");
        runtime_.log.add(label_, "Release", {});
        return 0;
    }
    log_call("Release", {});
    return --references_;
}

HRESULT Object::query(REFIID iid, void** out) {
    const std::string operation = "QueryInterface(" + guid_name(iid) + ")";
    log_call("QueryInterface", {guid_name(iid)});
    // A null `out` is logged but uses up no queued status.
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    const HRESULT status = runtime_.script.status_of(kind_ + "." + operation);
    if (FAILED(status) || yields_nothing(operation)) {
        return status;
    }
    const std::size_t query_call = last_call_;
    *out = view(iid);
    if (*out == nullptr) {
        return E_NOINTERFACE;
    }
    // Points gave() at this query's entry even if view() logged a call.
    last_call_ = query_call;
    gave(*out);
    return status;
}

}  // namespace scripted
