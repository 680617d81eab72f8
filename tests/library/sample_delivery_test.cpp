// WriteSample, CloseFile and GetFileSize: the sample's road, the two clocks,
// refusals, the end of writing and the size estimate.

#include "writer_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr DWORD audio_input = 0;  // as the standard script's writer numbers them
constexpr DWORD video_input = 1;

TEST_F(WriterTest, AFrameIsCopiedStampedAndHandedToTheWriter) {
    open();
    std::vector<std::uint8_t> frame(24);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The values run from 1 to 162 without repeats or zeros, so a shifted, shortened or
        // unfilled copy would not compare equal.
        frame[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    ASSERT_EQ(writer.WriteSample(0, frame.data(), 24), 0);
    // The order matters: the buffer is filled and its length set before the writer sees the
    // sample. The release comes last and gives up the library's own reference, whatever the writer
    // keeps.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "writer#1.AllocateSample(24) -> sample#1",
                           "sample#1.GetBuffer()",
                           "sample#1.SetLength(24)",
                           "writer#1.WriteSample(1, 0, 0, sample#1)",
                           "sample#1.Release()",
                       }));
    ASSERT_EQ(runtime.samples.size(), 1u);
    EXPECT_EQ(runtime.samples[0].bytes, frame);
    EXPECT_EQ(fields().video_time, 400'000u);
}

// A frame lasts 10,000,000 * scale / rate units of 100 ns; after is where the clock stands once
// the three frames are written.
struct VideoClock {
    std::int32_t rate;
    std::int32_t scale;
    std::int32_t frame_size;
    std::vector<std::uint64_t> times;  // of three frames
    std::uint64_t after;
};
// The text also serves as the test's name, so it holds letters and digits alone. The EmptyFrames
// suffix keeps the two rows of 25/1 apart.
void PrintTo(const VideoClock& row, std::ostream* out) {
    *out << "Rate" << row.rate << "Scale" << row.scale << (row.frame_size == 0 ? "EmptyFrames" : "");
}

class VideoClockTest : public WriterTest, public ::testing::WithParamInterface<VideoClock> {};

