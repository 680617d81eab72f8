/*
 * Runs EncodeDriver against a fake writer and made-up sources, so the order of calls and the bytes
 * handed over can be checked without a real encoder. The fixture's run() joins a RecordingWriter,
 * the sources and the settings; the test then reads the writer's record. NumberedFrames marks
 * frames with their number and CountingAudio counts its samples up, so a lost, repeated or
 * reordered piece shows in the data. Refusals are set in the writer's results before a run, and
 * fails_with() returns the message they lead to.
 */
#include "encode_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace asfenc {
namespace {

// Keeps every call in order; any operation can be told to fail.
class RecordingWriter {
public:
    struct Sample {
        int32_t stream;
        std::vector<uint8_t> bytes;
        bool in_pre_pass;
    };

    int32_t Init() { return record("Init"); }
    int32_t AddVideo(int32_t width, int32_t height, int32_t rate, int32_t scale, int32_t kbps, int32_t quality,
                     int32_t passes) {
        video_args = {width, height, rate, scale, kbps, quality, passes};
        return record("AddVideo");
    }
    int32_t AddAudio(int32_t rate, int32_t channels, int32_t max_kbps) {
        audio_args = {rate, channels, max_kbps};
        // Success is 1 here, unlike the 0 of the other calls, and the tests look for audio samples
        // under stream 1.
        return record("AddAudio", 1);
    }
    int32_t OpenFile(const char* path) {
        opened_path = path;
        return record("OpenFile");
    }
    int32_t StartPrePass() {
        in_pre_pass = true;
        return record("StartPrePass");
    }
    int32_t EndPrePass() {
        in_pre_pass = false;
        return record("EndPrePass");
    }
    int32_t WriteSample(int32_t stream, const uint8_t* data, int32_t size) {
        // The bytes are copied, so the record does not depend on the caller's buffer; a refused
        // sample is stored too.
        samples.push_back({stream, std::vector<uint8_t>(data, data + size), in_pre_pass});
        // Folds a run of samples into one entry, so call lists stay short whatever the frame
        // count. Looking up results with [] adds a 0 when no override is set, which is the success
        // value.
        if (!calls.empty() && calls.back() == "WriteSample") return results["WriteSample"];
        return record("WriteSample");
    }
    int32_t CloseFile() { return record("CloseFile"); }
    void Close() { record("Close"); }
    // Left out of calls, so the expected lists need not place it.
    uint64_t GetFileSize() { return 4096; }

    std::map<std::string, int32_t> results;  // overrides of the success values
    std::vector<std::string> calls;          // runs of WriteSample count once
    std::vector<int32_t> video_args;
    std::vector<int32_t> audio_args;
    std::string opened_path;
    std::vector<Sample> samples;
    bool in_pre_pass = false;

private:
    // The call is noted before its result is looked up, so refused calls appear in the list as
    // well.
    int32_t record(const std::string& name, int32_t success = 0) {
        calls.push_back(name);
        auto found = results.find(name);
        return found == results.end() ? success : found->second;
    }
};

// A writer that no longer meets the concept fails to compile here, before any test uses it.
static_assert(AsfWriterApi<RecordingWriter>);

// Frames of 4x2 pixels whose bytes all hold the frame's number.
class NumberedFrames final : public VideoSource {
public:
    NumberedFrames(int64_t count, FrameRate rate) : count_(count), rate_(rate) {}
    FrameSize size() const override { return {4, 2}; }
    FrameRate rate() const override { return rate_; }
    std::optional<int64_t> frame_count() const override { return count_; }
    bool read_frame(std::span<uint8_t> frame) override {
        if (next_ == count_) return false;
        // The number wraps after 255, so frames stay distinct in inputs of up to 256.
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(next_++));
        return true;
    }
    // Lets a second pass read the same frames again.
    void rewind() override { next_ = 0; }

private:
    int64_t count_;
    FrameRate rate_;
    int64_t next_ = 0;
};

// A limited amount of audio whose samples count up.
class CountingAudio final : public AudioSource {
public:
    explicit CountingAudio(int64_t frames) : left_(frames) {}
    size_t read(std::span<int16_t> samples) override {
        // An audio frame is two samples, so the span holds half as many frames as samples. Near
        // the end fewer frames come back than were asked for, and after it 0.
        size_t frames = std::min<size_t>(samples.size() / 2, static_cast<size_t>(left_));
        for (size_t i = 0; i < 2 * frames; ++i)
            samples[i] = static_cast<int16_t>(next_++);
        left_ -= static_cast<int64_t>(frames);
        return frames;
    }

private:
    int64_t left_;
    int next_ = 0;
};

