// The runtime's private view of its own sinks: the writer reaches the bytes
// of the file through it, never by casting.
#pragma once

#include "asf/asf_muxer.h"
#include "wm_runtime.h"

namespace rt {

inline constexpr IID IID_IWriterOutput = {0xe249692b, 0xd6f4, 0x4e84, {0x97, 0x27, 0x6b, 0xcb, 0x61, 0xea, 0xe7, 0xc4}};

struct IWriterOutput : IUnknown {
    // Claims the open file for one writer: RT_E_SINK_NOT_OPEN without a file,
    // RT_E_SINK_BUSY while another writer holds it.
    virtual HRESULT begin_output() = 0;
    virtual asf::ByteSink& bytes() = 0;
    // The first write failure of the file, S_OK while there is none.
    virtual HRESULT output_failure() const = 0;
    // Flushes and closes the file and ends the claim; the status of the file's
    // first failure, if any.
    virtual HRESULT end_output() = 0;

protected:
    ~IWriterOutput() = default;
};

}  // namespace rt
