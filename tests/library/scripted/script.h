// What the scripted runtime answers: its codec catalogue, the writer's inputs,
// the sink's size, and a status for every call that a test wants to change.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "wm_runtime.h"

namespace scripted {

// A media type as GetMediaType hands it out: the header and its format block,
// laid out in one buffer with pbFormat pointing just past the header.
struct MediaTypeScript {
    WM_MEDIA_TYPE header{};  // pbFormat and cbFormat are set from `block`
    std::vector<BYTE> block;
    // Defects, to see that the library reads nothing it was not given:
    bool size_unanswered = false;            // the size query leaves the size untouched
    bool no_format_pointer = false;          // pbFormat stays null
    std::uint32_t format_bytes_missing = 0;  // cbFormat claims this many bytes more than the block holds

    // The bytes as they lie in a runtime's buffer at `where`.
    std::vector<BYTE> laid_out_at(const BYTE* where) const;
    DWORD size() const { return static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + block.size()); }
};

struct CodecScript {
    std::u16string name;
    std::vector<MediaTypeScript> formats;
};

struct InputScript {
    std::u16string connection_name;
    std::vector<MediaTypeScript> formats;
};

// What the writer's Release does besides dropping its reference: throw, or end
// the calling thread as a cancellation does (by unwinding it).
enum class ReleaseFault { none, standard_exception, foreign_exception, thread_exit };

// Ends the calling thread as the system does, giving thread_exit_value():
// unwinding it on Linux, at once on Windows.
[[noreturn]] void end_calling_thread();
// What joining a thread that ReleaseFault::thread_exit ended gives.
std::uintptr_t thread_exit_value();

struct Script {
    std::vector<CodecScript> video_codecs;
    std::vector<CodecScript> audio_codecs;
    // The answer to GetCodecProp for "_COMPLEXITYEXOFFLINE".
    WMT_ATTR_DATATYPE complexity_type = WMT_TYPE_DWORD;
    std::uint32_t complexity_value = 2;
    DWORD complexity_size = 4;

    std::vector<InputScript> inputs;
    QWORD file_size = 0;
    ReleaseFault writer_release_fault = ReleaseFault::none;

    // Statuses, keyed "kind.Operation" ("writer.SetProfile", "sink.Open") or,
    // for a query, "kind.QueryInterface(IWMMediaProps)". A queued status answers
    // one call; once the queue is empty the fixed one (or S_OK) answers.
    std::map<std::string, std::deque<HRESULT>> queued;
    std::map<std::string, HRESULT> fixed;
    // Calls that succeed but give out no object, keyed as above.
    std::set<std::string> yield_nothing;

    void fail(const std::string& key, HRESULT status = E_FAIL) { fixed[key] = status; }
    void answer(const std::string& key, std::deque<HRESULT> statuses) { queued[key] = std::move(statuses); }
    HRESULT status_of(const std::string& key);
};

}  // namespace scripted
