// Drives a writer through one file: streams, opening, the optional
// preprocessing pass, the interleaved samples and the finish.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_schedule.h"
#include "audio_source.h"
#include "error.h"
#include "frame_prefetch.h"
#include "progress_line.h"
#include "video_source.h"

namespace asfenc {

// What asfenc needs of CAsfWriter; tests put a recording writer in its place.
template <class W>
concept AsfWriterApi = requires(W writer, int32_t n, const char* path, const uint8_t* data) {
    { writer.Init() } -> std::convertible_to<int32_t>;
    { writer.AddVideo(n, n, n, n, n, n, n) } -> std::convertible_to<int32_t>;
    { writer.AddAudio(n, n, n) } -> std::convertible_to<int32_t>;
    { writer.OpenFile(path) } -> std::convertible_to<int32_t>;
    { writer.StartPrePass() } -> std::convertible_to<int32_t>;
    // No result is asked of this call or of Close, so a writer may declare both void, and the
    // driver cannot learn of a failure from either.
    writer.EndPrePass();
    { writer.WriteSample(n, data, n) } -> std::convertible_to<int32_t>;
    { writer.CloseFile() } -> std::convertible_to<int32_t>;
    writer.Close();
    { writer.GetFileSize() } -> std::convertible_to<uint64_t>;
};

// What AddAudio is asked for in the encoded stream. The raw samples handed to the writer stay 48
// kHz stereo whatever stands here.
struct AudioSettings {
    int32_t sample_rate = 48000;
    int32_t channels = 2;
    int32_t max_kbps = 128;
};

struct EncodeSettings {
    std::string output_path;
    int32_t kbps = 1000;
    int32_t quality = 0;
    int32_t passes = 1;
    std::optional<AudioSettings> audio{};  // needs an audio source
    // Applies to each pass on its own, so both passes see the same frames.
    std::optional<int64_t> max_frames{};
};

struct EncodeResult {
    int64_t frames = 0;
    uint64_t reported_size = 0;  // the writer's estimate at the end
};

// At most this much audio goes into one sample: 100 ms.
inline constexpr int64_t max_audio_block_frames = writer_audio_rate / 10;

// Encodes one file and is then spent: audio_written_ and the end of the audio are not reset. The
// writer, the sources, the settings and the progress line are held by reference or pointer and
// must outlive it.
template <AsfWriterApi Writer>
class EncodeDriver {
public:
    // Both buffers get their full size here and are reused for every sample: one I420 frame, and
    // 4800 x 2 = 9600 audio values. Without audio settings the source is dropped, so that no
    // sample goes to a stream that was never added.
    EncodeDriver(Writer& writer, VideoSource& video, AudioSource* audio, const EncodeSettings& settings,
                 ProgressLine& progress)
        : writer_(writer),
          video_(video),
          audio_(settings.audio ? audio : nullptr),
          settings_(settings),
          progress_(progress),
          frame_(i420_frame_bytes(video.size())),
          audio_block_(static_cast<size_t>(max_audio_block_frames * writer_audio_channels)) {}

    EncodeDriver(const EncodeDriver&) = delete;
    EncodeDriver& operator=(const EncodeDriver&) = delete;

    // A failure half-way still finishes what was written, so it stays readable.
    ~EncodeDriver() {
        // Only for a file that was opened and that run() has not begun to close; Close follows in
        // either case.
        if (writing_) writer_.CloseFile();
        writer_.Close();
    }

    EncodeResult run() {
        set_up();
        // The total only feeds the progress line. The loops end where the source does or at
        // max_frames, so an unknown count does no harm. A file of 300 frames with a limit of 100
        // shows 100; with a limit of 500 it shows 300.
        std::optional<int64_t> total = video_.frame_count();
        if (total && settings_.max_frames) total = std::min(*total, *settings_.max_frames);
        if (settings_.passes == 2) preprocess(total);
        int64_t frames = write_samples(total);
        // Thrown with writing_ still set, so the destructor closes the file that was opened.
        if (frames == 0) throw Error("the video input holds no frames; nothing to encode");
        // Cleared before the call, not after it: if CloseFile fails, the throw below reaches the
        // destructor, which would otherwise close the file a second time.
        writing_ = false;
        if (writer_.CloseFile() != 0) {
            throw Error("CloseFile failed: '" + settings_.output_path +
                        "' could not be completed and may be cut short; check the free space of "
                        "its folder and encode again");
        }
        return EncodeResult{frames, writer_.GetFileSize()};
    }

private:
    // The streams have to be added between Init and OpenFile. Video comes first and audio second,
    // which gives them the numbers 0 and 1 that the sample writes use.
    void set_up() {
        if (writer_.Init() != 0) {
            throw Error(
                "Init failed: the media runtime could not be started; check that "
                "libasfruntime.so is installed beside libasfwriter.so");
        }
        FrameSize size = video_.size();
        FrameRate rate = video_.rate();
        if (writer_.AddVideo(size.width, size.height, rate.rate, rate.scale, settings_.kbps, settings_.quality,
                             settings_.passes) != 0) {
            throw Error("AddVideo failed for " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                        " at " + std::to_string(rate.rate) + "/" + std::to_string(rate.scale) +
                        " fps: the runtime offers no video codec; "
                        "check the runtime installation");
        }
        if (settings_.audio) {
            const AudioSettings& audio = *settings_.audio;
            // AddAudio alone answers 1 for success.
            if (writer_.AddAudio(audio.sample_rate, audio.channels, audio.max_kbps) != 1) {
                throw Error("AddAudio found no audio format of " + std::to_string(audio.sample_rate) + " Hz, " +
                            std::to_string(audio.channels) + " channel(s), at most " + std::to_string(audio.max_kbps) +
                            " kbps; raise --audio-kbps, choose "
                            "another --audio-rate or --audio-channels, or use --no-audio");
            }
        }
        if (writer_.OpenFile(settings_.output_path.c_str()) != 0) {
            throw Error("OpenFile failed for '" + settings_.output_path +
                        "': check that the folder exists and is writable, and that the encoder "
                        "takes the stream settings (frame size, rate, --kbps)");
        }
        // Set only after OpenFile has succeeded, so a failure in any step above leaves the
        // destructor with Close alone.
        writing_ = true;
    }

