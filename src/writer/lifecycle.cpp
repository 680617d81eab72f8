// The object's birth, the creation of the runtime's objects and their release.
#include <utility>

#include "asf_writer.h"
#include "platform/counted_ref.h"
#include "platform/guarded_release.h"
#include "wm_runtime.h"

namespace {

// The field is emptied before the release: a thread that ends inside the
// runtime's Release leaves no reference behind for a later Close to release again.
template <class Interface>
void release_field(Interface*& field) {
    if (field != nullptr) {
        std::exchange(field, nullptr)->Release();
    }
}

}  // namespace

CAsfWriter::CAsfWriter()
    : m_pProfileManager(nullptr),
      m_pProfile(nullptr),
      m_pWriter(nullptr),
      m_pCodecInfo(nullptr),
      m_pPreprocess(nullptr),
      m_pFileSink(nullptr),
      m_nAudioInput(-1),
      m_nVideoInput(-1),
      m_qwVideoTime(0),
      m_qwAudioTime(0),
      m_nFrameRate(0),
      m_nFrameScale(0),
      m_bPrePass(0) {}

std::int32_t CAsfWriter::Init() {
    // Filling a field that holds a reference would lose that reference.
    if (m_pProfileManager != nullptr || m_pProfile != nullptr || m_pWriter != nullptr || m_pCodecInfo != nullptr ||
        m_pPreprocess != nullptr || m_pFileSink != nullptr) {
        return -1;
    }
    // A step that fails leaves its field empty; the earlier ones stay held until
    // Close. A success that yields no object counts as a failure.
    if (FAILED(WMCreateProfileManager(&m_pProfileManager)) || m_pProfileManager == nullptr) {
        return -1;
    }
    if (FAILED(m_pProfileManager->CreateEmptyProfile(WMT_VER_9_0, &m_pProfile)) || m_pProfile == nullptr) {
        return -1;
    }
    void* codec_info = nullptr;
    const HRESULT codec_status = m_pProfileManager->QueryInterface(IID_IWMCodecInfo3, &codec_info);
    m_pCodecInfo = static_cast<IWMCodecInfo3*>(codec_info);
    if (FAILED(codec_status) || m_pCodecInfo == nullptr) {
        return -1;
    }
    if (FAILED(WMCreateWriter(nullptr, &m_pWriter)) || m_pWriter == nullptr) {
        return -1;
    }
    asfw::CountedRef<IWMWriterFileSink> sink;
    if (FAILED(WMCreateWriterFileSink(sink.put())) || !sink) {
        return -1;
    }
    // Not examined: without this view the object simply has no file sink.
    asfw::CountedRef<IWMWriterFileSink2> sink_with_size;
    asfw::query_interface(*sink, IID_IWMWriterFileSink2, sink_with_size);
    m_pFileSink = sink_with_size.detach();
    sink.reset();
    return 0;
}

void CAsfWriter::Close() {
    release_field(m_pFileSink);
    release_field(m_pProfile);
    release_field(m_pProfileManager);
    release_field(m_pCodecInfo);
    release_field(m_pPreprocess);  // an open pass is not ended first
    if (m_pWriter != nullptr) {
        IWMWriter* writer = std::exchange(m_pWriter, nullptr);
        asfw::release_guarded(*writer);
    }
    m_nAudioInput = -1;
    m_nVideoInput = -1;
}
