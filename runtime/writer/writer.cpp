/*
 * Keeps the writer's state behind its COM interfaces and enforces the order of calls. SetProfile
 * makes the inputs, AddSink supplies the output, and BeginWriting builds a WritingSession from
 * both, which takes the samples until EndWriting. A non-null session_ is the writing state: while
 * it is set, the profile, the sink and the chosen formats cannot change. Preprocessing passes
 * belong to the inputs, and their measurements reach a session when it starts or, if one is
 * already running, when the pass ends.
 */
#include "writer/writer.h"

#include "core/call_guard.h"
#include "profile/profile_contents.h"
#include "writer/input_props.h"
#include "writer/raw_formats.h"
#include "writer/sample_buffer.h"
#include "writer/video_pipeline.h"

namespace rt {

IWMWriter* Writer::create() { return new Writer(); }

Writer::~Writer() {
    // A file left unfinished keeps what was written: its header went first.
    if (session_) {
        // The session's muxer writes into the output, so the session goes before the output is
        // ended. finish is not called on this path.
        session_.reset();
        output_->end_output();
    }
}

HRESULT Writer::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // COM identifies an object by its IUnknown pointer, so that pointer has to come from the same
    // base on each query; here it is the IWMWriter one.
    if (iid == IID_IUnknown || iid == IID_IWMWriter) return hand_out<IWMWriter>(this, out);
    if (iid == IID_IWMWriterAdvanced2) return hand_out<IWMWriterAdvanced2>(this, out);
    if (iid == IID_IWMWriterPreprocess) return hand_out<IWMWriterPreprocess>(this, out);
    return E_NOINTERFACE;
}

// The pointer found leads into inputs_, so it holds only until SetProfile replaces the vector.
HRESULT Writer::find_input(DWORD input, WriterInput** found) {
    if (!has_profile_) return RT_E_NO_PROFILE;
    if (input >= inputs_.size()) return RT_E_NO_SUCH_INPUT;
    *found = &inputs_[input];
    return S_OK;
}

HRESULT Writer::SetProfile(IWMProfile* profile) {
    return guarded([&] {
        if (profile == nullptr) return E_POINTER;
        if (session_) return RT_E_ALREADY_WRITING;
        const auto contents = query<IProfileContents>(profile, IID_IProfileContents);
        if (!contents) return RT_E_FOREIGN_OBJECT;
        if (contents->streams().empty()) return RT_E_EMPTY_PROFILE;
        // Built aside and moved in at the end, so that a stream without raw formats fails the call
        // and leaves the earlier profile and its inputs in place.
        std::vector<WriterInput> inputs;
        for (const StreamSettings& stream : contents->streams()) {
            WriterInput input;
            input.stream = stream;
            input.formats = raw_formats(stream);
            if (input.formats.empty()) return RT_E_BAD_MEDIA_TYPE;
            inputs.push_back(std::move(input));
        }
        // Replaces the old inputs whole, and with them their chosen formats and preprocessing
        // passes.
        inputs_ = std::move(inputs);
        has_profile_ = true;
        return S_OK;
    });
}

HRESULT Writer::GetInputCount(DWORD* count) {
    if (count == nullptr) return E_POINTER;
    if (!has_profile_) return RT_E_NO_PROFILE;
    *count = static_cast<DWORD>(inputs_.size());
    return S_OK;
}

HRESULT Writer::GetInputProps(DWORD input, IWMInputMediaProps** props) {
    if (props == nullptr) return E_POINTER;
    *props = nullptr;
    return guarded([&] {
        WriterInput* found = nullptr;
        if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
        *props = InputProps::create(found->stream.connection_name, found->format());
        return S_OK;
    });
}

HRESULT Writer::SetInputProps(DWORD input, IWMInputMediaProps* props) {
    return guarded([&] {
        if (props == nullptr) return E_POINTER;
        WriterInput* found = nullptr;
        if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
        // The session opened its pipelines for the formats chosen at its start, and a later choice
        // would not reach them.
        if (session_) return RT_E_ALREADY_WRITING;
        MediaType type;
        if (const HRESULT read = read_media_type(*props, &type); FAILED(read)) return read;
        // The type has to equal a listed one; nothing is adapted or added. When none matches, the
        // earlier choice stands.
        for (std::size_t i = 0; i < found->formats.size(); ++i) {
            if (found->formats[i] == type) {
                found->chosen_format = i;
                return S_OK;
            }
        }
        return RT_E_FORMAT_NOT_LISTED;
    });
}

HRESULT Writer::GetInputFormatCount(DWORD input, DWORD* count) {
    if (count == nullptr) return E_POINTER;
    WriterInput* found = nullptr;
    if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
    *count = static_cast<DWORD>(found->formats.size());
    return S_OK;
}

HRESULT Writer::GetInputFormat(DWORD input, DWORD format, IWMInputMediaProps** props) {
    if (props == nullptr) return E_POINTER;
    *props = nullptr;
    return guarded([&] {
        WriterInput* found = nullptr;
        if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
        if (format >= found->formats.size()) return RT_E_NO_SUCH_FORMAT;
        *props = InputProps::create(found->stream.connection_name, found->formats[format]);
        return S_OK;
    });
}

