/*
 * Lends one output file to one writer at a time. Open creates the file, begin_output claims it,
 * the writer works through bytes(), and end_output drops the claim and closes the file, so another
 * run needs a new Open.
 */
#include "sink/file_sink.h"

#include "core/call_guard.h"
#include "core/utf16_text.h"

namespace rt {

IWMWriterFileSink* FileSink::create() { return new FileSink(); }

HRESULT FileSink::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // These interfaces form one chain of base classes, so one pointer serves all four.
    if (iid == IID_IUnknown || iid == IID_IWMWriterSink || iid == IID_IWMWriterFileSink ||
        iid == IID_IWMWriterFileSink2)
        return hand_out<IWMWriterFileSink2>(this, out);
    if (iid == IID_IWriterOutput) return hand_out<IWriterOutput>(this, out);
    return E_NOINTERFACE;
}

HRESULT FileSink::Open(LPCWSTR path) {
    return guarded([&] {
        if (path == nullptr) return E_POINTER;
        // Opening again would close the file under the writer that holds it.
        if (claimed_) return RT_E_SINK_BUSY;
        const auto text = read_text(path);
        if (!text || text->empty()) return RT_E_BAD_PATH;
        const auto utf8 = to_utf8(*text);
        if (!utf8) return RT_E_BAD_PATH;
        return output_.open(*utf8);
    });
}

HRESULT FileSink::GetFileSize(QWORD* bytes) {
    if (bytes == nullptr) return E_POINTER;
    *bytes = output_.size();
    return S_OK;
}

HRESULT FileSink::begin_output() {
    if (!output_.is_open()) return RT_E_SINK_NOT_OPEN;
    if (claimed_) return RT_E_SINK_BUSY;
    claimed_ = true;
    return S_OK;
}

HRESULT FileSink::end_output() {
    // The claim ends even if closing reports a failure.
    claimed_ = false;
    return output_.close();
}

}  // namespace rt