// The duration is truncated once and then added per frame, so the error grows with the count. At
// 30000/1001 a frame is 333,666.67 units, cut to 333,666; three make 1,000,998 where the exact sum
// is 1,001,000.
TEST_P(VideoClockTest, EachFrameAddsTheTruncatedDuration) {
    const VideoClock& row = GetParam();
    open(row.rate, row.scale);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(write(0, row.frame_size), 0);
    }
    EXPECT_EQ(times_received_by("writer", video_input), row.times);
    EXPECT_EQ(fields().video_time, row.after);
    // The frames must leave the other clock untouched.
    EXPECT_EQ(fields().audio_time, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, VideoClockTest,
                         ::testing::Values(VideoClock{25, 1, 16, {0, 400'000, 800'000}, 1'200'000},
                                           VideoClock{30000, 1001, 16, {0, 333'666, 667'332}, 1'000'998},
                                           VideoClock{30, 1, 16, {0, 333'333, 666'666}, 999'999},
                                           // An empty frame still takes its place in time.
                                           VideoClock{25, 1, 0, {0, 400'000, 800'000}, 1'200'000}),
                         [](const auto& row) { return ::testing::PrintToString(row.param); });

// The blocks are written in order; times holds the stamp of each and after the clock once the last
// is written.
struct AudioClock {
    const char* name;
    std::vector<std::int32_t> blocks;
    std::vector<std::uint64_t> times;
    std::uint64_t after;
};
void PrintTo(const AudioClock& row, std::ostream* out) { *out << row.name; }

class AudioClockTest : public WriterTest, public ::testing::WithParamInterface<AudioClock> {};

// A block adds size * 10,000,000 / 192,000 units, truncated per block. Being stamped before the
// clock moves, the first block is always at 0.
TEST_P(AudioClockTest, CountsBytesAt192000ASecond) {
    const AudioClock& row = GetParam();
    open();
    for (const std::int32_t size : row.blocks) {
        ASSERT_EQ(write(1, size), 0);
    }
    EXPECT_EQ(times_received_by("writer", audio_input), row.times);
    EXPECT_EQ(fields().audio_time, row.after);
    EXPECT_EQ(fields().video_time, 0u);
}

// Splitting matters: 4 bytes are 208.33 units, cut to 208, so three blocks make 624, while the
// same 12 bytes in one block make 625.
INSTANTIATE_TEST_SUITE_P(Blocks, AudioClockTest,
                         ::testing::Values(AudioClock{"TwentyMilliseconds", {3840, 3840}, {0, 200'000}, 400'000},
                                           AudioClock{"OneSecond", {192'000}, {0}, 10'000'000},
                                           AudioClock{"EachBlockTruncates", {4, 4, 4}, {0, 208, 416}, 624},
                                           AudioClock{"OneBlockTruncatesOnce", {12}, {0}, 625},
                                           AudioClock{"EmptyBlock", {0}, {0}, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// Interleaved writes show that each sample takes its time from its own stream: the second audio
// block is at 200,000 although a frame of 400,000 came before it.
TEST_F(WriterTest, TheTwoClocksRunApart) {
    open();
    ASSERT_EQ(write(1, 3840), 0);
    ASSERT_EQ(write(0, 16), 0);
    ASSERT_EQ(write(1, 3840), 0);
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_EQ(times_received_by("writer", audio_input), (std::vector<std::uint64_t>{0, 200'000}));
    EXPECT_EQ(times_received_by("writer", video_input), (std::vector<std::uint64_t>{0, 400'000}));
}

// A sample turned down before the runtime is called. audio_stream_described set to false takes the
// audio input away from the scripted writer.
struct RefusedSample {
    const char* name;
    std::int32_t stream;
    bool audio_stream_described;
    std::int32_t size;
    bool null_data;
};
void PrintTo(const RefusedSample& row, std::ostream* out) { *out << row.name; }

class RefusedSampleTest : public WriterTest, public ::testing::WithParamInterface<RefusedSample> {};

TEST_P(RefusedSampleTest, DoesNothing) {
    const RefusedSample& row = GetParam();
    if (!row.audio_stream_described) {
        // Done before open(), which binds the inputs; it relies on "Audio" being the first input
        // in the standard script.
        runtime.script.inputs.erase(runtime.script.inputs.begin());  // the writer has no "Audio" input
    }
    open();
    // One write per stream moves the clocks off zero where the input exists, so that the
    // comparison of fields below would notice a reset as well as an advance.
    ASSERT_EQ(write(0, 16), 0);
    ASSERT_EQ(write(1, 16), row.audio_stream_described ? 0 : -1);
    runtime.log.clear();
    const WriterFields before = fields();
    // Longer than the largest size in the rows, so a sample accepted by mistake would still be
    // read within bounds.
    const std::vector<std::uint8_t> bytes(64, 1);
    EXPECT_EQ(writer.WriteSample(row.stream, row.null_data ? nullptr : bytes.data(), row.size), -1);
    EXPECT_THAT(calls(), IsEmpty());
    // A refused sample takes no time, unlike a lost one, whose time passes in LostSampleTest.
    EXPECT_EQ(fields(), before);
}

INSTANTIATE_TEST_SUITE_P(Samples, RefusedSampleTest,
                         ::testing::Values(RefusedSample{"SelectorTwo", 2, true, 16, false},
                                           RefusedSample{"SelectorMinusOne", -1, true, 16, false},
                                           RefusedSample{"AudioWithoutAudioInput", 1, false, 16, false},
                                           RefusedSample{"NegativeVideoSize", 0, true, -1, false},
                                           RefusedSample{"NegativeAudioSize", 1, true, -4, false},
                                           RefusedSample{"NullVideoData", 0, true, 16, true},
                                           RefusedSample{"NullAudioData", 1, true, 4, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Null is refused when there are bytes to copy, not by itself. Both calls allocate a sample; the
// video clock moves by a whole frame because its step does not depend on the size.
TEST_F(WriterTest, NullDataOfNoBytesIsAnEmptySample) {
    open();
    EXPECT_EQ(writer.WriteSample(1, nullptr, 0), 0);
    EXPECT_EQ(writer.WriteSample(0, nullptr, 0), 0);
    EXPECT_EQ(runtime.samples.size(), 2u);
    EXPECT_EQ(fields().video_time, 400'000u);
}

// The sample is lost but its time passes, so that a host that goes on stays in step.
struct LostSample {
    // The lambdas in the rows capture nothing, so they convert to this plain function pointer.
    const char* name;
    void (*arrange)(scripted::Script&);
    std::vector<std::string> calls;
};
void PrintTo(const LostSample& row, std::ostream* out) { *out << row.name; }

class LostSampleTest : public WriterTest, public ::testing::WithParamInterface<LostSample> {};

// The arrangement follows open(), so the failure meets the sample and not the opening. The write
// fails at time 0, and after the script is restored the next frame is stamped 400,000.
TEST_P(LostSampleTest, ReturnsMinusOneAndTheClockGoesOn) {
    open();
    GetParam().arrange(runtime.script);
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_EQ(calls(), GetParam().calls);
    EXPECT_EQ(fields().video_time, 400'000u);
    // Replaces the whole script, which removes both scripted failures and withheld objects.
    runtime.script = support::standard_script();
    runtime.log.clear();
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_EQ(times_received_by("writer", video_input).back(), 400'000u);
}

// The expected calls show how far each failure gets. Without a sample there is nothing to release;
// without a buffer the sample is released with no length set and never reaches the writer. A
// success code with no object or a null buffer counts as a failure too.
INSTANTIATE_TEST_SUITE_P(
    Refusals, LostSampleTest,
    ::testing::Values(
        LostSample{"NoSample",
                   [](scripted::Script& s) { s.fail("writer.AllocateSample", E_OUTOFMEMORY); },
                   {"writer#1.AllocateSample(16)"}},
        LostSample{"SampleWithoutObject",
                   [](scripted::Script& s) { s.yield_nothing.insert("writer.AllocateSample"); },
                   {"writer#1.AllocateSample(16)"}},
        LostSample{"NoBuffer",
                   [](scripted::Script& s) { s.fail("sample.GetBuffer"); },
                   {"writer#1.AllocateSample(16) -> sample#1", "sample#1.GetBuffer()", "sample#1.Release()"}},
        LostSample{"NullBuffer",
                   [](scripted::Script& s) { s.yield_nothing.insert("sample.GetBuffer"); },
                   {"writer#1.AllocateSample(16) -> sample#1", "sample#1.GetBuffer()", "sample#1.Release()"}},
        LostSample{"WriterRefusesTheSample",
                   [](scripted::Script& s) { s.fail("writer.WriteSample"); },
                   {"writer#1.AllocateSample(16) -> sample#1", "sample#1.GetBuffer()", "sample#1.SetLength(16)",
                    "writer#1.WriteSample(1, 0, 0, sample#1)", "sample#1.Release()"}}),
    [](const auto& row) { return std::string(row.param.name); });

// A failed SetLength is passed over: the write still returns 0 and the clock moves by the block's
// 200,000 units.
TEST_F(WriterTest, ARefusedLengthIsNotReported) {
    open();
    runtime.script.fail("sample.SetLength");
    EXPECT_EQ(write(1, 3840), 0);
    EXPECT_EQ(fields().audio_time, 200'000u);
}

// CloseFile leaves the writer and the input numbers in place, so a later write still passes the
// library's own checks and its result is the runtime's.
TEST_F(WriterTest, CloseFileEndsWritingAndKeepsTheInputsBound) {
    open();
    ASSERT_EQ(writer.CloseFile(), 0);
    EXPECT_THAT(calls(), ElementsAre("writer#1.EndWriting()"));
    const WriterFields after = fields();
    EXPECT_EQ(after.video_input, 1);
    EXPECT_EQ(runtime.label_of(after.writer), "writer#1");
    // A late sample still goes to the writer, which answers for it.
    EXPECT_EQ(write(0, 16), 0);
    runtime.script.fail("writer.WriteSample");
    EXPECT_EQ(write(0, 16), -1);
}

TEST_F(WriterTest, CloseFileReportsAFileThatCouldNotBeCompleted) {
    open();
    runtime.script.fail("writer.EndWriting");
    EXPECT_EQ(writer.CloseFile(), -1);
}

// The sink's raw byte count and the estimate expected from it.
struct SizeEstimate {
    QWORD bytes;
    std::uint64_t reported;
};
void PrintTo(const SizeEstimate& row, std::ostream* out) { *out << row.bytes << "Bytes"; }

class FileSizeTest : public WriterTest, public ::testing::WithParamInterface<SizeEstimate> {};

TEST_P(FileSizeTest, AddsOnePercent) {
    open();
    runtime.script.file_size = GetParam().bytes;
    EXPECT_EQ(writer.GetFileSize(), GetParam().reported);
    EXPECT_THAT(calls(), ElementsAre("sink#1.GetFileSize()"));
}

// The last row is below the 64-bit maximum itself, but 1 percent more is about 18.48e18, above the
// maximum of about 18.45e18, so the result stops there and does not wrap.
INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeTest,
                         ::testing::Values(SizeEstimate{0, 0}, SizeEstimate{99, 99}, SizeEstimate{100, 101},
                                           SizeEstimate{12'345, 12'468}, SizeEstimate{1'000'000, 1'010'000},
                                           // Beyond what the result can hold, the largest count is reported.
                                           SizeEstimate{UINT64_MAX, UINT64_MAX},
                                           SizeEstimate{18'300'000'000'000'000'000u, UINT64_MAX}),
                         [](const auto& row) { return ::testing::PrintToString(row.param); });

TEST_F(WriterTest, FileSizeBelow2To46IsTheExactOnePercentRoundedDown) {
    open();
    for (const QWORD bytes : {QWORD{1} << 46, (QWORD{1} << 46) - 1, QWORD{123'456'789'012}, QWORD{70'368'744'177'599},
                              QWORD{999'999'999'999}, QWORD{4'294'967'297}}) {
        // One is taken off each value, so the first entry tests the largest size below 2 to the
        // 46th.
        runtime.script.file_size = bytes - 1;
        // The product stays near 7.1e15 at most, far within 64 bits, so plain integer arithmetic
        // gives the exact value to compare with.
        EXPECT_EQ(writer.GetFileSize(), (bytes - 1) * 101 / 100) << bytes - 1;
    }
}

TEST_F(WriterTest, FileSizeIsZeroWhenTheSinkCannotTell) {
    open();
    // A size other than zero is scripted so that the 0 below can come from the failure alone.
    runtime.script.file_size = 5000;
    runtime.script.fail("sink.GetFileSize");
    EXPECT_EQ(writer.GetFileSize(), 0u);
}

}  // namespace
