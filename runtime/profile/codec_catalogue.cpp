/*
 * Answers questions about the video and audio codec and turns their formats into stream
 * configurations. Calls that take a codec number go through find() first, and settings_of() builds
 * the StreamSettings behind both format calls. The shared state is one CodecSetup per codec:
 * set_enumeration_setting() changes it and settings_of() puts it into later formats, so settings
 * have to be made before a format is fetched. Configurations already handed out keep the setup
 * they were built with.
 */
#include "profile/codec_catalogue.h"

#include <cstring>

#include "core/call_guard.h"
#include "core/utf16_text.h"
#include "profile/audio_codec_formats.h"
#include "profile/codec_identity.h"
#include "profile/stream_config.h"
#include "profile/video_codec_format.h"

namespace rt {

// There is one codec per type, so 0 is the sole valid number. *kind is written on success only.
HRESULT CodecCatalogue::find(REFGUID type, DWORD codec, Kind* kind) {
    if (codec != 0) return RT_E_NO_SUCH_CODEC;
    if (type == WMMEDIATYPE_Video) {
        *kind = Kind::video;
        return S_OK;
    }
    if (type == WMMEDIATYPE_Audio) {
        *kind = Kind::audio;
        return S_OK;
    }
    return RT_E_NO_SUCH_CODEC;
}

// An unknown type is not a failure here: it has 0 codecs and the call succeeds, while the calls
// that use find() refuse it.
HRESULT CodecCatalogue::count(REFGUID type, DWORD* count) const {
    if (count == nullptr) return E_POINTER;
    *count = (type == WMMEDIATYPE_Video || type == WMMEDIATYPE_Audio) ? 1 : 0;
    return S_OK;
}

HRESULT CodecCatalogue::name(REFGUID type, DWORD codec, WCHAR* name, DWORD* capacity) const {
    Kind kind{};
    if (const HRESULT found = find(type, codec, &kind); FAILED(found)) return found;
    return copy_text_out<DWORD>(kind == Kind::video ? video_codec_name : audio_codec_name, name, capacity);
}

HRESULT CodecCatalogue::set_enumeration_setting(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                                                const BYTE* value, DWORD size) {
    return guarded([&] {
        Kind kind{};
        if (const HRESULT found = find(type, codec, &kind); FAILED(found)) return found;
        const auto text = read_text(name);
        // read_text gives no value for a null name and for an overlong one; the pointer tells the
        // two apart.
        if (!text) return name ? E_INVALIDARG : E_POINTER;
        const bool is_vbr = *text == setting_vbr_enabled;
        const bool is_passes = *text == setting_passes_used;
        if (!is_vbr && !is_passes) return RT_E_UNKNOWN_SETTING;
        const WMT_ATTR_DATATYPE expected = is_vbr ? WMT_TYPE_BOOL : WMT_TYPE_DWORD;
        // BOOL and DWORD are both 4 bytes here, so one size check and one DWORD read serve both
        // settings.
        if (data_type != expected || size != sizeof(DWORD)) return RT_E_SETTING_TYPE;
        if (value == nullptr) return E_POINTER;
        DWORD number = 0;
        // The value arrives as bytes with no promise of alignment, so it is copied rather than
        // read through a cast pointer.
        std::memcpy(&number, value, sizeof number);

        // The two settings are stored independently and may come in either order. For video,
        // video_rate_settings later combines them: VBR with 1 pass means quality mode, with 2
        // passes peak-constrained mode.
        CodecSetup& setup = kind == Kind::video ? video_setup_ : audio_setup_;
        if (is_vbr) {
            // The audio encoder makes constant bitrate only.
            if (kind == Kind::audio && number != 0) return RT_E_SETTING_REFUSED;
            setup.vbr = number != 0;
        } else {
            // A refused number, such as 3 for video or 2 for audio, returns before the store, so
            // the earlier setup stays in force.
            const bool honoured = kind == Kind::audio ? number == 1 : (number == 1 || number == 2);
            if (!honoured) return RT_E_SETTING_REFUSED;
            setup.passes = number;
        }
        return S_OK;
    });
}

HRESULT CodecCatalogue::format_count(REFGUID type, DWORD codec, DWORD* count) const {
    if (count == nullptr) return E_POINTER;
    Kind kind{};
    if (const HRESULT found = find(type, codec, &kind); FAILED(found)) return found;
    *count = kind == Kind::video ? 1 : static_cast<DWORD>(audio_formats().size());
    return S_OK;
}

// *settings is written only once the type, codec and format number have been accepted.
HRESULT CodecCatalogue::settings_of(REFGUID type, DWORD codec, DWORD format, StreamSettings* settings) const {
    Kind kind{};
    if (const HRESULT found = find(type, codec, &kind); FAILED(found)) return found;
    if (kind == Kind::video) {
        if (format != 0) return RT_E_NO_SUCH_FORMAT;
        *settings = video_stream_settings(video_setup_);
        return S_OK;
    }
    const auto& formats = audio_formats();
    if (format >= formats.size()) return RT_E_NO_SUCH_FORMAT;
    *settings = audio_stream_settings(formats[format]);
    // audio_stream_settings is not given the setup, so it is added here; the video builder
    // receives it as an argument.
    settings->codec_setup = audio_setup_;
    return S_OK;
}

HRESULT CodecCatalogue::format(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) const {
    return format_description(type, codec, format, config, nullptr, nullptr);
}

HRESULT CodecCatalogue::format_description(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config,
                                           WCHAR* description, DWORD* capacity) const {
    return guarded([&] {
        // Cleared first, so that a failure on the way out leaves the caller a null pointer and not
        // a stale one.
        if (config) *config = nullptr;
        StreamSettings settings;
        if (const HRESULT found = settings_of(type, codec, format, &settings); FAILED(found)) return found;
        // A null capacity means no description is wanted. The text is copied before the
        // configuration is created, so a short buffer fails with nothing for the caller to
        // release. A size query with a null description succeeds, and still creates a
        // configuration if config is given.
        if (capacity) {
            const HRESULT copied = copy_text_out<DWORD>(settings.format_description, description, capacity);
            if (FAILED(copied)) return copied;
        }
        if (config) *config = StreamConfig::create(std::move(settings));
        return S_OK;
    });
}

HRESULT CodecCatalogue::codec_property(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE* data_type,
                                       BYTE* value, DWORD* size) const {
    return guarded([&] {
        Kind kind{};
        if (const HRESULT found = find(type, codec, &kind); FAILED(found)) return found;
        if (data_type == nullptr || size == nullptr) return E_POINTER;
        const auto text = read_text(name);
        if (!text) return name ? E_INVALIDARG : E_POINTER;
        // The answers are constants, untouched by the enumeration settings: "_COMPLEXITYEXMAX"
        // gives 4, for example. Audio has no properties, so any readable name is refused for it.
        DWORD answer = 0;
        if (kind == Kind::video && *text == prop_complexity_offline)
            answer = offline_video_effort;
        else if (kind == Kind::video && *text == prop_complexity_live)
            answer = live_video_effort;
        else if (kind == Kind::video && *text == prop_complexity_max)
            answer = max_video_effort;
        else
            return RT_E_UNKNOWN_SETTING;
        *data_type = WMT_TYPE_DWORD;
        // The data type is already set at this point, so a size query learns both type and size.
        if (value == nullptr) {
            *size = sizeof answer;
            return S_OK;
        }
        // With *size at 2, say, the caller gets 4 back and value is left untouched.
        if (*size < sizeof answer) {
            *size = sizeof answer;
            return RT_E_BUFFER_TOO_SMALL;
        }
        std::memcpy(value, &answer, sizeof answer);
        *size = sizeof answer;
        return S_OK;
    });
}

}  // namespace rt
