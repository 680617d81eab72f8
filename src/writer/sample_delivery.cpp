// WriteSample: copies one video frame or audio block into a runtime sample,
// stamps it with its stream's time and hands it over.
#include <cstdint>
#include <cstring>

#include "asf_writer.h"
#include "platform/counted_ref.h"
#include "wm_runtime.h"

namespace {

constexpr std::int64_t units_per_second = 10'000'000;  // 100-ns units
// The raw audio input's clock: 48,000 frames of 2 channels of 2 bytes a second.
constexpr std::int64_t raw_audio_bytes_per_second = 192'000;

enum class Route { writer, preprocessor };

}  // namespace

std::int32_t CAsfWriter::WriteSample(std::int32_t stream, const std::uint8_t* data, std::int32_t size) {
    if (size < 0 || (data == nullptr && size > 0) || m_pWriter == nullptr) {
        return -1;
    }
    DWORD input = 0;
    std::uint64_t* time = nullptr;
    std::int64_t duration = 0;
    Route route = Route::writer;
    // A video input bound without a described stream has no frame rate to clock it by.
    if (stream == 0 && m_nVideoInput >= 0 && m_nFrameRate > 0) {
        input = static_cast<DWORD>(m_nVideoInput);
        time = &m_qwVideoTime;
        duration = m_nFrameScale * units_per_second / m_nFrameRate;
        route = m_bPrePass != 0 ? Route::preprocessor : Route::writer;
        if (route == Route::preprocessor && m_pPreprocess == nullptr) {
            return -1;
        }
    } else if (stream == 1 && m_nAudioInput >= 0) {
        input = static_cast<DWORD>(m_nAudioInput);
        time = &m_qwAudioTime;
        duration = size * units_per_second / raw_audio_bytes_per_second;
    } else {
        return -1;
    }

    bool delivered = false;
    asfw::CountedRef<INSSBuffer> sample;
    const auto length = static_cast<DWORD>(size);
    if (SUCCEEDED(m_pWriter->AllocateSample(length, sample.put())) && sample) {
        BYTE* buffer = nullptr;
        // An empty sample needs no memory to copy into.
        if (SUCCEEDED(sample->GetBuffer(&buffer)) && (buffer != nullptr || size == 0)) {
            if (size > 0) {
                std::memcpy(buffer, data, length);
            }
            sample->SetLength(length);
            const HRESULT taken = route == Route::preprocessor
                                      ? m_pPreprocess->PreprocessSample(input, *time, 0, sample.get())
                                      : m_pWriter->WriteSample(input, *time, 0, sample.get());
            delivered = SUCCEEDED(taken);
        }
        sample.reset();
    }
    // The time goes on even for a lost sample, so a host that carries on stays in step.
    *time += static_cast<std::uint64_t>(duration);
    return delivered ? 0 : -1;
}