class EncodeDriverTest : public ::testing::Test {
protected:
    EncodeResult run(VideoSource& video, AudioSource* audio) {
        ProgressLine progress(progress_out_, false);
        EncodeDriver<RecordingWriter> driver(writer_, video, audio, settings_, progress);
        return driver.run();
    }
    // Returns the text of the Error a run throws. Other exceptions pass through and fail the test;
    // a run without an error gives a text that no expected message matches.
    std::string fails_with(VideoSource& video, AudioSource* audio) {
        try {
            run(video, audio);
        } catch (const Error& error) {
            return error.what();
        }
        return "(no error)";
    }
    // Bytes of audio handed over before the video sample at index.
    size_t audio_bytes_before(size_t index) const {
        size_t bytes = 0;
        for (size_t i = 0; i < index; ++i) {
            if (writer_.samples[i].stream == 1) bytes += writer_.samples[i].bytes.size();
        }
        return bytes;
    }

    RecordingWriter writer_;
    EncodeSettings settings_{.output_path = "out.wmv", .audio = AudioSettings{}};
    std::ostringstream progress_out_;
};

TEST_F(EncodeDriverTest, OnePassCallsTheWriterInOrderWithTheSettings) {
    NumberedFrames video(30, {30000, 1001});
    // Far more than the 48048 audio frames that 30 video frames need, so the source does not run
    // out.
    CountingAudio audio(1'000'000);
    settings_.kbps = 800;
    settings_.quality = 0;
    settings_.audio = AudioSettings{44100, 1, 64};
    EncodeResult result = run(video, &audio);

    // The single WriteSample entry stands for all frames and audio blocks.
    EXPECT_EQ(writer_.calls, (std::vector<std::string>{"Init", "AddVideo", "AddAudio", "OpenFile", "WriteSample",
                                                       "CloseFile", "Close"}));
    EXPECT_EQ(writer_.video_args, (std::vector<int32_t>{4, 2, 30000, 1001, 800, 0, 1}));
    EXPECT_EQ(writer_.audio_args, (std::vector<int32_t>{44100, 1, 64}));
    EXPECT_EQ(writer_.opened_path, "out.wmv");
    EXPECT_EQ(result.frames, 30);
    EXPECT_EQ(result.reported_size, 4096u);
}

