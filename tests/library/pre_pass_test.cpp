// StartPrePass and EndPrePass: the preprocessing pass and the routing of the
// frames while it is open.
#include "writer_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The runtime's input numbers run opposite to the selectors given to write(): selector 0 is video
// and goes to input 1, selector 1 is audio and goes to input 0.
constexpr DWORD audio_input = 0;
constexpr DWORD video_input = 1;

class PrePassTest : public WriterTest {
protected:
    // The tests' expected logs start with their own first call, so they rely on open() leaving the
    // log empty.
    void SetUp() override { open(); }
};

// Follows a whole two-pass encoding: three frames go to the preprocessor, the pass is ended, and
// the same three go to the writer with the same times.
TEST_F(PrePassTest, FramesOfThePassGoToThePreprocessorAndTheRealPassStartsAtZero) {
    ASSERT_EQ(writer.StartPrePass(), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "writer#1.QueryInterface(IWMWriterPreprocess) -> preprocess#1",
                           "preprocess#1.SetNumPreprocessingPasses(1, 0, 1)",
                           "preprocess#1.BeginPreprocessingPass(1, 0)",
                       }));
    EXPECT_EQ(fields().pre_pass, 1);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(write(0, 16), 0);
    }
    // At the 25 frames a second of open(), a frame lasts 10,000,000 / 25 = 400,000 units of 100
    // ns. The second argument is that running time.
    EXPECT_EQ(calls_of("PreprocessSample"), (std::vector<std::string>{
                                                "preprocess#1.PreprocessSample(1, 0, 0, sample#1)",
                                                "preprocess#1.PreprocessSample(1, 400000, 0, sample#2)",
                                                "preprocess#1.PreprocessSample(1, 800000, 0, sample#3)",
                                            }));
    EXPECT_THAT(calls_of("WriteSample"), IsEmpty());

    runtime.log.clear();
    ASSERT_EQ(writer.EndPrePass(), 0);
    EXPECT_THAT(calls(), ElementsAre("preprocess#1.EndPreprocessingPass(1, 0)", "preprocess#1.Release()"));
    EXPECT_EQ(fields().preprocess, nullptr);
    EXPECT_EQ(fields().pre_pass, 0);
    // The real pass sends the same frames again, so the clock must return to zero or they would be
    // stamped from 1,200,000 on.
    EXPECT_EQ(fields().video_time, 0u);

    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(write(0, 16), 0);
    }
    EXPECT_EQ(times_received_by("writer", video_input), (std::vector<std::uint64_t>{0, 400'000, 800'000}));
    EXPECT_EQ(runtime.log.count_of("PreprocessSample"), 0u);
}

