// A runtime for the library's tests. It provides the three factories and every
// interface of the contract; each object writes every call it receives, with
// its arguments, into one ordered log, answers as the script says, and counts
// its references, so that a test can see that every reference obtained was
// released exactly once.
//
// One ScriptedRuntime at a time is installed: the factories, being free
// functions, answer from the one alive. This is the test double's only global.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "call_log.h"
#include "script.h"
#include "wm_runtime.h"

namespace scripted {

class Object;

// What the profile kept of a stream handed to AddStream, as its configuration held it.
struct StreamRecord {
    std::string configuration;  // label of the IWMStreamConfig
    WORD number = 0;
    std::u16string stream_name;
    std::u16string connection_name;
    DWORD bitrate = 0;
    DWORD buffer_window = 0;
    LONGLONG max_key_frame_spacing = 0;
    MediaTypeScript media_type;           // the codec's format, or what SetMediaType gave
    std::vector<std::string> properties;  // "name type value size", in the order set
};

// A sample handed to the writer's WriteSample or to PreprocessSample.
struct SampleRecord {
    std::string receiver;  // label of the writer or the preprocessing view
    DWORD input = 0;
    QWORD time = 0;
    DWORD flags = 0;
    std::vector<BYTE> bytes;  // the sample's bytes up to its length
};

class ScriptedRuntime {
public:
    ScriptedRuntime();
    ~ScriptedRuntime();
    ScriptedRuntime(const ScriptedRuntime&) = delete;
    ScriptedRuntime& operator=(const ScriptedRuntime&) = delete;

    static ScriptedRuntime* installed();

    Script script;
    CallLog log;
    std::vector<StreamRecord> added_streams;
    std::vector<SampleRecord> samples;
    std::vector<std::u16string> opened_paths;

    // Objects whose references are not all released, and their references.
    std::size_t live_objects() const;
    std::size_t references_held() const;
    // "label x count" for every object still holding references.
    std::vector<std::string> held_objects() const;
    // Over-releases, calls on released objects and other misuse, as found.
    const std::vector<std::string>& faults() const { return faults_; }

    // For the scripted objects.
    template <class Made, class... Arguments>
    Made* make(Arguments&&... arguments) {
        auto made = std::make_unique<Made>(*this, std::forward<Arguments>(arguments)...);
        Made* pointer = made.get();
        adopt(std::move(made), pointer->interface_pointer());
        return pointer;
    }
    std::string next_label(const std::string& kind);
    std::string label_of(const void* pointer) const;
    Object* object_at(const void* pointer) const;
    void fault(std::string what) { faults_.push_back(std::move(what)); }

private:
    void adopt(std::unique_ptr<Object> object, const void* pointer);

    std::vector<std::unique_ptr<Object>> objects_;
    std::map<const void*, Object*> by_interface_;
    std::map<std::string, int> serials_;
    std::vector<std::string> faults_;
};

}  // namespace scripted
