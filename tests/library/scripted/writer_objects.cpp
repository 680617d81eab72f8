/*
 * Plays the writer half of a media runtime from a script: methods hand their name and arguments to
 * called(), take the status it answers, and fill their results from the script's inputs and file
 * size. A caller starts from a Writer or a FileSink made by the two functions at the end, and the
 * Writer hands out input properties, formats, samples and its two further views as objects of
 * their own. Samples given to the writer or the preprocessing view are copied into the runtime's
 * sample list. These classes keep no writing state, so WriteSample acts the same before and after
 * BeginWriting.
 */
#include "writer_objects.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "media_props.h"

namespace scripted {
namespace {

// Larger samples are refused, as a runtime refuses what it cannot allocate.
constexpr DWORD largest_sample = 64u << 20;

// A buffer whose size is fixed at construction, so a pointer from GetBuffer stays valid while the
// object lives. The filled length is kept apart from the size and starts at 0: a new 100-byte
// sample has no content until SetLength succeeds.
class Sample final : public Counted<INSSBuffer> {
public:
    Sample(ScriptedRuntime& runtime, DWORD size) : Counted(runtime, "sample"), bytes_(size) {}

    // Returns a copy of the filled part, so a record made from it keeps its bytes when the caller
    // refills the buffer. With 100 bytes and a length of 30 it gives the first 30.
    std::vector<BYTE> content() const {
        return {bytes_.data(), bytes_.data() + std::min<std::size_t>(length_, bytes_.size())};
    }

    HRESULT GetLength(DWORD* length) override {
        const HRESULT status = called("GetLength", {});
        *length = length_;
        return status;
    }
    HRESULT SetLength(DWORD length) override {
        const HRESULT status = called("SetLength", {std::to_string(length)});
        // Tested before the scripted status, so a length beyond the buffer gives E_INVALIDARG
        // whatever the script answers, and the old length stays. For a 100-byte sample, 100 is
        // accepted and 101 refused.
        if (length > bytes_.size()) {
            return E_INVALIDARG;
        }
        if (SUCCEEDED(status)) {
            length_ = length;
        }
        return status;
    }
    HRESULT GetMaxLength(DWORD* length) override {
        const HRESULT status = called("GetMaxLength", {});
        *length = static_cast<DWORD>(bytes_.size());
        return status;
    }
    // Two ways lead to a null buffer: a failed status, or a script that lets the call succeed and
    // yield nothing. The second lets a test meet a success without a pointer.
    HRESULT GetBuffer(BYTE** buffer) override {
        const HRESULT status = called("GetBuffer", {});
        *buffer = FAILED(status) || yields_nothing("GetBuffer") ? nullptr : bytes_.data();
        return status;
    }
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override {
        const HRESULT status = called("GetBufferAndLength", {});
        *buffer = bytes_.data();
        *length = length_;
        return status;
    }

private:
    void* view(REFIID iid) override { return iid == IID_INSSBuffer || iid == IID_IUnknown ? self() : nullptr; }
    std::vector<BYTE> bytes_;
    DWORD length_ = 0;
};

// An input's properties, or one of the formats it offers.
class InputProps final : public Counted<IWMInputMediaProps> {
public:
    InputProps(ScriptedRuntime& runtime, const char* kind, std::u16string connection_name, MediaTypeScript media)
        : Counted(runtime, kind), connection_name_(std::move(connection_name)), media_(std::move(media)) {}
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        const HRESULT status = called("GetMediaType", {type == nullptr ? "null" : "buffer", count_text(size)});
        return FAILED(status) ? status : give_media_type(media_, type, size);
    }
    HRESULT SetMediaType(MediaTypeArgument type) override {
        const HRESULT status = called("SetMediaType", {guid_name(type->subtype), std::to_string(type->cbFormat)});
        if (SUCCEEDED(status)) {
            // Replaces this object's own copy and leaves the script alone, so a later
            // GetInputProps on the writer starts again from the input's first format.
            media_ = copy_media_type(*type);
        }
        return status;
    }
    // Serves the usual two calls: with a null name it just stores the needed capacity, and with a
    // buffer it copies the name and stores the same number. A call that yields nothing returns its
    // success status with both arguments untouched. On the path that answers, capacity must not be
    // null.
    HRESULT GetConnectionName(WCHAR* name, WORD* capacity) override {
        const HRESULT status = called("GetConnectionName", {capacity == nullptr ? "null" : std::to_string(*capacity)});
        if (FAILED(status) || yields_nothing("GetConnectionName")) {
            return status;
        }
        // Counted in characters with the closing zero, so the name Audio needs 6. A capacity of 5
        // is refused and left as it was.
        const auto needed = static_cast<WORD>(connection_name_.size() + 1);
        if (name != nullptr) {
            if (*capacity < needed) {
                return E_INVALIDARG;
            }
            std::memcpy(name, connection_name_.c_str(), needed * sizeof(WCHAR));
        }
        *capacity = needed;
        return status;
    }

private:
    // The accepted interfaces form one line of inheritance, so the same pointer serves for each of
    // them.
    void* view(REFIID iid) override {
        return iid == IID_IWMInputMediaProps || iid == IID_IWMMediaProps || iid == IID_IUnknown ? self() : nullptr;
    }
    std::u16string connection_name_;
    MediaTypeScript media_;
};

// An object apart from the Writer, with a label and reference count of its own: a view left
// unreleased is reported under its own label, not as a reference on the writer.
class AdvancedView final : public Counted<IWMWriterAdvanced2> {
public:
    explicit AdvancedView(ScriptedRuntime& runtime) : Counted(runtime, "advanced") {}
    HRESULT AddSink(IWMWriterSink* sink) override { return called("AddSink", {runtime_.label_of(sink)}); }

private:
    void* view(REFIID iid) override { return iid == IID_IWMWriterAdvanced2 || iid == IID_IUnknown ? self() : nullptr; }
};

// Shared by WriteSample and PreprocessSample; receiver is the label of the object called, which
// tells the two kinds of record apart. The content is copied during the call, so the caller may
// release or refill the sample afterwards.
void record_sample(ScriptedRuntime& runtime, const std::string& receiver, DWORD input, QWORD time, DWORD flags,
                   INSSBuffer* sample) {
    // The cast gives null for a scripted object of another kind too, such as input properties
    // passed as a sample. That becomes a fault in the runtime's list, and no record is made.
    auto* scripted_sample = dynamic_cast<Sample*>(runtime.object_at(sample));
    if (scripted_sample == nullptr) {
        runtime.fault(receiver + " was handed an object that is no sample");
        return;
    }
    runtime.samples.push_back(SampleRecord{receiver, input, time, flags, scripted_sample->content()});
}

class PreprocessView final : public Counted<IWMWriterPreprocess> {
public:
    explicit PreprocessView(ScriptedRuntime& runtime) : Counted(runtime, "preprocess") {}

