// AddAudio: the audio stream, one of the codec's own formats chosen by sample
// rate, channel count and bitrate, taken unchanged.
#include <array>
#include <cstdint>

#include "asf_writer.h"
#include "platform/counted_ref.h"
#include "platform/media_type_buffer.h"
#include "platform/wide_literal.h"
#include "platform/wide_string.h"
#include "profile/codec_choice.h"
#include "wm_runtime.h"

namespace {

constexpr WCHAR codec_name_prefix[] = ASFW_WIDE("Windows Media Audio 9");
constexpr int prefix_length = 21;
constexpr int longest_codec_name = 24;  // the prefix and at most 3 more characters
constexpr DWORD description_capacity = 256;
constexpr WORD audio_stream_number = 2;
constexpr WORD required_bits_per_sample = 16;
static_assert(sizeof(codec_name_prefix) / sizeof(WCHAR) == prefix_length + 1);

bool is_audio_codec(const WCHAR* name) {
    return asfw::StrCmpNIW(name, codec_name_prefix, prefix_length) == 0 && asfw::lstrlenW(name) <= longest_codec_name;
}

struct AudioRequest {
    std::int32_t sample_rate;
    std::int32_t channels;
    std::uint32_t max_kbps;  // a negative limit is none
};

// The best format so far: the highest bitrate that passes the request.
struct Candidate {
    std::uint32_t kbps = 0;
    asfw::CountedRef<IWMStreamConfig> config;
};

std::uint32_t kilobits_per_second(const WAVEFORMATEX& format) { return format.nAvgBytesPerSec * 8u / 1000u; }

bool improves_on(const Candidate& best, const WAVEFORMATEX& format, const AudioRequest& request) {
    const std::uint32_t kbps = kilobits_per_second(format);
    return kbps > best.kbps && kbps <= request.max_kbps &&
           format.nSamplesPerSec == static_cast<std::uint32_t>(request.sample_rate) &&
           static_cast<std::int32_t>(format.nChannels) == request.channels &&
           format.wBitsPerSample == required_bits_per_sample;
}

// Looks at format `number` of the codec and makes it the candidate when it is
// better than the one held.
void examine_format(IWMCodecInfo3& catalogue, DWORD codec, DWORD number, const AudioRequest& request, Candidate& best) {
    std::array<WCHAR, description_capacity> description{};
    DWORD capacity = description_capacity;
    asfw::CountedRef<IWMStreamConfig> config;
    catalogue.GetCodecFormatDesc(WMMEDIATYPE_Audio, codec, number, config.put(), description.data(), &capacity);
    if (!config) {
        return;
    }
    asfw::CountedRef<IWMMediaProps> props;
    asfw::query_interface(*config, IID_IWMMediaProps, props);
    if (!props) {
        return;
    }
    asfw::MediaTypeBuffer media = asfw::MediaTypeBuffer::read(*props);
    const std::optional<WAVEFORMATEX> format = media.format_block<WAVEFORMATEX>();
    if (format && improves_on(best, *format, request)) {
        best.kbps = kilobits_per_second(*format);
        best.config.reset();
        config->AddRef();
        *best.config.put() = config.get();
    }
    media.free();
    props.reset();
    config.reset();
}

}  // namespace

std::int32_t CAsfWriter::AddAudio(std::int32_t sampleRate, std::int32_t channels, std::int32_t maxKbps) {
    if (m_pCodecInfo == nullptr || m_pProfile == nullptr) {
        return -1;
    }
    const AudioRequest request{sampleRate, channels, static_cast<std::uint32_t>(maxKbps)};
    const std::int32_t found = asfw::find_codec(*m_pCodecInfo, WMMEDIATYPE_Audio, is_audio_codec);
    if (found < 0) {
        return -1;
    }
    const auto codec = static_cast<DWORD>(found);
    // Constant bitrate in one pass: the formats counted below are those of that mode.
    if (!asfw::set_codec_mode(*m_pCodecInfo, WMMEDIATYPE_Audio, codec, false, 1)) {
        return -1;
    }
    DWORD format_count = 0;
    if (FAILED(m_pCodecInfo->GetCodecFormatCount(WMMEDIATYPE_Audio, codec, &format_count))) {
        return -1;
    }
    Candidate best;
    for (DWORD number = 0; number < format_count; ++number) {
        examine_format(*m_pCodecInfo, codec, number, request, best);
    }
    if (!best.config) {
        return -1;
    }
    best.config->SetStreamName(ASFW_WIDE("Audio"));
    best.config->SetConnectionName(ASFW_WIDE("Audio"));
    best.config->SetStreamNumber(audio_stream_number);
    const bool added = SUCCEEDED(m_pProfile->AddStream(best.config.get()));
    best.config.reset();
    return added ? 1 : -1;
}
