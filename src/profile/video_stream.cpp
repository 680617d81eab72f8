// AddVideo: the video stream, from the codec's first format rewritten with the
// host's frame size, frame rate and bitrate.
#include <cstdint>

#include "asf_writer.h"
#include "platform/counted_ref.h"
#include "platform/media_type_buffer.h"
#include "platform/wide_literal.h"
#include "platform/wide_string.h"
#include "profile/codec_choice.h"
#include "wm_runtime.h"

namespace {

constexpr std::int64_t units_per_second = 10'000'000;  // 100-ns units
constexpr DWORD buffer_window_ms = 3000;
constexpr WORD video_stream_number = 1;
constexpr LONGLONG max_key_frame_spacing = 40'000'000;  // 4 seconds
constexpr std::uint32_t peak_bits_per_kilobit = 2500;   // peak bitrate = 2.5 x average
constexpr std::uint32_t peak_buffer_window_ms = 6000;
constexpr DWORD setting_size = 4;

bool is_video_codec(const WCHAR* name) { return asfw::lstrcmpW(name, ASFW_WIDE("Windows Media Video 9")) == 0; }

struct VideoRequest {
    std::int32_t width;
    std::int32_t height;
    std::int32_t rate;
    std::int32_t scale;
    std::int32_t kbps;
    std::int32_t quality;
    std::int32_t passes;

    // Formed in 32 bits: the low 32 bits of the product where it does not fit.
    DWORD bits_per_second() const { return static_cast<std::uint32_t>(kbps) * 1000u; }
    DWORD peak_bits_per_second() const { return static_cast<std::uint32_t>(kbps) * peak_bits_per_kilobit; }
    REFERENCE_TIME frame_duration() const { return scale * units_per_second / rate; }
};

// The codec's offline complexity, carried over to the stream as "_COMPLEXITYEX".
struct Complexity {
    WMT_ATTR_DATATYPE data_type = WMT_TYPE_DWORD;
    std::uint32_t value = 0;
    DWORD size = setting_size;
    bool known = false;
};

Complexity read_complexity(IWMCodecInfo3& catalogue, DWORD codec) {
    Complexity complexity;
    const HRESULT status =
        catalogue.GetCodecProp(WMMEDIATYPE_Video, codec, ASFW_WIDE("_COMPLEXITYEXOFFLINE"), &complexity.data_type,
                               reinterpret_cast<BYTE*>(&complexity.value), &complexity.size);
    // A failed query, or a value that did not fit, is not passed on.
    complexity.known = SUCCEEDED(status) && complexity.size > 0 && complexity.size <= setting_size;
    return complexity;
}

// The value is passed by copy: the system's vault takes it through a pointer
// that is not const.
HRESULT set_property(IWMPropertyVault& vault, LPCWSTR name, WMT_ATTR_DATATYPE data_type, std::uint32_t value) {
    return vault.SetProperty(name, data_type, reinterpret_cast<BYTE*>(&value), setting_size);
}

// The complexity is a copy for the same reason.
void set_bitrate_properties(IWMPropertyVault& vault, const VideoRequest& request, Complexity complexity) {
    if (complexity.known) {
        vault.SetProperty(ASFW_WIDE("_COMPLEXITYEX"), complexity.data_type, reinterpret_cast<BYTE*>(&complexity.value),
                          complexity.size);
    }
    if (request.quality == 0) {
        return;
    }
    set_property(vault, ASFW_WIDE("_VBRENABLED"), WMT_TYPE_BOOL, 1);
    if (request.passes == 1) {
        set_property(vault, ASFW_WIDE("_VBRQUALITY"), WMT_TYPE_DWORD, static_cast<std::uint32_t>(request.quality));
        set_property(vault, ASFW_WIDE("_RMAX"), WMT_TYPE_DWORD, 0);
        set_property(vault, ASFW_WIDE("_BMAX"), WMT_TYPE_DWORD, 0);
    } else {
        set_property(vault, ASFW_WIDE("_RMAX"), WMT_TYPE_DWORD, request.peak_bits_per_second());
        set_property(vault, ASFW_WIDE("_BMAX"), WMT_TYPE_DWORD, peak_buffer_window_ms);
    }
}

bool rewrite_format(asfw::MediaTypeBuffer& media, const VideoRequest& request) {
    std::optional<WMVIDEOINFOHEADER> format = media.format_block<WMVIDEOINFOHEADER>();
    if (!format) {
        return false;
    }
    format->rcSource = RECT{0, 0, request.width, request.height};
    format->rcTarget = format->rcSource;
    format->AvgTimePerFrame = request.frame_duration();
    format->dwBitRate = request.bits_per_second();
    format->bmiHeader.biWidth = request.width;
    format->bmiHeader.biHeight = request.height;
    return media.store_format_block(*format);
}

// Everything after the stream configuration is obtained. Fails only where the
// stream could not be built at all, or the profile did not take it.
bool configure_and_add(IWMProfile& profile, IWMCodecInfo3& catalogue, DWORD codec, IWMStreamConfig& config,
                       IWMMediaProps& props, asfw::MediaTypeBuffer& media, const VideoRequest& request) {
    if (!rewrite_format(media, request) || FAILED(props.SetMediaType(media.media_type()))) {
        return false;
    }
    config.SetBitrate(request.bits_per_second());
    config.SetBufferWindow(buffer_window_ms);
    config.SetConnectionName(ASFW_WIDE("Video"));
    config.SetStreamName(ASFW_WIDE("Video"));
    config.SetStreamNumber(video_stream_number);

    asfw::CountedRef<IWMVideoMediaProps> video_props;
    asfw::query_interface(config, IID_IWMVideoMediaProps, video_props);
    if (!video_props) {
        return false;
    }
    video_props->SetMaxKeyFrameSpacing(max_key_frame_spacing);
    video_props.reset();

    const Complexity complexity = read_complexity(catalogue, codec);
    asfw::CountedRef<IWMPropertyVault> vault;
    asfw::query_interface(config, IID_IWMPropertyVault, vault);
    if (!vault) {
        return false;
    }
    set_bitrate_properties(*vault, request, complexity);
    vault.reset();

    return SUCCEEDED(profile.AddStream(&config));
}

}  // namespace

