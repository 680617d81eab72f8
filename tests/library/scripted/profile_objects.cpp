/*
 * Plays the profile side of the runtime, from the manager down to the settings of one stream. The
 * manager makes empty profiles and, by query, a codec catalogue; the catalogue turns a scripted
 * format into a stream configuration, and AddStream copies what that configuration holds into the
 * runtime's added_streams. A configuration and the views queried from it share one StreamRecord,
 * so a change through a view must be made before AddStream to appear in the copy. Setters log
 * first and store only if the scripted status succeeds.
 */
#include "profile_objects.h"

#include <cstring>

#include "media_props.h"

namespace scripted {
namespace {

// Builds one entry of StreamRecord::properties: a four-byte value 2 set under the name "X" with
// type 0 becomes "X 0 2 4".
std::string property_text(LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size) {
    return narrow(name) + " " + std::to_string(type) + " " + value_text(value, size) + " " + std::to_string(size);
}

// The views of one stream configuration share what it holds.
using SharedStream = std::shared_ptr<StreamRecord>;

// GetMediaType and SetMediaType over the stream's media type, for both views that offer them.
template <class Interface>
class StreamMediaProps : public Counted<Interface> {
public:
    StreamMediaProps(ScriptedRuntime& runtime, std::string kind, SharedStream stream)
        : Counted<Interface>(runtime, std::move(kind)), stream_(std::move(stream)) {}
    // Answers from the shared record, so a type stored through one view is what another view of
    // the same stream reads next. When the scripted status succeeds, give_media_type decides the
    // returned status.
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        const HRESULT status = this->called("GetMediaType", {type == nullptr ? "null" : "buffer", count_text(size)});
        return FAILED(status) ? status : give_media_type(stream_->media_type, type, size);
    }
    HRESULT SetMediaType(MediaTypeArgument type) override {
        // `type` is dereferenced for the log before the status is known, so it must not be null
        // even in a call scripted to fail.
        const HRESULT status = this->called("SetMediaType", {guid_name(type->subtype), std::to_string(type->cbFormat)});
        if (SUCCEEDED(status)) {
            // Replaces the codec's format in the shared record, which the configuration and its
            // other views see at once.
            stream_->media_type = copy_media_type(*type);
        }
        return status;
    }

protected:
    SharedStream stream_;
};

// Has its own label and reference count, apart from the configuration's, and its statuses are
// keyed "mediaprops.". A query on it offers only itself, never the way back to the configuration.
class MediaPropsView final : public StreamMediaProps<IWMMediaProps> {
public:
    MediaPropsView(ScriptedRuntime& runtime, SharedStream stream)
        : StreamMediaProps(runtime, "mediaprops", std::move(stream)) {}

private:
    void* view(REFIID iid) override { return iid == IID_IWMMediaProps || iid == IID_IUnknown ? self() : nullptr; }
};

class VideoPropsView final : public StreamMediaProps<IWMVideoMediaProps> {
public:
    VideoPropsView(ScriptedRuntime& runtime, SharedStream stream)
        : StreamMediaProps(runtime, "videoprops", std::move(stream)) {}
    // The spacing is stored as given, with no range check, for AddStream to copy.
    HRESULT SetMaxKeyFrameSpacing(LONGLONG spacing) override {
        const HRESULT status = called("SetMaxKeyFrameSpacing", {std::to_string(spacing)});
        if (SUCCEEDED(status)) {
            stream_->max_key_frame_spacing = spacing;
        }
        return status;
    }

private:
    void* view(REFIID iid) override {
        // IWMVideoMediaProps derives from IWMMediaProps, so the same pointer serves a caller that
        // asks for the base interface.
        return iid == IID_IWMVideoMediaProps || iid == IID_IWMMediaProps || iid == IID_IUnknown ? self() : nullptr;
    }
};

class PropertyVaultView final : public Counted<IWMPropertyVault> {
public:
    PropertyVaultView(ScriptedRuntime& runtime, SharedStream stream)
        : Counted(runtime, "vault"), stream_(std::move(stream)) {}
    HRESULT SetProperty(LPCWSTR name, WMT_ATTR_DATATYPE type, SettingArgument value, DWORD size) override {
        const HRESULT status =
            called("SetProperty", {narrow(name), std::to_string(type), value_text(value, size), std::to_string(size)});
        if (SUCCEEDED(status)) {
            // Appends rather than replaces, so setting one name twice leaves two entries, in call
            // order.
            stream_->properties.push_back(property_text(name, type, value, size));
        }
        return status;
    }

private:
    void* view(REFIID iid) override { return iid == IID_IWMPropertyVault || iid == IID_IUnknown ? self() : nullptr; }
    SharedStream stream_;
};

// Owns the record from the start, filled with the catalogue's format; the other fields keep their
// defaults until a setter succeeds. The shared pointer lets a view outlast its configuration's
// last release and still have a record to write to.
class StreamConfig final : public Counted<IWMStreamConfig> {
public:
    StreamConfig(ScriptedRuntime& runtime, const MediaTypeScript& format)
        : Counted(runtime, "config"), stream_(std::make_shared<StreamRecord>()) {
        // The label ties the copy in added_streams back to this object's calls in the log.
        stream_->configuration = label();
        stream_->media_type = format;
    }
    const StreamRecord& record() const { return *stream_; }

