// An owning reference to a counted interface: released once when it goes.
#pragma once

#include <utility>

#include "wm_runtime.h"

namespace rt {

template <class Interface>
class CountedRef {
public:
    CountedRef() = default;
    // Takes over a reference the caller already holds.
    static CountedRef adopt(Interface* pointer) {
        CountedRef ref;
        ref.pointer_ = pointer;
        return ref;
    }
    // Takes a reference of its own.
    static CountedRef share(Interface* pointer) {
        if (pointer) pointer->AddRef();
        return adopt(pointer);
    }
    CountedRef(const CountedRef& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    CountedRef(CountedRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    CountedRef& operator=(CountedRef other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~CountedRef() { reset(); }

    void reset() {
        if (Interface* old = std::exchange(pointer_, nullptr)) old->Release();
    }
    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    Interface& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out parameters: releases what is held and gives the slot.
    Interface** put() {
        reset();
        return &pointer_;
    }
    // Hands the reference to the caller.
    Interface* detach() { return std::exchange(pointer_, nullptr); }

private:
    Interface* pointer_ = nullptr;
};

// A view of another interface of the same object, or an empty reference.
template <class Wanted, class Interface>
CountedRef<Wanted> query(Interface* object, REFIID iid) {
    CountedRef<Wanted> view;
    if (!object) return view;
    void* raw = nullptr;
    if (SUCCEEDED(object->QueryInterface(iid, &raw)) && raw)
        view = CountedRef<Wanted>::adopt(static_cast<Wanted*>(raw));
    return view;
}

}  // namespace rt