std::int32_t CAsfWriter::AddVideo(std::int32_t width, std::int32_t height, std::int32_t rate, std::int32_t scale,
                                  std::int32_t kbps, std::int32_t quality, std::int32_t passes) {
    // A rate of 0 would divide by zero, and a negative duration would run the
    // clock backwards.
    if (rate <= 0 || scale <= 0 || m_pCodecInfo == nullptr || m_pProfile == nullptr) {
        return -1;
    }
    const VideoRequest request{width, height, rate, scale, kbps, quality, passes};
    const std::int32_t found = asfw::find_codec(*m_pCodecInfo, WMMEDIATYPE_Video, is_video_codec);
    if (found < 0) {
        return -1;
    }
    const auto codec = static_cast<DWORD>(found);
    if (!asfw::set_codec_mode(*m_pCodecInfo, WMMEDIATYPE_Video, codec, quality != 0,
                              static_cast<std::uint32_t>(passes))) {
        return -1;
    }
    asfw::CountedRef<IWMStreamConfig> config;
    if (FAILED(m_pCodecInfo->GetCodecFormat(WMMEDIATYPE_Video, codec, 0, config.put())) || !config) {
        return -1;
    }
    asfw::CountedRef<IWMMediaProps> props;
    asfw::query_interface(*config, IID_IWMMediaProps, props);
    if (!props) {
        return -1;
    }
    asfw::MediaTypeBuffer media = asfw::MediaTypeBuffer::read(*props);
    const bool added = configure_and_add(*m_pProfile, *m_pCodecInfo, codec, *config, *props, media, request);
    media.free();
    config.reset();
    props.reset();
    if (!added) {
        return -1;
    }
    m_nFrameRate = rate;
    m_nFrameScale = scale;
    m_bPrePass = 0;
    return 0;
}