// 3840 bytes at 192,000 a second last 20 ms, or 200,000 units. EndPrePass resets the video clock
// alone, so the audio block of the second pass is stamped 200,000 while the video frame is stamped
// 0 again.
TEST_F(PrePassTest, AudioIsWrittenInBothPassesOnOneClock) {
    ASSERT_EQ(writer.StartPrePass(), 0);
    ASSERT_EQ(write(1, 3840), 0);
    ASSERT_EQ(write(0, 16), 0);
    // The one WriteSample so far is the audio block on input 0, although a pass is open: routing
    // to the preprocessor concerns video alone.
    EXPECT_THAT(calls_of("WriteSample"), ElementsAre("writer#1.WriteSample(0, 0, 0, sample#1)"));
    ASSERT_EQ(writer.EndPrePass(), 0);
    ASSERT_EQ(write(1, 3840), 0);
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_EQ(times_received_by("writer", audio_input), (std::vector<std::uint64_t>{0, 200'000}));
    EXPECT_EQ(times_received_by("preprocess", video_input), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(times_received_by("writer", video_input), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(fields().audio_time, 400'000u);
}

// Five frames bring the video clock to 2,000,000 before the first call. The second round shows
// that repeating EndPrePass changes nothing further and leaves the audio clock at 200,000.
TEST_F(PrePassTest, EndPrePassWithoutAPassCallsNothingAndRestartsTheVideoClock) {
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(write(0, 16), 0);
    }
    ASSERT_EQ(write(1, 3840), 0);
    runtime.log.clear();
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(writer.EndPrePass(), 0);
        EXPECT_THAT(calls(), IsEmpty());
        EXPECT_EQ(fields().pre_pass, 0);
        EXPECT_EQ(fields().video_time, 0u);
        EXPECT_EQ(fields().audio_time, 200'000u);
    }
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_EQ(times_received_by("writer", video_input).back(), 0u);
}

// StartPrePass does not touch the video clock. After two frames it stands at 800,000, and the
// first frame of the pass carries that time.
TEST_F(PrePassTest, APassOpenedLateStartsAtTheCurrentVideoTime) {
    ASSERT_EQ(write(0, 16), 0);
    ASSERT_EQ(write(0, 16), 0);
    ASSERT_EQ(writer.StartPrePass(), 0);
    EXPECT_EQ(fields().video_time, 800'000u);
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_EQ(times_received_by("preprocess", video_input), (std::vector<std::uint64_t>{800'000}));
}

// The view is stored before the pass count is set, and the flag is raised after the count is
// accepted. A refusal between the two leaves a held view with no open pass.
TEST_F(PrePassTest, ARefusedPassCountKeepsTheViewAndFramesGoToTheWriter) {
    runtime.script.fail("preprocess.SetNumPreprocessingPasses");
    EXPECT_EQ(writer.StartPrePass(), -1);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "writer#1.QueryInterface(IWMWriterPreprocess) -> preprocess#1",
                           "preprocess#1.SetNumPreprocessingPasses(1, 0, 1)",
                       }));
    EXPECT_EQ(fields().pre_pass, 0);
    EXPECT_EQ(runtime.label_of(fields().preprocess), "preprocess#1");
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_THAT(calls_of("WriteSample"), ElementsAre("writer#1.WriteSample(1, 0, 0, sample#1)"));

    runtime.log.clear();
    ASSERT_EQ(writer.EndPrePass(), 0);
    // EndPrePass goes by the held view, not by the flag: it ends and releases the preprocessor
    // even though no pass was begun.
    EXPECT_THAT(calls(), ElementsAre("preprocess#1.EndPreprocessingPass(1, 0)", "preprocess#1.Release()"));
    EXPECT_EQ(fields().preprocess, nullptr);
}

class SecondStartTest : public PrePassTest, public ::testing::WithParamInterface<HRESULT> {};

TEST_P(SecondStartTest, AsksAgainAndGivesUpTheHeldView) {
    // The answers are used up in order: the first StartPrePass meets E_FAIL and leaves
    // preprocess#1 held, the second meets the parameter.
    runtime.script.answer("preprocess.SetNumPreprocessingPasses", {E_FAIL, GetParam()});
    ASSERT_EQ(writer.StartPrePass(), -1);
    runtime.log.clear();
    const std::int32_t result = writer.StartPrePass();
    EXPECT_EQ(result, SUCCEEDED(GetParam()) ? 0 : -1);
    // The new view is obtained before the old one is released, and the release comes before the
    // new view is configured. Both happen whether or not the count is then accepted.
    std::vector<std::string> expected = {
        "writer#1.QueryInterface(IWMWriterPreprocess) -> preprocess#2",
        "preprocess#1.Release()",
        "preprocess#2.SetNumPreprocessingPasses(1, 0, 1)",
    };
    if (result == 0) {
        expected.push_back("preprocess#2.BeginPreprocessingPass(1, 0)");
    }
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(fields().pre_pass, result == 0 ? 1 : 0);
    EXPECT_EQ(runtime.label_of(fields().preprocess), "preprocess#2");
}

INSTANTIATE_TEST_SUITE_P(Answers, SecondStartTest, ::testing::Values(S_OK, E_FAIL),
                         [](const auto& row) { return std::string(SUCCEEDED(row.param) ? "Accepted" : "Refused"); });

// A refused count does not clear a flag that is already set. The old view has been replaced by
// then, so later frames go to preprocess#2, on which no pass was begun.
TEST_F(PrePassTest, AStartDuringAnOpenPassKeepsItOpenWhateverTheAnswer) {
    ASSERT_EQ(writer.StartPrePass(), 0);
    runtime.script.fail("preprocess.SetNumPreprocessingPasses");
    EXPECT_EQ(writer.StartPrePass(), -1);
    EXPECT_EQ(fields().pre_pass, 1);
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_THAT(calls_of("PreprocessSample"), ElementsAre("preprocess#2.PreprocessSample(1, 0, 0, sample#1)"));
}

TEST_F(PrePassTest, NoViewMeansNoPass) {
    runtime.script.fail("writer.QueryInterface(IWMWriterPreprocess)", E_NOINTERFACE);
    EXPECT_EQ(writer.StartPrePass(), -1);
    EXPECT_EQ(fields().pre_pass, 0);
    EXPECT_EQ(fields().preprocess, nullptr);
    // The text has no arrow part because the failed query gave out no object.
    EXPECT_THAT(calls(), ElementsAre("writer#1.QueryInterface(IWMWriterPreprocess)"));
}

// A runtime call whose failure StartPrePass or EndPrePass does not pass on; key is its name in the
// script.
struct UnexaminedPassStatus {
    const char* name;
    const char* key;
};
void PrintTo(const UnexaminedPassStatus& row, std::ostream* out) { *out << row.name; }

class UnexaminedPassStatusTest : public PrePassTest, public ::testing::WithParamInterface<UnexaminedPassStatus> {};

TEST_P(UnexaminedPassStatusTest, ThePassGoesOn) {
    // Scripted before StartPrePass so that one body serves both rows: the Begin key takes effect
    // at the start, the End key at the finish.
    runtime.script.fail(GetParam().key);
    ASSERT_EQ(writer.StartPrePass(), 0);
    EXPECT_EQ(fields().pre_pass, 1);
    ASSERT_EQ(write(0, 16), 0);
    EXPECT_EQ(runtime.log.count_of("PreprocessSample"), 1u);
    ASSERT_EQ(writer.EndPrePass(), 0);
    EXPECT_EQ(fields().pre_pass, 0);
    EXPECT_EQ(fields().preprocess, nullptr);
    EXPECT_EQ(fields().video_time, 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, UnexaminedPassStatusTest,
                         ::testing::Values(UnexaminedPassStatus{"Begin", "preprocess.BeginPreprocessingPass"},
                                           UnexaminedPassStatus{"End", "preprocess.EndPreprocessingPass"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The clock moves on even when the preprocessor refuses the frame, so the next one is stamped
// 400,000 and not 0.
TEST_F(PrePassTest, ARefusedFrameIsLostButItsTimePasses) {
    ASSERT_EQ(writer.StartPrePass(), 0);
    runtime.script.answer("preprocess.PreprocessSample", {E_FAIL});
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_EQ(write(0, 16), 0);
    EXPECT_EQ(times_received_by("preprocess", video_input), (std::vector<std::uint64_t>{0, 400'000}));
}

TEST_F(WriterTest, WithoutAVideoInputThePassCountGoesOutAsAllOnes) {
    describe_video();
    // Must come before OpenFile, which binds the inputs, and relies on "Video" being the last
    // input in the standard script.
    runtime.script.inputs.pop_back();  // the writer offers no "Video" input
    ASSERT_EQ(writer.AddAudio(48000, 2, 128), 1);
    ASSERT_EQ(writer.OpenFile("out.wmv"), 0);
    ASSERT_EQ(fields().video_input, -1);
    runtime.log.clear();
    EXPECT_EQ(writer.StartPrePass(), 0);
    // The unbound input number -1 is passed on as an unsigned DWORD, which gives 4,294,967,295.
    EXPECT_THAT(calls_of("SetNumPreprocessingPasses"),
                ElementsAre("preprocess#1.SetNumPreprocessingPasses(4294967295, 0, 1)"));
    runtime.log.clear();
    // The pass is open, yet the frame is refused for want of a bound input and no sample is
    // allocated.
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_THAT(calls(), IsEmpty());
    // The runtime's answer decides the result.
    ASSERT_EQ(writer.EndPrePass(), 0);
    runtime.script.fail("preprocess.SetNumPreprocessingPasses");
    EXPECT_EQ(writer.StartPrePass(), -1);
}

// Inputs are bound by OpenFile, so the number is still -1 here. The pass opens all the same, but
// frames cannot enter it.
TEST_F(WriterTest, APassBeforeOpenFileHasNoVideoInput) {
    describe_video();
    EXPECT_EQ(writer.StartPrePass(), 0);
    EXPECT_THAT(calls_of("BeginPreprocessingPass"), ElementsAre("preprocess#1.BeginPreprocessingPass(4294967295, 0)"));
    runtime.log.clear();
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_THAT(calls(), IsEmpty());
}

// CloseFile ends the writing and leaves both the view and the flag alone, so ending the pass stays
// a separate call to EndPrePass.
TEST_F(PrePassTest, CloseFileDoesNotEndThePass) {
    ASSERT_EQ(writer.StartPrePass(), 0);
    runtime.log.clear();
    ASSERT_EQ(writer.CloseFile(), 0);
    EXPECT_THAT(calls(), ElementsAre("writer#1.EndWriting()"));
    EXPECT_EQ(fields().pre_pass, 1);
}

}  // namespace