    HRESULT SetStreamNumber(WORD number) override {
        const HRESULT status = called("SetStreamNumber", {std::to_string(number)});
        if (SUCCEEDED(status)) {
            stream_->number = number;
        }
        return status;
    }
    HRESULT SetStreamName(LPCWSTR name) override {
        const HRESULT status = called("SetStreamName", {narrow(name)});
        if (SUCCEEDED(status)) {
            stream_->stream_name = units(name);
        }
        return status;
    }
    HRESULT SetConnectionName(LPCWSTR name) override {
        const HRESULT status = called("SetConnectionName", {narrow(name)});
        if (SUCCEEDED(status)) {
            stream_->connection_name = units(name);
        }
        return status;
    }
    HRESULT SetBitrate(DWORD bits_per_second) override {
        const HRESULT status = called("SetBitrate", {std::to_string(bits_per_second)});
        if (SUCCEEDED(status)) {
            stream_->bitrate = bits_per_second;
        }
        return status;
    }
    HRESULT SetBufferWindow(DWORD milliseconds) override {
        const HRESULT status = called("SetBufferWindow", {std::to_string(milliseconds)});
        if (SUCCEEDED(status)) {
            stream_->buffer_window = milliseconds;
        }
        return status;
    }

private:
    void* view(REFIID iid) override {
        if (iid == IID_IWMStreamConfig || iid == IID_IUnknown) {
            return self();
        }
        // Each query makes a new view. It starts with one reference, which becomes the caller's,
        // so unlike self() nothing is added here, and the configuration's own count stays as it
        // was.
        if (iid == IID_IWMMediaProps) {
            return runtime_.make<MediaPropsView>(stream_)->interface_pointer();
        }
        if (iid == IID_IWMVideoMediaProps) {
            return runtime_.make<VideoPropsView>(stream_)->interface_pointer();
        }
        if (iid == IID_IWMPropertyVault) {
            return runtime_.make<PropertyVaultView>(stream_)->interface_pointer();
        }
        return nullptr;
    }
    SharedStream stream_;
};

class Profile final : public Counted<IWMProfile> {
public:
    explicit Profile(ScriptedRuntime& runtime) : Counted(runtime, "profile") {}

