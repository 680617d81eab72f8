// An owning holder for one counted runtime reference that lives within a call.
// Operations release their temporaries explicitly where the order matters; the
// holder releases whatever is still held when a call leaves early.
#pragma once

#include <utility>

#include "wm_runtime.h"

namespace asfw {

template <class Interface>
class CountedRef {
public:
    CountedRef() = default;
    CountedRef(const CountedRef&) = delete;
    CountedRef& operator=(const CountedRef&) = delete;
    CountedRef(CountedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CountedRef& operator=(CountedRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~CountedRef() { reset(); }

    Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    Interface& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Out-parameter for a runtime call that yields a new reference.
    Interface** put() {
        reset();
        return &object_;
    }

    void reset() {
        if (object_ != nullptr) {
            std::exchange(object_, nullptr)->Release();
        }
    }

    // Hands the reference to a field that owns it from now on.
    Interface* detach() { return std::exchange(object_, nullptr); }

private:
    Interface* object_ = nullptr;
};

// Asks `object` for another of its interfaces. The status is the caller's to
// examine; the holder is empty whenever no view was given.
template <class Interface>
HRESULT query_interface(IUnknown& object, REFIID iid, CountedRef<Interface>& view) {
    void* raw = nullptr;
    const HRESULT status = object.QueryInterface(iid, &raw);
    *view.put() = static_cast<Interface*>(raw);
    return status;
}

}  // namespace asfw
