// Reference counting shared by every runtime object: an object starts with one
// reference (its creator's) and deletes itself on its last Release.
#pragma once

#include <atomic>

#include "wm_runtime.h"

namespace rt {

template <class... Interfaces>
class CountedObject : public Interfaces... {
public:
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    ULONG AddRef() override { return ++references_; }

    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;  // the virtual destructor reaches the object's own
        return left;
    }

protected:
    CountedObject() = default;
    virtual ~CountedObject() = default;

private:
    // Atomic so that handing a reference to another thread stays safe; the
    // objects themselves are used from one thread at a time.
    std::atomic<ULONG> references_{1};
};

// Answers a successful QueryInterface: the pointer as the interface asked for,
// with a reference taken for the caller.
template <class Interface, class Object>
HRESULT hand_out(Object* object, void** out) {
    Interface* view = static_cast<Interface*>(object);
    view->AddRef();
    *out = view;
    return S_OK;
}

}  // namespace rt