    // Finds the scripted object behind the interface pointer. Null, a pointer the runtime does not
    // know and an object of another kind all end as a null `stream`, which is a fault and
    // E_INVALIDARG whatever status was scripted.
    HRESULT AddStream(IWMStreamConfig* config) override {
        const HRESULT status = called("AddStream", {runtime_.label_of(config)});
        auto* stream = dynamic_cast<StreamConfig*>(runtime_.object_at(config));
        if (stream == nullptr) {
            runtime_.fault("AddStream given an object that is no stream configuration");
            return E_INVALIDARG;
        }
        if (SUCCEEDED(status)) {
            // Stores a copy, so later changes to the configuration do not reach it. No reference
            // is taken on `config`; the caller still has to release its own.
            runtime_.added_streams.push_back(stream->record());
        }
        return status;
    }

private:
    void* view(REFIID iid) override { return iid == IID_IWMProfile || iid == IID_IUnknown ? self() : nullptr; }
};

class CodecCatalogue final : public Counted<IWMCodecInfo3> {
public:
    explicit CodecCatalogue(ScriptedRuntime& runtime) : Counted(runtime, "codecs") {}

    HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) override {
        const HRESULT status = called("GetCodecInfoCount", {guid_name(type)});
        if (SUCCEEDED(status)) {
            *count = static_cast<DWORD>(codecs(type).size());
        }
        return status;
    }
    // Supports asking for the size first: a null `name` only reports the length. Lengths count
    // WCHARs with the terminator, so a four-letter name needs 5; a capacity of 4 gives
    // E_INVALIDARG and leaves `*capacity` unchanged.
    HRESULT GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* capacity) override {
        const HRESULT status = called("GetCodecName", {guid_name(type), std::to_string(codec), count_text(capacity)});
        const CodecScript* found = find(type, codec);
        // A scripted failure takes precedence over the error for an unknown codec index.
        if (FAILED(status) || found == nullptr) {
            return FAILED(status) ? status : E_INVALIDARG;
        }
        const auto needed = static_cast<DWORD>(found->name.size() + 1);
        if (name != nullptr) {
            if (*capacity < needed) {
                return E_INVALIDARG;
            }
            std::memcpy(name, found->name.c_str(), needed * sizeof(WCHAR));
        }
        *capacity = needed;
        return status;
    }
    // Only logged and answered: the setting is not kept and does not change the formats given out
    // later.
    HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                                       const BYTE* value, DWORD size) override {
        return called("SetCodecEnumerationSetting",
                      {guid_name(type), std::to_string(codec), narrow(name), std::to_string(data_type),
                       value_text(value, size), std::to_string(size)});
    }
    HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override {
        const HRESULT status = called("GetCodecFormatCount", {guid_name(type), std::to_string(codec)});
        const CodecScript* found = find(type, codec);
        // For an index outside the list, `*count` is left as the caller had it and the scripted
        // status is still returned.
        if (SUCCEEDED(status) && found != nullptr) {
            *count = static_cast<DWORD>(found->formats.size());
        }
        return status;
    }
    HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) override {
        const HRESULT status =
            called("GetCodecFormat", {guid_name(type), std::to_string(codec), std::to_string(format)});
        return give_format(status, "GetCodecFormat", type, codec, format, config);
    }
    HRESULT GetCodecFormatDesc(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config, WCHAR* description,
                               DWORD* capacity) override {
        const HRESULT status = called("GetCodecFormatDesc", {guid_name(type), std::to_string(codec),
                                                             std::to_string(format), count_text(capacity)});
        const HRESULT given = give_format(status, "GetCodecFormatDesc", type, codec, format, config);
        // The description ends in the last digit of the index, so format 12 is "format 2". It is
        // always 8 units long.
        const std::u16string text = u"format " + std::u16string(1, static_cast<char16_t>(u'0' + format % 10));
        // Copying needs room for the terminator too, so a capacity of 9 is enough and 8 is not.
        // When it does not fit, the text is left out and the call keeps its status.
        if (SUCCEEDED(given) && description != nullptr && *capacity > text.size()) {
            std::memcpy(description, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        }
        return given;
    }
    // `type`, `codec` and `name` only go to the log; the script's complexity fields answer
    // whichever property is asked for.
    HRESULT GetCodecProp(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE* data_type, BYTE* value,
                         DWORD* size) override {
        const HRESULT status =
            called("GetCodecProp", {guid_name(type), std::to_string(codec), narrow(name), count_text(size)});
        if (FAILED(status)) {
            return status;
        }
        const Script& script = runtime_.script;
        *data_type = script.complexity_type;
        // Read before the next statement overwrites it with the size needed. A caller whose buffer
        // is too small thus gets E_INVALIDARG together with the type and the required size.
        const DWORD capacity = *size;
        *size = script.complexity_size;
        if (capacity < script.complexity_size) {
            return E_INVALIDARG;
        }
        // complexity_value has 4 bytes, so a larger scripted size is reported to the caller but
        // never read past the value.
        std::memcpy(value, &script.complexity_value, std::min<DWORD>(script.complexity_size, 4));
        return status;
    }

private:
    void* view(REFIID iid) override { return iid == IID_IWMCodecInfo3 || iid == IID_IUnknown ? self() : nullptr; }

    // Any type other than video selects the audio list.
    const std::vector<CodecScript>& codecs(REFGUID type) const {
        return type == WMMEDIATYPE_Video ? runtime_.script.video_codecs : runtime_.script.audio_codecs;
    }
    // Gives null for an index past the end. The pointer leads into the script's own list, so it
    // holds only while that list is unchanged.
    const CodecScript* find(REFGUID type, DWORD codec) const {
        const std::vector<CodecScript>& list = codecs(type);
        return codec < list.size() ? &list[codec] : nullptr;
    }
    // Shared by GetCodecFormat and GetCodecFormatDesc; `operation` keeps their yield_nothing keys
    // apart. `*config` is null on every path that makes no object, and the scripted status is
    // weighed before the indexes are checked.
    HRESULT give_format(HRESULT status, const std::string& operation, REFGUID type, DWORD codec, DWORD format,
                        IWMStreamConfig** config) {
        *config = nullptr;
        const CodecScript* found = find(type, codec);
        if (FAILED(status) || yields_nothing(operation)) {
            return status;
        }
        if (found == nullptr || format >= found->formats.size()) {
            return E_INVALIDARG;
        }
        StreamConfig* made = runtime_.make<StreamConfig>(found->formats[format]);
        *config = made;
        // Objects are registered under their interface address, so that is the pointer to look the
        // label up by.
        gave(made->interface_pointer());
        return status;
    }
};