HRESULT Writer::BeginWriting() {
    return guarded([&] {
        if (session_) return RT_E_ALREADY_WRITING;
        if (!has_profile_) return RT_E_NO_PROFILE;
        if (!output_) return RT_E_NO_SINK;
        // The output is claimed before the session starts, because starting already writes to it
        // through the muxer.
        if (const HRESULT claimed = output_->begin_output(); FAILED(claimed)) return claimed;
        std::unique_ptr<WritingSession> session;
        const HRESULT started = WritingSession::start(inputs_, *output_, &session);
        // A start that returns a failure gives the claimed output back, and session_ stays null,
        // so the writer does not count as writing.
        if (FAILED(started)) {
            output_->end_output();
            return started;
        }
        session_ = std::move(session);
        return S_OK;
    });
}

HRESULT Writer::EndWriting() {
    return guarded([&] {
        if (!session_) return RT_E_NOT_WRITING;
        // When finish returns a failure, the session is still dropped and the output still ended,
        // so the writer leaves the writing state. The failure of finish is reported ahead of one
        // from closing, since it came first.
        const HRESULT finished = session_->finish();
        session_.reset();
        const HRESULT closed = output_->end_output();
        return FAILED(finished) ? finished : closed;
    });
}

HRESULT Writer::AllocateSample(DWORD size, INSSBuffer** sample) { return SampleBuffer::create(size, sample); }

// Asks the sample through its interface, as it need not be a SampleBuffer, and so checks the
// length it reports against its capacity. The span borrows the sample's memory and copies nothing,
// so it must not outlive the sample.
HRESULT sample_bytes(INSSBuffer* sample, std::span<const BYTE>* bytes) {
    if (sample == nullptr) return E_POINTER;
    BYTE* buffer = nullptr;
    DWORD length = 0;
    DWORD capacity = 0;
    if (const HRESULT got = sample->GetBufferAndLength(&buffer, &length); FAILED(got)) return got;
    if (const HRESULT got = sample->GetMaxLength(&capacity); FAILED(got)) return got;
    if (length > capacity) return RT_E_SAMPLE_LENGTH;
    // A null buffer is accepted for a length of 0, where there is nothing to read.
    if (buffer == nullptr && length > 0) return E_POINTER;
    *bytes = std::span<const BYTE>(buffer, length);
    return S_OK;
}

HRESULT Writer::WriteSample(DWORD input, QWORD sample_time, DWORD /*flags*/, INSSBuffer* sample) {
    return guarded([&] {
        if (!session_) return RT_E_NOT_WRITING;
        // No profile check is needed here: a session starts only with a profile set, and the
        // profile cannot change while it runs.
        if (input >= inputs_.size()) return RT_E_NO_SUCH_INPUT;
        std::span<const BYTE> bytes;
        if (const HRESULT read = sample_bytes(sample, &bytes); FAILED(read)) return read;
        return session_->write(input, sample_time, sample, bytes);
    });
}

HRESULT Writer::AddSink(IWMWriterSink* sink) {
    return guarded([&] {
        if (sink == nullptr) return E_POINTER;
        if (session_) return RT_E_ALREADY_WRITING;
        auto output = query<IWriterOutput>(sink, IID_IWriterOutput);
        if (!output) return RT_E_FOREIGN_OBJECT;
        // The old sink is let go only once the new one has proved usable, so a refused sink leaves
        // the earlier one attached.
        output_ = std::move(output);
        return S_OK;
    });
}

HRESULT Writer::SetNumPreprocessingPasses(DWORD input, DWORD /*flags*/, DWORD passes) {
    WriterInput* found = nullptr;
    if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
    // Only a video codec set up for two passes has a first pass to run.
    if (!found->stream.is_video() || found->stream.codec_setup.passes != 2) return RT_E_PREPROCESS_REFUSED;
    return found->pre_pass.set_passes(passes);
}

HRESULT Writer::BeginPreprocessingPass(DWORD input, DWORD /*flags*/) {
    WriterInput* found = nullptr;
    if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
    return found->pre_pass.begin();
}

// The sample time is ignored: pictures go to the pass in the order they arrive.
HRESULT Writer::PreprocessSample(DWORD input, QWORD /*sample_time*/, DWORD /*flags*/, INSSBuffer* sample) {
    return guarded([&] {
        WriterInput* found = nullptr;
        if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
        // Tested before the sample is read, so a call outside an open pass reports the state,
        // whatever the sample holds.
        if (found->pre_pass.state() != PrePass::State::open) return RT_E_PREPROCESS_STATE;
        std::span<const BYTE> bytes;
        if (const HRESULT read = sample_bytes(sample, &bytes); FAILED(read)) return read;
        const auto raw = raw_video_format(found->format());
        if (!raw) return RT_E_BAD_MEDIA_TYPE;
        if (bytes.size() != raw->frame_bytes()) return RT_E_SAMPLE_LENGTH;
        // The real pass opens with a configuration from the same function, so what is measured
        // here fits what is coded later. It is built anew for each sample, which also reads the
        // environment settings again.
        const std::optional<vc1::EncoderConfig> config = stream_encoder_config(found->stream, *raw);
        if (!config) return RT_E_BAD_MEDIA_TYPE;
        return found->pre_pass.add_picture(*config, *raw, bytes.data());
    });
}

HRESULT Writer::EndPreprocessingPass(DWORD input, DWORD /*flags*/) {
    WriterInput* found = nullptr;
    if (const HRESULT status = find_input(input, &found); FAILED(status)) return status;
    // A pass that cannot end plans nothing. Without a session the measured pictures stay with the
    // input, and BeginWriting plans with them once the pass is done.
    if (const HRESULT ended = found->pre_pass.end(); FAILED(ended)) return ended;
    // The real pass plans its bits by what the first pass measured.
    if (session_) session_->plan(input, found->pre_pass.pictures());
    return S_OK;
}

}  // namespace rt
