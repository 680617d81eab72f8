// Nothing throws across the runtime's interfaces: each operation runs its body
// through guarded(), which turns an escaping exception into a status.
#pragma once

#include <new>

#include "core/runtime_status.h"

namespace rt {

template <class Body>
HRESULT guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return RT_E_INTERNAL;
    }
}

}  // namespace rt