    HRESULT SetNumPreprocessingPasses(DWORD input, DWORD flags, DWORD passes) override {
        return called("SetNumPreprocessingPasses",
                      {std::to_string(input), std::to_string(flags), std::to_string(passes)});
    }
    HRESULT BeginPreprocessingPass(DWORD input, DWORD flags) override {
        return called("BeginPreprocessingPass", {std::to_string(input), std::to_string(flags)});
    }
    HRESULT PreprocessSample(DWORD input, QWORD sample_time, DWORD flags, INSSBuffer* sample) override {
        const HRESULT status = called("PreprocessSample", {std::to_string(input), std::to_string(sample_time),
                                                           std::to_string(flags), runtime_.label_of(sample)});
        // Recorded whatever the status, so a sample whose call the script made fail is still in
        // the list.
        record_sample(runtime_, label(), input, sample_time, flags, sample);
        return status;
    }
    HRESULT EndPreprocessingPass(DWORD input, DWORD flags) override {
        return called("EndPreprocessingPass", {std::to_string(input), std::to_string(flags)});
    }

private:
    void* view(REFIID iid) override { return iid == IID_IWMWriterPreprocess || iid == IID_IUnknown ? self() : nullptr; }
};

class Writer final : public Counted<IWMWriter> {
public:
    explicit Writer(ScriptedRuntime& runtime) : Counted(runtime, "writer") {}

    // The reference is dropped before the scripted fault strikes, so the count is right even when
    // the caller never gets a return value. The fault comes with every release of the writer while
    // the script asks for it, not just with the last. Reading runtime_ after the drop needs the
    // object to outlive its last reference.
    ULONG Release() override {
        const ULONG left = drop_reference();
        switch (runtime_.script.writer_release_fault) {
        case ReleaseFault::standard_exception:
            throw std::runtime_error("scripted fault in the writer's release");
        case ReleaseFault::foreign_exception:
            throw 42;  // not derived from std::exception
        // Leaves the call without an exception that a catch for std::exception could handle. The
        // value the thread ends with can be seen through run_on_own_thread.
        case ReleaseFault::thread_exit:
            end_calling_thread();
        case ReleaseFault::none:
            break;
        }
        return left;
    }

