/*
 * Keeps one stream's settings behind several COM interfaces on one object. The setters look at the
 * form of an argument, such as a null pointer, unreadable text or a wrong size, and store the rest
 * as given. Whether the number, names and bitrate make a usable stream is for check_stream to
 * decide. Other runtime code reads the stored values through IStreamSettingsSource.
 */
#include "profile/stream_config.h"

#include <array>

#include "core/call_guard.h"
#include "core/utf16_text.h"
#include "profile/codec_identity.h"

namespace rt {

StreamConfig::StreamConfig(StreamSettings settings) : settings_(std::move(settings)) {}

IWMStreamConfig* StreamConfig::create(StreamSettings settings) { return new StreamConfig(std::move(settings)); }

HRESULT StreamConfig::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IUnknown gets the same pointer on each call, because COM callers compare it to tell whether
    // two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IWMStreamConfig) return hand_out<IWMStreamConfig>(this, out);
    // IWMMediaProps is the base of IWMVideoMediaProps, so an audio stream reaches it by this path
    // although the video interface is refused to it.
    if (iid == IID_IWMMediaProps) return hand_out<IWMMediaProps>(static_cast<IWMVideoMediaProps*>(this), out);
    // SetMediaType refuses another major type, so this answer cannot change during the object's
    // life.
    if (iid == IID_IWMVideoMediaProps && settings_.is_video()) return hand_out<IWMVideoMediaProps>(this, out);
    if (iid == IID_IWMPropertyVault) return hand_out<IWMPropertyVault>(this, out);
    if (iid == IID_IStreamSettingsSource) return hand_out<IStreamSettingsSource>(this, out);
    return E_NOINTERFACE;
}

HRESULT StreamConfig::SetStreamNumber(WORD number) {
    settings_.stream_number = number;
    return S_OK;
}

HRESULT StreamConfig::SetStreamName(LPCWSTR name) {
    return guarded([&] {
        auto text = read_text(name);
        // When no text comes back, the pointer decides the status: null gives E_POINTER, anything
        // else E_INVALIDARG. The old name stays in place either way.
        if (!text) return name ? E_INVALIDARG : E_POINTER;
        settings_.stream_name = std::move(*text);
        return S_OK;
    });
}

HRESULT StreamConfig::SetConnectionName(LPCWSTR name) {
    return guarded([&] {
        auto text = read_text(name);
        if (!text) return name ? E_INVALIDARG : E_POINTER;
        settings_.connection_name = std::move(*text);
        return S_OK;
    });
}

HRESULT StreamConfig::SetBitrate(DWORD bits_per_second) {
    settings_.bitrate = bits_per_second;
    return S_OK;
}

HRESULT StreamConfig::SetBufferWindow(DWORD milliseconds) {
    settings_.buffer_window_ms = milliseconds;
    return S_OK;
}

HRESULT StreamConfig::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) {
    return settings_.media_type.copy_out(type, size);
}

HRESULT StreamConfig::SetMediaType(const WM_MEDIA_TYPE* type) {
    return guarded([&] {
        if (type == nullptr) return E_POINTER;
        // The copy is made and checked before settings_ changes, so a refused type leaves the
        // current one as it was.
        auto copy = MediaType::copy_of(*type);
        // A stream keeps its kind: a video configuration takes video types only.
        if (!copy || !(copy->major_type() == settings_.media_type.major_type())) return RT_E_BAD_MEDIA_TYPE;
        settings_.media_type = std::move(*copy);
        return S_OK;
    });
}

HRESULT StreamConfig::SetMaxKeyFrameSpacing(LONGLONG spacing) {
    if (spacing < 0) return E_INVALIDARG;
    settings_.max_key_frame_spacing = spacing;
    return S_OK;
}

namespace {

// Properties the runtime reads: each holds a 4-byte DWORD or BOOL.
bool is_dword_property(std::u16string_view name) {
    constexpr std::array names{property_complexity, setting_vbr_enabled, property_vbr_quality, property_peak_bitrate,
                               property_peak_buffer};
    for (LPCWSTR known : names)
        if (name == known) return true;
    return false;
}

}  // namespace

HRESULT StreamConfig::SetProperty(LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size) {
    return guarded([&] {
        auto text = read_text(name);
        if (!text) return name ? E_INVALIDARG : E_POINTER;
        // A null value with size 0 passes here; it can store an empty property under a name that
        // is not listed above.
        if (value == nullptr && size > 0) return E_POINTER;
        if (size > max_property_size) return E_INVALIDARG;
        // A listed name needs exactly 4 bytes and one of the two types, so a 2-byte WMT_TYPE_WORD
        // is refused. Other names keep whatever type they come with.
        if (is_dword_property(*text) && (size != sizeof(DWORD) || (type != WMT_TYPE_DWORD && type != WMT_TYPE_BOOL)))
            return RT_E_SETTING_TYPE;
        settings_.properties.set(*text, type, std::span<const BYTE>(value, size));
        return S_OK;
    });
}

}  // namespace rt
