// The codec catalogue: one video codec and one audio codec, each with its
// enumeration settings, which shape the formats it lists.
#pragma once

#include "profile/stream_settings.h"

namespace rt {

class CodecCatalogue {
public:
    HRESULT count(REFGUID type, DWORD* count) const;
    HRESULT name(REFGUID type, DWORD codec, WCHAR* name, DWORD* capacity) const;
    HRESULT set_enumeration_setting(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                                    const BYTE* value, DWORD size);
    HRESULT format_count(REFGUID type, DWORD codec, DWORD* count) const;
    // A new stream configuration for the format, with a reference for the caller.
    HRESULT format(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) const;
    // As format(), with a readable description; either out may be null.
    HRESULT format_description(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config, WCHAR* description,
                               DWORD* capacity) const;
    HRESULT codec_property(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE* data_type, BYTE* value,
                           DWORD* size) const;

private:
    enum class Kind { video, audio };
    // The codec's kind, or a failure for an unknown type or codec number.
    static HRESULT find(REFGUID type, DWORD codec, Kind* kind);
    HRESULT settings_of(REFGUID type, DWORD codec, DWORD format, StreamSettings* settings) const;

    CodecSetup video_setup_;
    CodecSetup audio_setup_;
};

}  // namespace rt
