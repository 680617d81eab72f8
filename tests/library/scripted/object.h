// The part every scripted object shares: its label, its reference count, the
// log of its calls and its answers to queries.
#pragma once

#include <string>
#include <vector>

#include "complete.h"
#include "naming.h"
#include "scripted_runtime.h"

namespace scripted {

class Object {
public:
    Object(ScriptedRuntime& runtime, std::string kind);
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& label() const { return label_; }
    ULONG references() const { return references_; }
    virtual void* interface_pointer() = 0;

protected:
    // Logs the call and answers the status scripted for "kind.operation".
    HRESULT called(const std::string& operation, std::vector<std::string> arguments);
    // True when the script says this operation succeeds without giving an object.
    bool yields_nothing(const std::string& operation) const;
    // Notes on the last logged call the object it gave out.
    void gave(const void* pointer);

    ULONG add_reference();
    ULONG drop_reference();
    // A reference taken by a query that hands out the object itself.
    void take_reference() { ++references_; }

    // The view this object offers for `iid`, with its reference taken, or null.
    virtual void* view(REFIID iid) = 0;
    HRESULT query(REFIID iid, void** out);

    ScriptedRuntime& runtime_;

private:
    void log_call(const std::string& operation, std::vector<std::string> arguments);

    std::string kind_;
    std::string label_;
    ULONG references_ = 1;
    std::size_t last_call_ = 0;
};

// An object offering `Interface`, with the Object's counting and queries.
template <class Interface>
class Counted : public Complete<Interface>, public Object {
public:
    Counted(ScriptedRuntime& runtime, std::string kind) : Object(runtime, std::move(kind)) {}

    void* interface_pointer() override { return static_cast<Interface*>(this); }

    HRESULT QueryInterface(REFIID iid, void** out) override { return query(iid, out); }
    ULONG AddRef() override { return add_reference(); }
    ULONG Release() override { return drop_reference(); }

protected:
    void* self() {
        take_reference();
        return interface_pointer();
    }
};

}  // namespace scripted
