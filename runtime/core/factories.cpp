// The runtime's three exported entry points.
#include "core/call_guard.h"
#include "profile/profile_manager.h"
#include "sink/file_sink.h"
#include "writer/writer.h"

extern "C" {

WM_RUNTIME_EXPORT HRESULT WMCreateProfileManager(IWMProfileManager** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return rt::guarded([&] {
        *out = rt::ProfileManager::create();
        return S_OK;
    });
}

// The certificate is for content protection, which this runtime does not do.
WM_RUNTIME_EXPORT HRESULT WMCreateWriter(IUnknown* /*certificate*/, IWMWriter** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return rt::guarded([&] {
        *out = rt::Writer::create();
        return S_OK;
    });
}

WM_RUNTIME_EXPORT HRESULT WMCreateWriterFileSink(IWMWriterFileSink** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return rt::guarded([&] {
        *out = rt::FileSink::create();
        return S_OK;
    });
}
}
