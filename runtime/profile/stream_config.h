// A stream configuration and its views (media properties, video properties,
// property vault) on one counted object. It keeps every value it is given.
#pragma once

#include "core/counted_object.h"
#include "profile/stream_settings_source.h"

namespace rt {

class StreamConfig final
    : public CountedObject<IWMStreamConfig, IWMVideoMediaProps, IWMPropertyVault, IStreamSettingsSource> {
public:
    // A new configuration with one reference, for the caller.
    static IWMStreamConfig* create(StreamSettings settings);

    HRESULT QueryInterface(REFIID iid, void** out) override;

    HRESULT SetStreamNumber(WORD number) override;
    HRESULT SetStreamName(LPCWSTR name) override;
    HRESULT SetConnectionName(LPCWSTR name) override;
    HRESULT SetBitrate(DWORD bits_per_second) override;
    HRESULT SetBufferWindow(DWORD milliseconds) override;

    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;
    HRESULT SetMediaType(const WM_MEDIA_TYPE* type) override;
    HRESULT SetMaxKeyFrameSpacing(LONGLONG spacing) override;

    HRESULT SetProperty(LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size) override;

    const StreamSettings& settings() const override { return settings_; }

private:
    explicit StreamConfig(StreamSettings settings);
    StreamSettings settings_;
};

// Largest property value kept, in bytes.
inline constexpr DWORD max_property_size = 64 * 1024;

}  // namespace rt