class ProfileManager final : public Counted<IWMProfileManager> {
public:
    explicit ProfileManager(ScriptedRuntime& runtime) : Counted(runtime, "manager") {}

    HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override {
        char hex[16];
        // The version is logged as hex without leading zeros: 0x00090000 appears as "0x90000".
        std::snprintf(hex, sizeof(hex), "0x%x", static_cast<unsigned>(version));
        const HRESULT status = called("CreateEmptyProfile", {hex});
        *profile = nullptr;
        if (FAILED(status) || yields_nothing("CreateEmptyProfile")) {
            return status;
        }
        Profile* made = runtime_.make<Profile>();
        *profile = made;
        gave(made->interface_pointer());
        return status;
    }

private:
    void* view(REFIID iid) override {
        if (iid == IID_IWMProfileManager || iid == IID_IUnknown) {
            return self();
        }
        // The catalogue is a separate object with its own count, released independently of the
        // manager; asking again makes another one.
        return iid == IID_IWMCodecInfo3 ? runtime_.make<CodecCatalogue>()->interface_pointer() : nullptr;
    }
};

}  // namespace

// The one reference the manager starts with passes to the caller, while the runtime keeps owning
// the memory.
IWMProfileManager* make_profile_manager(ScriptedRuntime& runtime) { return runtime.make<ProfileManager>(); }

}  // namespace scripted
