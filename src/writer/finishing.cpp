// CloseFile ends writing; GetFileSize reports the output's size so far.
#include <cstdint>

#include "asf_writer.h"
#include "wm_runtime.h"

namespace {

// The size reported leaves one percent of headroom over the bytes written so far.
constexpr double size_factor = 1.01;
// 2^64: the first product that no longer fits the result.
constexpr double beyond_result = 18446744073709551616.0;

}  // namespace

std::int32_t CAsfWriter::CloseFile() {
    if (m_pWriter == nullptr || FAILED(m_pWriter->EndWriting())) {
        return -1;
    }
    return 0;
}

std::uint64_t CAsfWriter::GetFileSize() {
    QWORD bytes = 0;
    if (m_pFileSink == nullptr || FAILED(m_pFileSink->GetFileSize(&bytes))) {
        return 0;
    }
    const double estimate = static_cast<double>(bytes) * size_factor;
    return estimate < beyond_result ? static_cast<std::uint64_t>(estimate) : UINT64_MAX;
}
