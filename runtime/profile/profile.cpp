/*
 * Gathers stream settings into an ordered list that the writer reads through IProfileContents.
 * AddStream fetches the settings through a private interface, checks them, then copies them.
 */
#include "profile/profile.h"

#include "core/call_guard.h"
#include "core/counted_ref.h"
#include "profile/stream_checks.h"
#include "profile/stream_settings_source.h"

namespace rt {

IWMProfile* Profile::create() { return new Profile(); }

HRESULT Profile::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IWMProfile) return hand_out<IWMProfile>(this, out);
    if (iid == IID_IProfileContents) return hand_out<IProfileContents>(this, out);
    return E_NOINTERFACE;
}

HRESULT Profile::AddStream(IWMStreamConfig* config) {
    return guarded([&] {
        if (config == nullptr) return E_POINTER;
        const auto source = query<IStreamSettingsSource>(config, IID_IStreamSettingsSource);
        if (!source) return RT_E_FOREIGN_OBJECT;
        const StreamSettings& settings = source->settings();
        // The check also sees the streams already held, since numbers and connection names must
        // not repeat. A refused stream leaves the list as it was.
        if (const HRESULT usable = check_stream(settings, streams_); FAILED(usable)) return usable;
        streams_.push_back(settings);
        return S_OK;
    });
}

}  // namespace rt
