// One file being written: an encoder per input and the multiplexer, from
// BeginWriting to EndWriting. The first failure ends the file; every later
// call answers with it.
#pragma once

#include <memory>
#include <vector>

#include "asf/asf_muxer.h"
#include "sink/writer_output.h"
#include "writer/audio_pipeline.h"
#include "writer/video_pipeline.h"
#include "writer/writer_input.h"

namespace rt {

class WritingSession {
public:
    // Sets up the encoders and writes the file's header to the output.
    static HRESULT start(const std::vector<WriterInput>& inputs, IWriterOutput& output,
                         std::unique_ptr<WritingSession>* session);

    // A refused sample (wrong length, time going back, a time past the file's
    // clock) leaves the file going; an encoder or output failure ends it. data lies in
    // sample, which a video input holds until its picture is coded.
    HRESULT write(DWORD input, QWORD sample_time, INSSBuffer* sample, std::span<const BYTE> data);

    // What a preprocessing pass of the input measured, for the real pass.
    void plan(DWORD input, std::span<const vc1::FirstPassPicture> pictures);

    // Drains the encoders, then finishes the file (index, final header).
    HRESULT finish();

    std::uint64_t bytes_written() const { return muxer_.bytes_written(); }

private:
    struct Pipeline {
        std::unique_ptr<VideoPipeline> video;
        std::unique_ptr<AudioPipeline> audio;
    };

    explicit WritingSession(IWriterOutput& output);
    HRESULT open_pipelines(const std::vector<WriterInput>& inputs);
    HRESULT deliver(std::vector<MediaObject>& objects);
    HRESULT status_of(asf::Status status) const;
    HRESULT fail(HRESULT status);

    IWriterOutput& output_;
    asf::Muxer muxer_;
    std::vector<Pipeline> pipelines_;
    HRESULT failure_ = S_OK;
};

}  // namespace rt
