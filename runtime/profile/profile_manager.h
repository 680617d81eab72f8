// The profile manager, which makes empty profiles and is also the codec
// catalogue (its IWMCodecInfo3 view).
#pragma once

#include "core/counted_object.h"
#include "profile/codec_catalogue.h"

namespace rt {

// Joins profile creation and codec information in one counted object, so a caller can query from
// one interface to the other. Codec settings made through IWMCodecInfo3 last as long as the
// manager and shape the formats fetched from it afterwards; a configuration from there is then
// added to a profile made by CreateEmptyProfile.
class ProfileManager final : public CountedObject<IWMProfileManager, IWMCodecInfo3> {
public:
    static IWMProfileManager* create();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override;

    HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) override;
    HRESULT GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* capacity) override;
    HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                                       const BYTE* value, DWORD size) override;
    HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override;
    HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) override;
    HRESULT GetCodecFormatDesc(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config, WCHAR* description,
                               DWORD* capacity) override;
    HRESULT GetCodecProp(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE* data_type, BYTE* value,
                         DWORD* size) override;

private:
    // Private, so that outside code has to go through create() and gets a heap object, as
    // reference counting requires.
    ProfileManager() = default;
    // Held by value: each manager has its own settings, and a change in one does not reach
    // another.
    CodecCatalogue catalogue_;
};

}  // namespace rt
