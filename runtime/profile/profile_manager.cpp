/*
 * Gives one COM object two faces: a factory for empty profiles and the codec information
 * interface. The codec calls are passed on to the catalogue_ member, which holds the enumeration
 * settings between calls, while profile creation does not consult it.
 */
#include "profile/profile_manager.h"

#include "core/call_guard.h"
#include "profile/profile.h"

namespace rt {

IWMProfileManager* ProfileManager::create() { return new ProfileManager(); }

HRESULT ProfileManager::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the same base as IWMProfileManager, because COM callers compare
    // IUnknown pointers to tell whether two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IWMProfileManager) return hand_out<IWMProfileManager>(this, out);
    if (iid == IID_IWMCodecInfo3) return hand_out<IWMCodecInfo3>(this, out);
    return E_NOINTERFACE;
}

HRESULT ProfileManager::CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) {
    if (profile == nullptr) return E_POINTER;
    *profile = nullptr;
    // Version 9.0 is the one accepted; by now *profile is null, so a refusal leaves no stale
    // pointer.
    if (version != WMT_VER_9_0) return E_INVALIDARG;
    return guarded([&] {
        *profile = Profile::create();
        return S_OK;
    });
}

HRESULT ProfileManager::GetCodecInfoCount(REFGUID type, DWORD* count) { return catalogue_.count(type, count); }

HRESULT ProfileManager::GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* capacity) {
    return catalogue_.name(type, codec, name, capacity);
}

HRESULT ProfileManager::SetCodecEnumerationSetting(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                                                   const BYTE* value, DWORD size) {
    return catalogue_.set_enumeration_setting(type, codec, name, data_type, value, size);
}

HRESULT ProfileManager::GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) {
    return catalogue_.format_count(type, codec, count);
}

HRESULT ProfileManager::GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) {
    // The catalogue treats a null config as "not wanted" and would report success without making
    // anything, so null is refused here.
    if (config == nullptr) return E_POINTER;
    return catalogue_.format(type, codec, format, config);
}

HRESULT ProfileManager::GetCodecFormatDesc(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config,
                                           WCHAR* description, DWORD* capacity) {
    // No null check here, since both config and capacity are optional in this call.
    return catalogue_.format_description(type, codec, format, config, description, capacity);
}

HRESULT ProfileManager::GetCodecProp(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE* data_type, BYTE* value,
                                     DWORD* size) {
    return catalogue_.codec_property(type, codec, name, data_type, value, size);
}

}  // namespace rt
