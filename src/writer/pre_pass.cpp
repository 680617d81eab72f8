// StartPrePass and EndPrePass: the preprocessing pass of two-pass video encoding.
#include <cstdint>

#include "asf_writer.h"
#include "platform/counted_ref.h"
#include "wm_runtime.h"

namespace {

constexpr DWORD preprocessing_passes = 1;

}  // namespace

std::int32_t CAsfWriter::StartPrePass() {
    if (m_pWriter == nullptr) {
        return -1;
    }
    asfw::CountedRef<IWMWriterPreprocess> view;
    asfw::query_interface(*m_pWriter, IID_IWMWriterPreprocess, view);
    if (!view) {
        return -1;
    }
    // A view still held from a refused pass is given up for the new one.
    if (m_pPreprocess != nullptr) {
        m_pPreprocess->Release();
    }
    m_pPreprocess = view.detach();
    const auto input = static_cast<DWORD>(m_nVideoInput);  // -1 reaches the runtime as 4294967295
    if (FAILED(m_pPreprocess->SetNumPreprocessingPasses(input, 0, preprocessing_passes))) {
        return -1;
    }
    m_pPreprocess->BeginPreprocessingPass(input, 0);
    m_bPrePass = 1;
    return 0;
}

std::int32_t CAsfWriter::EndPrePass() {
    if (m_pPreprocess != nullptr) {
        m_pPreprocess->EndPreprocessingPass(static_cast<DWORD>(m_nVideoInput), 0);
        m_pPreprocess->Release();
        m_pPreprocess = nullptr;
    }
    m_bPrePass = 0;
    m_qwVideoTime = 0;
    return 0;
}
