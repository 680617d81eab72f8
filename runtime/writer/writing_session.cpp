#include "writer/writing_session.h"

#include <algorithm>

#include "core/runtime_status.h"

namespace rt {

WritingSession::WritingSession(IWriterOutput& output) : output_(output), muxer_(output.bytes()) {}

HRESULT WritingSession::start(const std::vector<WriterInput>& inputs, IWriterOutput& output,
                              std::unique_ptr<WritingSession>* session) {
    std::unique_ptr<WritingSession> started(new WritingSession(output));
    if (const HRESULT opened = started->open_pipelines(inputs); FAILED(opened)) return opened;
    if (const asf::Status begun = started->muxer_.begin(); begun != asf::Status::ok) return started->status_of(begun);
    *session = std::move(started);
    return S_OK;
}

HRESULT WritingSession::open_pipelines(const std::vector<WriterInput>& inputs) {
    pipelines_.resize(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const WriterInput& input = inputs[i];
        Pipeline& pipeline = pipelines_[i];
        if (const auto raw = raw_video_format(input.format()); raw && input.stream.is_video()) {
            pipeline.video = std::make_unique<VideoPipeline>();
            if (const HRESULT opened = pipeline.video->open(input.stream, *raw); FAILED(opened)) return opened;
            if (input.pre_pass.state() == PrePass::State::done) pipeline.video->plan(input.pre_pass.pictures());
        } else if (const auto pcm = raw_audio_format(input.format()); pcm && input.stream.is_audio()) {
            pipeline.audio = std::make_unique<AudioPipeline>();
            if (const HRESULT opened = pipeline.audio->open(input.stream, *pcm); FAILED(opened)) return opened;
        } else {
            return RT_E_BAD_MEDIA_TYPE;
        }
    }
    // Sound plays one encoder delay behind its input (the blocks readers drop
    // come first); the video waits as long, so that the first picture comes
    // with the first sound.
    std::int64_t audio_delay = 0;
    for (const Pipeline& pipeline : pipelines_)
        if (pipeline.audio) audio_delay = std::max(audio_delay, pipeline.audio->delay());
    for (Pipeline& pipeline : pipelines_) {
        asf::Status added = asf::Status::ok;
        if (pipeline.video) {
            pipeline.video->set_time_offset(audio_delay);
            added = muxer_.add_stream(pipeline.video->mux_stream());
        } else {
            added = muxer_.add_stream(pipeline.audio->mux_stream());
        }
        if (added != asf::Status::ok) return RT_E_MULTIPLEXER;
    }
    return S_OK;
}

HRESULT WritingSession::status_of(asf::Status status) const {
    switch (status) {
    case asf::Status::ok:
        return S_OK;
    case asf::Status::write_failed: {
        const HRESULT cause = output_.output_failure();
        return FAILED(cause) ? cause : RT_E_WRITE_FAILED;
    }
    default:
        return RT_E_MULTIPLEXER;
    }
}

HRESULT WritingSession::fail(HRESULT status) {
    if (SUCCEEDED(failure_)) failure_ = status;
    return failure_;
}

HRESULT WritingSession::deliver(std::vector<MediaObject>& objects) {
    HRESULT refused = S_OK;
    for (MediaObject& object : objects) {
        const asf::Status written =
            muxer_.write(object.stream_number, object.decode_time.value_or(object.presentation_time),
                         object.presentation_time, object.key_frame, object.bytes);
        // An object the file cannot hold (a time past its clock) is lost alone:
        // what the file already holds stays good and can still be finished.
        if (written == asf::Status::invalid_sample) {
            refused = RT_E_SAMPLE_UNPLACED;
        } else if (written != asf::Status::ok) {
            return fail(status_of(written));
        }
    }
    return refused;
}

HRESULT WritingSession::write(DWORD input, QWORD sample_time, INSSBuffer* sample, std::span<const BYTE> data) {
    if (FAILED(failure_)) return failure_;
    if (input >= pipelines_.size()) return RT_E_NO_SUCH_INPUT;
    Pipeline& pipeline = pipelines_[input];
    std::vector<MediaObject> objects;
    if (pipeline.video) {
        const HRESULT pushed = pipeline.video->push(sample_time, sample, data, muxer_.latest_time(), objects);
        // A frame of the wrong length or time is refused; the file goes on.
        if (pushed == RT_E_SAMPLE_LENGTH || pushed == RT_E_SAMPLE_TIME || pushed == RT_E_SAMPLE_UNPLACED) return pushed;
        if (FAILED(pushed)) return fail(pushed);
    } else if (pipeline.audio) {
        const HRESULT pushed = pipeline.audio->push(sample_time, data, objects);
        if (pushed == RT_E_SAMPLE_TIME) return pushed;
        if (FAILED(pushed)) return fail(pushed);
    } else {
        return RT_E_NO_SUCH_INPUT;
    }
    return deliver(objects);
}

void WritingSession::plan(DWORD input, std::span<const vc1::FirstPassPicture> pictures) {
    if (input < pipelines_.size() && pipelines_[input].video) pipelines_[input].video->plan(pictures);
}

HRESULT WritingSession::finish() {
    if (FAILED(failure_)) return failure_;
    std::vector<MediaObject> objects;
    // Pictures that B pictures held back first, then the audio's last blocks: each stream's
    // objects stay in its order, and the multiplexer interleaves them.
    for (Pipeline& pipeline : pipelines_) {
        if (pipeline.video)
            if (const HRESULT flushed = pipeline.video->flush(objects); FAILED(flushed)) return fail(flushed);
        if (pipeline.audio)
            if (const HRESULT flushed = pipeline.audio->flush(objects); FAILED(flushed)) return fail(flushed);
    }
    // The encoders' last objects may fall past the file's clock; the file ends without them.
    if (const HRESULT delivered = deliver(objects); FAILED(delivered) && delivered != RT_E_SAMPLE_UNPLACED)
        return delivered;
    // The file lasts until the last sound, not to the end of its padding.
    for (const Pipeline& pipeline : pipelines_) {
        if (!pipeline.audio) continue;
        if (const auto end = pipeline.audio->media_end())
            if (const asf::Status ended = muxer_.end_stream(pipeline.audio->stream_number(), *end);
                ended != asf::Status::ok)
                return fail(status_of(ended));
    }
    for (const Pipeline& pipeline : pipelines_) {
        if (!pipeline.video) continue;
        if (const asf::Status reported =
                muxer_.report_coding(pipeline.video->stream_number(), pipeline.video->coding_report());
            reported != asf::Status::ok)
            return fail(status_of(reported));
    }
    if (const asf::Status finished = muxer_.finish(); finished != asf::Status::ok) return fail(status_of(finished));
    return S_OK;
}

}  // namespace rt