TEST_F(EncodeDriverTest, AudioFollowsEachFrameUpToItsEndAndStopsWithTheVideo) {
    NumberedFrames video(30, {30000, 1001});
    CountingAudio audio(1'000'000);
    run(video, &audio);

    int64_t frames = 0;
    for (size_t i = 0; i < writer_.samples.size(); ++i) {
        const auto& sample = writer_.samples[i];
        if (sample.stream != 0) {
            EXPECT_LE(sample.bytes.size(), size_t{4 * max_audio_block_frames});
            continue;
        }
        ASSERT_EQ(sample.bytes.size(), i420_frame_bytes({4, 2}));
        EXPECT_EQ(sample.bytes[0], frames) << "frames out of order";
        // Before frame n goes the audio of frames 0..n-1, no more.
        EXPECT_EQ(audio_bytes_before(i), size_t{4} * static_cast<size_t>(audio_frames_through(frames, video.rate())));
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    // 30 frames at 30000/1001 last 1.001 s, which is 48048 audio frames of 4 bytes, two 16-bit
    // samples each.
    EXPECT_EQ(audio_bytes_before(writer_.samples.size()), 4u * 48048);
    // The audio of the last frame follows that frame.
    EXPECT_EQ(writer_.samples.back().stream, 1);
}

TEST_F(EncodeDriverTest, ShortAudioEndsEarlyWithoutHarm) {
    NumberedFrames video(25, {25, 1});
    CountingAudio audio(5000);  // 2.6 frames' worth
    EXPECT_EQ(run(video, &audio).frames, 25);
    EXPECT_EQ(audio_bytes_before(writer_.samples.size()), 4u * 5000);
    // The samples come in order, with nothing lost at the joins.
    int16_t expected = 0;
    for (const auto& sample : writer_.samples) {
        if (sample.stream != 1) continue;
        for (size_t i = 0; i < sample.bytes.size(); i += 2) {
            // Puts the low byte first. 5000 frames are 10'000 samples, so expected stays below the
            // int16_t limit.
            int16_t value = static_cast<int16_t>(sample.bytes[i] | sample.bytes[i + 1] << 8);
            ASSERT_EQ(value, expected++);
        }
    }
}

TEST_F(EncodeDriverTest, TwoPassesSendTheVideoTwiceAndTheAudioOnlyInTheSecond) {
    NumberedFrames video(12, {25, 1});
    CountingAudio audio(1'000'000);
    settings_.passes = 2;
    settings_.quality = 80;
    run(video, &audio);

    // EndPrePass separates the two runs of WriteSample, so both show.
    EXPECT_EQ(writer_.calls,
              (std::vector<std::string>{"Init", "AddVideo", "AddAudio", "OpenFile", "StartPrePass", "WriteSample",
                                        "EndPrePass", "WriteSample", "CloseFile", "Close"}));
    EXPECT_EQ(writer_.video_args[5], 80);
    EXPECT_EQ(writer_.video_args[6], 2);
    std::vector<int> first_pass;
    std::vector<int> second_pass;
    for (const auto& sample : writer_.samples) {
        if (sample.in_pre_pass) {
            ASSERT_EQ(sample.stream, 0) << "audio during the preprocessing pass";
            first_pass.push_back(sample.bytes[0]);
        } else if (sample.stream == 0) {
            second_pass.push_back(sample.bytes[0]);
        }
    }
    EXPECT_EQ(first_pass, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Equal only if the source was rewound between the passes.
    EXPECT_EQ(second_pass, first_pass);
}

TEST_F(EncodeDriverTest, FrameLimitAppliesToBothPasses) {
    NumberedFrames video(100, {25, 1});
    settings_.passes = 2;
    settings_.max_frames = 7;
    settings_.audio.reset();
    EXPECT_EQ(run(video, nullptr).frames, 7);
    // 7 frames in each of the 2 passes, with no audio among them.
    EXPECT_EQ(writer_.samples.size(), 14u);
    EXPECT_EQ(writer_.calls[2], "OpenFile") << "AddAudio without an audio stream";
}

TEST_F(EncodeDriverTest, EveryRefusalStopsWithAMessageAndReleasesTheWriter) {
    struct Case {
        std::string failing;
        int32_t result;
        std::string message;
        bool file_closed;  // CloseFile runs once the file is open
    };
    // Failures before the file is open must skip CloseFile; from StartPrePass on it must run
    // exactly once, even if it is the call that fails.
    const Case cases[] = {
        {"Init", -1, "Init failed", false},
        {"AddVideo", -1, "AddVideo failed for 4x2 at 25/1", false},
        {"AddAudio", -1, "AddAudio found no audio format of 48000 Hz, 2 channel(s), at most 128 kbps", false},
        {"AddAudio", 0, "AddAudio found no audio format", false},  // only 1 means success
        {"OpenFile", -1, "OpenFile failed for 'out.wmv': check that the folder exists and is writable", false},
        {"StartPrePass", -1, "StartPrePass failed", true},
        {"WriteSample", -1, "WriteSample refused video frame 1 of the first pass", true},
        {"CloseFile", -1, "CloseFile failed: 'out.wmv' could not be completed", true},
    };
    for (const auto& c : cases) {
        // A fresh writer drops the calls and overrides of the previous case.
        writer_ = RecordingWriter{};
        writer_.results[c.failing] = c.result;
        // Two passes are needed to reach StartPrePass, and they put the first refused frame in the
        // first pass.
        settings_.passes = 2;
        NumberedFrames video(3, {25, 1});
        CountingAudio audio(100);
        std::string message = fails_with(video, &audio);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.failing << ": " << message;
        ASSERT_FALSE(writer_.calls.empty());
        // Close has to come last in each case, even after Init itself was refused.
        EXPECT_EQ(writer_.calls.back(), "Close") << c.failing;
        auto closes = std::count(writer_.calls.begin(), writer_.calls.end(), "CloseFile");
        EXPECT_EQ(closes, c.file_closed ? 1 : 0) << c.failing;
    }
}

TEST_F(EncodeDriverTest, AnEmptyInputIsAnErrorAndTheFileIsStillFinished) {
    NumberedFrames video(0, {25, 1});
    EXPECT_NE(fails_with(video, nullptr).find("holds no frames"), std::string::npos);
    // The file is already open when the lack of frames is noticed, so CloseFile has to run before
    // Close despite the error.
    EXPECT_EQ(writer_.calls.end()[-2], "CloseFile");
    EXPECT_EQ(writer_.calls.back(), "Close");
}

}  // namespace
}  // namespace asfenc