    HRESULT SetProfile(IWMProfile* profile) override { return called("SetProfile", {runtime_.label_of(profile)}); }
    HRESULT GetInputCount(DWORD* count) override {
        const HRESULT status = called("GetInputCount", {});
        if (SUCCEEDED(status)) {
            *count = static_cast<DWORD>(runtime_.script.inputs.size());
        }
        return status;
    }
    HRESULT GetInputProps(DWORD input, IWMInputMediaProps** props) override {
        const HRESULT status = called("GetInputProps", {std::to_string(input)});
        *props = nullptr;
        // props is already null here, so a failed call, an empty success and an unknown input all
        // leave the caller with null and not with an old pointer.
        if (FAILED(status) || yields_nothing("GetInputProps")) {
            return status;
        }
        const InputScript* found = find(input);
        if (found == nullptr) {
            return E_INVALIDARG;
        }
        // An input's current format is the first one scripted. An input without formats gets a
        // default MediaTypeScript, since front() on an empty vector is undefined.
        const MediaTypeScript current = found->formats.empty() ? MediaTypeScript{} : found->formats.front();
        InputProps* made = runtime_.make<InputProps>("inputprops", found->connection_name, current);
        *props = made;
        gave(made->interface_pointer());
        return status;
    }
    HRESULT SetInputProps(DWORD input, IWMInputMediaProps* props) override {
        return called("SetInputProps", {std::to_string(input), runtime_.label_of(props)});
    }
    HRESULT GetInputFormatCount(DWORD input, DWORD* count) override {
        const HRESULT status = called("GetInputFormatCount", {std::to_string(input)});
        const InputScript* found = find(input);
        if (SUCCEEDED(status) && found != nullptr) {
            *count = static_cast<DWORD>(found->formats.size());
        }
        return status;
    }
    HRESULT GetInputFormat(DWORD input, DWORD format, IWMInputMediaProps** props) override {
        const HRESULT status = called("GetInputFormat", {std::to_string(input), std::to_string(format)});
        *props = nullptr;
        if (FAILED(status) || yields_nothing("GetInputFormat")) {
            return status;
        }
        const InputScript* found = find(input);
        // The null test must come first, as the second half reads through found. With two formats,
        // 0 and 1 are valid and 2 gives E_INVALIDARG.
        if (found == nullptr || format >= found->formats.size()) {
            return E_INVALIDARG;
        }
        InputProps* made = runtime_.make<InputProps>("inputformat", found->connection_name, found->formats[format]);
        *props = made;
        gave(made->interface_pointer());
        return status;
    }
    HRESULT BeginWriting() override { return called("BeginWriting", {}); }
    HRESULT EndWriting() override { return called("EndWriting", {}); }
    HRESULT AllocateSample(DWORD size, INSSBuffer** sample) override {
        const HRESULT status = called("AllocateSample", {std::to_string(size)});
        *sample = nullptr;
        if (FAILED(status) || yields_nothing("AllocateSample")) {
            return status;
        }
        // Tested before the sample is made, so an oversized request never reserves the memory.
        // Exactly 67,108,864 bytes is still allowed.
        if (size > largest_sample) {
            return E_OUTOFMEMORY;
        }
        Sample* made = runtime_.make<Sample>(size);
        *sample = made;
        gave(made->interface_pointer());
        return status;
    }
    HRESULT WriteSample(DWORD input, QWORD sample_time, DWORD flags, INSSBuffer* sample) override {
        const HRESULT status = called("WriteSample", {std::to_string(input), std::to_string(sample_time),
                                                      std::to_string(flags), runtime_.label_of(sample)});
        record_sample(runtime_, label(), input, sample_time, flags, sample);
        return status;
    }

private:
    void* view(REFIID iid) override {
        if (iid == IID_IWMWriter || iid == IID_IUnknown) {
            return self();
        }
        // Both views are made anew on each query, so asking twice gives two objects with separate
        // labels, and each needs its own release.
        if (iid == IID_IWMWriterAdvanced2) {
            return runtime_.make<AdvancedView>()->interface_pointer();
        }
        return iid == IID_IWMWriterPreprocess ? runtime_.make<PreprocessView>()->interface_pointer() : nullptr;
    }
    // Turns an input number into its script entry, or null when out of range: with two inputs, 0
    // and 1 are found and 2 is not. The pointer leads into the script's vector, so it must not be
    // kept across a change to the inputs.
    const InputScript* find(DWORD input) const {
        return input < runtime_.script.inputs.size() ? &runtime_.script.inputs[input] : nullptr;
    }
};

class FileSink final : public Counted<IWMWriterFileSink2> {
public:
    explicit FileSink(ScriptedRuntime& runtime) : Counted(runtime, "sink") {}

    HRESULT Open(LPCWSTR path) override {
        const HRESULT status = called("Open", {narrow(path)});
        // Kept even when the scripted status is a failure, so a test can check which path was
        // tried.
        runtime_.opened_paths.push_back(units(path));
        return status;
    }
    // The size comes from the script and has no link to the samples written. On failure, bytes is
    // left untouched.
    HRESULT GetFileSize(QWORD* bytes) override {
        const HRESULT status = called("GetFileSize", {});
        if (SUCCEEDED(status)) {
            *bytes = runtime_.script.file_size;
        }
        return status;
    }

private:
    void* view(REFIID iid) override {
        const bool offered = iid == IID_IWMWriterFileSink2 || iid == IID_IWMWriterFileSink ||
                             iid == IID_IWMWriterSink || iid == IID_IUnknown;
        return offered ? self() : nullptr;
    }
};

}  // namespace

IWMWriter* make_writer(ScriptedRuntime& runtime) { return runtime.make<Writer>(); }

IWMWriterFileSink* make_file_sink(ScriptedRuntime& runtime) { return runtime.make<FileSink>(); }

}  // namespace scripted