    // Feeds the video once for analysis, without audio, then puts the source back to its start. It
    // has to follow OpenFile and come before the first sample of write_samples.
    void preprocess(std::optional<int64_t> total) {
        if (writer_.StartPrePass() != 0) {
            throw Error(
                "StartPrePass failed: the video encoder refused the preprocessing pass; "
                "use --passes 1");
        }
        progress_.start_pass("pass 1/2", total);
        int64_t frames = 0;
        while (next_frame(frames)) {
            write(0, frame_, "video frame " + std::to_string(frames + 1) + " of the first pass");
            ++frames;
            progress_.update(frames, [this] { return writer_.GetFileSize(); });
        }
        progress_.end_pass(frames, writer_.GetFileSize());
        writer_.EndPrePass();
        // The prefetch thread may still be reading a frame past the limit, so the rewind must go
        // through it. There is no prefetch only if next_frame never got as far as starting one,
        // and then the source can be rewound directly.
        if (prefetch_) {
            prefetch_->rewind();
        } else {
            video_.rewind();
        }
    }

    int64_t write_samples(std::optional<int64_t> total) {
        progress_.start_pass(settings_.passes == 2 ? "pass 2/2" : "", total);
        int64_t frames = 0;
        while (next_frame(frames)) {
            write(0, frame_, "video frame " + std::to_string(frames + 1));
            ++frames;
            // Counts from the start of the file rather than per frame, so rounding never adds up.
            // At 30000/1001 the first frame needs 1601.6 samples, rounded up to 1602, and two
            // frames need 3203.2, rounded up to 3204, so the second frame adds 1602.
            if (audio_) write_audio_through(audio_frames_through(frames, video_.rate()));
            progress_.update(frames, [this] { return writer_.GetFileSize(); });
        }
        progress_.end_pass(frames, writer_.GetFileSize());
        return frames;
    }

    bool next_frame(int64_t frames_so_far) {
        // Tested before the prefetch is asked, so no frame beyond the limit is waited for.
        if (settings_.max_frames && frames_so_far >= *settings_.max_frames) return false;
        // Started here, once the source's frame count has been asked.
        if (!prefetch_) prefetch_.emplace(video_, frame_.size());
        return prefetch_->next(frame_);
    }

    // Audio runs out on its own, or stops with the video.
    void write_audio_through(int64_t target) {
        while (audio_ && audio_written_ < target) {
            // Splits what is missing into blocks that fit audio_block_. At 4 frames per second a
            // frame needs 12000 samples, which go out as 4800, 4800 and 2400.
            size_t wanted = static_cast<size_t>(std::min(target - audio_written_, max_audio_block_frames));
            size_t got = audio_->read(std::span(audio_block_).first(wanted * writer_audio_channels));
            if (got > 0) {
                auto bytes = std::span(reinterpret_cast<const uint8_t*>(audio_block_.data()),
                                       got * writer_audio_channels * sizeof(int16_t));
                write(1, bytes, "the audio at sample " + std::to_string(audio_written_));
                // Advances by what was really read, and only after the writer has taken it.
                audio_written_ += static_cast<int64_t>(got);
            }
            // A short read means the end of the audio. Dropping the source ends this loop and
            // keeps later frames from asking again, while the video goes on.
            if (got < wanted) audio_ = nullptr;
        }
    }

    void write(int32_t stream, std::span<const uint8_t> data, const std::string& what) {
        // The cast to 32 bits relies on small samples: a full audio block is 4800 x 2 x 2 = 19200
        // bytes.
        if (writer_.WriteSample(stream, data.data(), static_cast<int32_t>(data.size())) != 0) {
            // Once the streams are set up, what refuses a sample is nearly always the output.
            throw Error("WriteSample refused " + what + " (" + std::to_string(data.size()) +
                        " bytes): the output could not take more; check the free space and the "
                        "file size limit where '" +
                        settings_.output_path +
                        "' is written, then "
                        "encode again");
        }
    }

    Writer& writer_;
    VideoSource& video_;
    AudioSource* audio_;
    const EncodeSettings& settings_;
    ProgressLine& progress_;
    std::vector<uint8_t> frame_;
    std::optional<FramePrefetch> prefetch_;  // reads the frame after frame_
    std::vector<int16_t> audio_block_;
    int64_t audio_written_ = 0;
    bool writing_ = false;
};

}  // namespace asfenc
