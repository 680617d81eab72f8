// The writer, with its advanced view (sinks) and its preprocessing view on
// the same object. It turns the profile's streams into inputs, and samples
// into a file through the attached sink.
#pragma once

#include <memory>
#include <vector>

#include "core/counted_object.h"
#include "core/counted_ref.h"
#include "sink/writer_output.h"
#include "writer/writer_input.h"
#include "writer/writing_session.h"

namespace rt {

class Writer final : public CountedObject<IWMWriter, IWMWriterAdvanced2, IWMWriterPreprocess> {
public:
    static IWMWriter* create();

    HRESULT QueryInterface(REFIID iid, void** out) override;

    HRESULT SetProfile(IWMProfile* profile) override;
    HRESULT GetInputCount(DWORD* count) override;
    HRESULT GetInputProps(DWORD input, IWMInputMediaProps** props) override;
    HRESULT SetInputProps(DWORD input, IWMInputMediaProps* props) override;
    HRESULT GetInputFormatCount(DWORD input, DWORD* count) override;
    HRESULT GetInputFormat(DWORD input, DWORD format, IWMInputMediaProps** props) override;
    HRESULT BeginWriting() override;
    HRESULT EndWriting() override;
    HRESULT AllocateSample(DWORD size, INSSBuffer** sample) override;
    HRESULT WriteSample(DWORD input, QWORD sample_time, DWORD flags, INSSBuffer* sample) override;

    // Takes one sink; a later call replaces it while not writing.
    HRESULT AddSink(IWMWriterSink* sink) override;

    HRESULT SetNumPreprocessingPasses(DWORD input, DWORD flags, DWORD passes) override;
    HRESULT BeginPreprocessingPass(DWORD input, DWORD flags) override;
    HRESULT PreprocessSample(DWORD input, QWORD sample_time, DWORD flags, INSSBuffer* sample) override;
    HRESULT EndPreprocessingPass(DWORD input, DWORD flags) override;

private:
    Writer() = default;
    ~Writer() override;

    HRESULT find_input(DWORD input, WriterInput** found);

    std::vector<WriterInput> inputs_;
    bool has_profile_ = false;
    CountedRef<IWriterOutput> output_;
    std::unique_ptr<WritingSession> session_;
};

// The bytes of a sample, checked against its capacity.
HRESULT sample_bytes(INSSBuffer* sample, std::span<const BYTE>* bytes);

}  // namespace rt
