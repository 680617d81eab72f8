// OpenFile: gives the profile to the writer, binds the writer's inputs to the
// raw formats the library delivers, opens the file sink and begins writing.
#include <array>
#include <cstdint>
#include <optional>

#include "asf_writer.h"
#include "platform/counted_ref.h"
#include "platform/host_path.h"
#include "platform/media_type_buffer.h"
#include "platform/wide_literal.h"
#include "platform/wide_string.h"
#include "wm_runtime.h"

namespace {

constexpr WORD connection_name_capacity = 32;
constexpr int path_capacity = 260;  // UTF-16 units, terminator included

// Raw audio input: PCM, 16 bits, 2 channels, 48,000 samples per second.
constexpr WORD raw_audio_bits = 16;
constexpr WORD raw_audio_channels = 2;
constexpr DWORD raw_audio_rate = 48'000;

bool is_raw_audio(const asfw::MediaTypeBuffer& media) {
    const std::optional<WAVEFORMATEX> format = media.format_block<WAVEFORMATEX>();
    return format && format->wFormatTag == WAVE_FORMAT_PCM && format->wBitsPerSample == raw_audio_bits &&
           format->nChannels == raw_audio_channels && format->nSamplesPerSec == raw_audio_rate;
}

bool is_raw_video(const asfw::MediaTypeBuffer& media) {
    const std::optional<WM_MEDIA_TYPE> type = media.header();
    return type && type->subtype == WMMEDIASUBTYPE_I420;
}

// Walks the formats that input `input` offers and binds the first that passes
// `is_raw` and that the writer accepts. False when none was bound.
bool bind_raw_format(IWMWriter& writer, DWORD input, bool (*is_raw)(const asfw::MediaTypeBuffer&)) {
    DWORD format_count = 0;
    writer.GetInputFormatCount(input, &format_count);
    bool bound = false;
    for (DWORD number = 0; number < format_count && !bound; ++number) {
        asfw::CountedRef<IWMInputMediaProps> format;
        writer.GetInputFormat(input, number, format.put());
        if (!format) {
            continue;
        }
        asfw::MediaTypeBuffer media = asfw::MediaTypeBuffer::read(*format);
        bound = is_raw(media) && SUCCEEDED(writer.SetInputProps(input, format.get()));
        media.free();
        format.reset();
    }
    return bound;
}

enum class InputRole { audio, video, other };

InputRole role_of(IWMInputMediaProps& props) {
    std::array<WCHAR, connection_name_capacity> name{};
    WORD capacity = connection_name_capacity;
    props.GetConnectionName(name.data(), &capacity);
    name.back() = 0;  // the names sought are far shorter than the buffer
    if (asfw::lstrcmpW(name.data(), ASFW_WIDE("Audio")) == 0) {
        return InputRole::audio;
    }
    if (asfw::lstrcmpW(name.data(), ASFW_WIDE("Video")) == 0) {
        return InputRole::video;
    }
    return InputRole::other;
}

}  // namespace

std::int32_t CAsfWriter::OpenFile(const char* path) {
    if (m_pWriter == nullptr || m_pProfile == nullptr || m_pFileSink == nullptr || path == nullptr) {
        return -1;
    }
    // A path that does not convert whole, terminator included, never reaches the sink.
    std::array<WCHAR, path_capacity> wide_path{};
    if (asfw::host_path_to_wide(path, wide_path.data(), path_capacity) == 0) {
        return -1;
    }
    if (FAILED(m_pWriter->SetProfile(m_pProfile))) {
        return -1;
    }
    const auto fail = [this] {
        m_nAudioInput = -1;
        m_nVideoInput = -1;
        return -1;
    };

    DWORD input_count = 0;
    m_pWriter->GetInputCount(&input_count);
    for (DWORD input = 0; input < input_count; ++input) {
        asfw::CountedRef<IWMInputMediaProps> props;
        m_pWriter->GetInputProps(input, props.put());
        if (!props) {
            continue;
        }
        const InputRole role = role_of(*props);
        bool bound = true;
        if (role == InputRole::audio) {
            m_nAudioInput = static_cast<std::int32_t>(input);
            bound = bind_raw_format(*m_pWriter, input, is_raw_audio);
        } else if (role == InputRole::video) {
            m_nVideoInput = static_cast<std::int32_t>(input);
            bound = bind_raw_format(*m_pWriter, input, is_raw_video);
        }
        props.reset();
        if (!bound) {
            return fail();  // samples in the library's format would not fit this input
        }
    }

    asfw::CountedRef<IWMWriterAdvanced2> advanced;
    asfw::query_interface(*m_pWriter, IID_IWMWriterAdvanced2, advanced);
    if (!advanced) {
        return fail();
    }
    if (FAILED(m_pFileSink->Open(wide_path.data()))) {
        return fail();
    }
    const bool attached = SUCCEEDED(advanced->AddSink(m_pFileSink));
    advanced.reset();
    if (!attached || FAILED(m_pWriter->BeginWriting())) {
        return fail();
    }
    m_qwVideoTime = 0;
    m_qwAudioTime = 0;
    return 0;
}
