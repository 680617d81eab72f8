// The object's fields, Init, Close and the guard around the writer's release.

#include <cstdint>
#include <type_traits>

#include "own_thread.h"
#include "writer_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each object has to get its references through its own Init; handing one on by copy does not
// compile.
static_assert(!std::is_copy_constructible_v<CAsfWriter> && !std::is_copy_assignable_v<CAsfWriter>,
              "a copy would release the same references twice");
// An object that goes out of scope after Init without Close keeps its references counted, which is
// why a test with a second writer must close it itself.
static_assert(std::is_trivially_destructible_v<CAsfWriter>, "destroying the object releases nothing; Close does");

namespace {

// Labels number the objects of a kind from 1, so these lines match only the first Init of a test.
// The sink is asked for its second interface and the first reference is then given back, hence the
// Release at the end. Failure rows below use prefixes of this list, so a call added or moved here
// shifts their calls_made.
const std::vector<std::string> init_calls = {
    "runtime.WMCreateProfileManager() -> manager#1",
    "manager#1.CreateEmptyProfile(0x90000) -> profile#1",
    "manager#1.QueryInterface(IWMCodecInfo3) -> codecs#1",
    "runtime.WMCreateWriter(null) -> writer#1",
    "runtime.WMCreateWriterFileSink() -> sink#1",
    "sink#1.QueryInterface(IWMWriterFileSink2) -> sink#1",
    "sink#1.Release()",
};

// The six pointers come first, then the two input numbers with -1 for unbound, then both times,
// the frame rate and scale, and the pre-pass flag.
TEST_F(WriterTest, ConstructorHoldsNothingAndCallsNothing) {
    const WriterFields constructed{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, -1, 0, 0, 0, 0, 0};
    EXPECT_EQ(fields(), constructed);
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(WriterTest, InitCreatesTheRuntimeObjectsInOrder) {
    ASSERT_EQ(writer.Init(), 0);
    EXPECT_EQ(calls(), init_calls);
    const WriterFields f = fields();
    EXPECT_EQ(runtime.label_of(f.profile_manager), "manager#1");
    EXPECT_EQ(runtime.label_of(f.profile), "profile#1");
    EXPECT_EQ(runtime.label_of(f.codec_info), "codecs#1");
    EXPECT_EQ(runtime.label_of(f.writer), "writer#1");
    EXPECT_EQ(runtime.label_of(f.file_sink), "sink#1");
    // Init creates no preprocess object. One appears among the releases only in the Close test,
    // which calls StartPrePass first.
    EXPECT_EQ(f.preprocess, nullptr);
    // One reference each: the sink's first one was given back.
    EXPECT_EQ(runtime.live_objects(), 5u);
    // The number after x is the reference count, so a leaked query result would show as x2.
    EXPECT_THAT(runtime.held_objects(),
                ElementsAre("manager#1 x1", "profile#1 x1", "codecs#1 x1", "writer#1 x1", "sink#1 x1"));
}

struct InitFailure {
    const char* name;
    // The script names an operation by kind, as in "manager.CreateEmptyProfile", while the log
    // names the object, as in "manager#1.CreateEmptyProfile".
    const char* key;
    bool yields_nothing;     // the call succeeds but gives no object
    // Counts the failing call too: 3 means two calls that worked and the third that failed.
    std::size_t calls_made;  // of init_calls
    // In the order Close releases them; empty when the very first step failed.
    std::vector<std::string> released_by_close;
};
void PrintTo(const InitFailure& row, std::ostream* out) { *out << row.name; }

class InitFailureTest : public WriterTest, public ::testing::WithParamInterface<InitFailure> {};

// An error status and a success without an object must end alike: Init returns -1, makes no
// further call and releases nothing itself. What was already obtained stays in the fields until
// Close.
TEST_P(InitFailureTest, StopsAtTheFailedStepAndKeepsWhatItHas) {
    const InitFailure& row = GetParam();
    if (row.yields_nothing) {
        runtime.script.yield_nothing.insert(row.key);
    } else {
        runtime.script.fail(row.key);
    }
    EXPECT_EQ(writer.Init(), -1);
    // With calls_made 2 the copy holds the manager's creation and CreateEmptyProfile. The last
    // entry then loses its " -> profile#1", because the log names a result only when there is one.
    std::vector<std::string> expected(init_calls.begin(), init_calls.begin() + static_cast<long>(row.calls_made));
    if (!expected.empty()) {
        // The failed step gave nothing out.
        expected.back() = expected.back().substr(0, expected.back().find(" -> "));
    }
    EXPECT_EQ(calls(), expected);

    // Cleared so that the releases compared below are those of Close alone.
    runtime.log.clear();
    writer.Close();
    EXPECT_EQ(calls_of("Release"), row.released_by_close);
    EXPECT_EQ(fields().writer, nullptr);
    EXPECT_EQ(fields().file_sink, nullptr);
}

// A refused sink query has no row, since Init still succeeds then; the next test covers it. The
// release lists grow with the step reached but keep one order: profile, manager, codecs, writer.
INSTANTIATE_TEST_SUITE_P(
    EachStep, InitFailureTest,
    ::testing::Values(InitFailure{"ProfileManager", "runtime.WMCreateProfileManager", false, 1, {}},
                      InitFailure{"Profile", "manager.CreateEmptyProfile", false, 2, {"manager#1.Release()"}},
                      InitFailure{"CodecInfo",
                                  "manager.QueryInterface(IWMCodecInfo3)",
                                  false,
                                  3,
                                  {"profile#1.Release()", "manager#1.Release()"}},
                      InitFailure{"Writer",
                                  "runtime.WMCreateWriter",
                                  false,
                                  4,
                                  {"profile#1.Release()", "manager#1.Release()", "codecs#1.Release()"}},
                      InitFailure{
                          "FileSink",
                          "runtime.WMCreateWriterFileSink",
                          false,
                          5,
                          {"profile#1.Release()", "manager#1.Release()", "codecs#1.Release()", "writer#1.Release()"}},
                      InitFailure{"NoProfileManagerObject", "runtime.WMCreateProfileManager", true, 1, {}},
                      InitFailure{"NoProfileObject", "manager.CreateEmptyProfile", true, 2, {"manager#1.Release()"}},
                      InitFailure{"NoWriterObject",
                                  "runtime.WMCreateWriter",
                                  true,
                                  4,
                                  {"profile#1.Release()", "manager#1.Release()", "codecs#1.Release()"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The size view is the only sink reference the object keeps, so without it GetFileSize gives 0 and
// OpenFile has nothing to attach. Init and AddVideo still work.
TEST_F(WriterTest, SinkWithoutSizeViewLeavesTheFieldEmptyAndInitSucceeds) {
    runtime.script.fail("sink.QueryInterface(IWMWriterFileSink2)", E_NOINTERFACE);
    ASSERT_EQ(writer.Init(), 0);
    EXPECT_EQ(fields().file_sink, nullptr);
    runtime.log.clear();
    EXPECT_EQ(writer.GetFileSize(), 0u);
    ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 0, 1), 0);
    // AddVideo may have logged calls of its own; clearing again leaves only what OpenFile does.
    runtime.log.clear();
    // Without a sink no file can be written: refused before the writer hears of it.
    EXPECT_EQ(writer.OpenFile("out.wmv"), -1);
    EXPECT_THAT(calls(), IsEmpty());
}

// A second Init must not overwrite pointers still holding references, because they could then
// never be released. It returns -1 before any runtime call.
TEST_F(WriterTest, InitOnAnObjectHoldingReferencesChangesNothing) {
    open();
    const WriterFields before = fields();
    EXPECT_EQ(writer.Init(), -1);
    EXPECT_EQ(fields(), before);
    EXPECT_THAT(calls(), IsEmpty());
}

// StartPrePass comes first so that all six pointers are set and the preprocess release is seen as
// well. The writer goes last.
TEST_F(WriterTest, CloseReleasesInItsFixedOrderAndUnbindsTheInputs) {
    open();
    ASSERT_EQ(writer.StartPrePass(), 0);
    ASSERT_EQ(write(0, 10), 0);
    ASSERT_EQ(write(1, 3840), 0);
    const WriterFields before = fields();
    runtime.log.clear();
    writer.Close();
    // The pass is not ended and writing is not ended first.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"sink#1.Release()", "profile#1.Release()", "manager#1.Release()",
                                        "codecs#1.Release()", "preprocess#1.Release()", "writer#1.Release()"}));
    // Close clears the pointers and input numbers only. Times, frame settings and the pre-pass
    // flag survive it, so code that reopens must not expect a fresh object's zeros; a successful
    // OpenFile restarts the times.
    const WriterFields closed{nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              -1,
                              -1,
                              before.video_time,
                              before.audio_time,
                              before.frame_rate,
                              before.frame_scale,
                              before.pre_pass};
    EXPECT_EQ(fields(), closed);
    EXPECT_EQ(fields().pre_pass, 1);
    EXPECT_EQ(runtime.references_held(), 0u);
}

// Covers both ways to have nothing to release: never initialised, and already closed. Null
// pointers are skipped, so Close may be repeated.
TEST_F(WriterTest, CloseOnAFreshObjectAndASecondCloseReleaseNothing) {
    writer.Close();
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(fields().audio_input, -1);
    EXPECT_EQ(fields().video_input, -1);
    init();
    writer.Close();
    runtime.log.clear();
    writer.Close();
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(WriterTest, AClosedObjectRefusesSamplesAndReportsNoSize) {
    open();
    // A size other than 0 is scripted so that the 0 below can only come from the object itself.
    runtime.script.file_size = 1000;
    writer.Close();
    runtime.log.clear();
    EXPECT_EQ(writer.GetFileSize(), 0u);
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_EQ(write(1, 16), -1);
    EXPECT_THAT(calls(), IsEmpty());
}

}  // namespace

namespace scripted {

// It stands in the enum's namespace because argument-dependent lookup finds it there. The texts
// also become test name suffixes through PrintToString, so they must be distinct and hold only
// letters and digits.
void PrintTo(ReleaseFault fault, std::ostream* out) {
    switch (fault) {
    case ReleaseFault::none:
        *out << "None";
        break;
    case ReleaseFault::standard_exception:
        *out << "StandardException";
        break;
    case ReleaseFault::foreign_exception:
        *out << "ForeignException";
        break;
    case ReleaseFault::thread_exit:
        *out << "ThreadExit";
        break;
    }
}

}  // namespace scripted

namespace {

class WriterReleaseFaultTest : public WriterTest, public ::testing::WithParamInterface<scripted::ReleaseFault> {};

// The exception stops inside Close, and the fields are still left as after a normal Close. The
// release is logged even though it faults.
TEST_P(WriterReleaseFaultTest, DoesNotLeaveClose) {
    open();
    runtime.script.writer_release_fault = GetParam();
    EXPECT_NO_THROW(writer.Close());
    EXPECT_EQ(fields().writer, nullptr);
    EXPECT_EQ(fields().audio_input, -1);
    EXPECT_EQ(fields().video_input, -1);
    EXPECT_EQ(calls_of("Release").back(), "writer#1.Release()");
    // Switched off so that no release after this point meets the fault.
    runtime.script.writer_release_fault = scripted::ReleaseFault::none;
}

// The thread exit is left out because it ends the calling thread; the test below runs it on a
// thread of its own.
INSTANTIATE_TEST_SUITE_P(Faults, WriterReleaseFaultTest,
                         ::testing::Values(scripted::ReleaseFault::standard_exception,
                                           scripted::ReleaseFault::foreign_exception),
                         [](const auto& row) { return ::testing::PrintToString(row.param); });

// A thread cancelled (or ended) inside the writer's release unwinds through
// Close as the system requires (on Windows it ends there at once); the guard
// must not swallow that unwinding, which would abort the process.
TEST_F(WriterTest, AThreadEndedInsideTheWritersReleaseUnwindsThroughClose) {
    open();
    runtime.script.writer_release_fault = scripted::ReleaseFault::thread_exit;
    // The thread function takes a single void pointer and its lambda captures nothing, so the
    // writer and the result flag travel in this struct.
    struct Run {
        CAsfWriter* writer;
        bool close_returned;
    } run{&writer, false};
    const std::uintptr_t ended_with = support::run_on_own_thread(
        [](void* argument) {
            auto* state = static_cast<Run*>(argument);
            state->writer->Close();
            // Reached only if Close returns, so a swallowed unwinding would turn the flag true.
            state->close_returned = true;
        },
        &run);
    runtime.script.writer_release_fault = scripted::ReleaseFault::none;
    EXPECT_EQ(ended_with, scripted::thread_exit_value());
    EXPECT_FALSE(run.close_returned);
    // The writer was given up before its release, so no later Close releases it again.
    EXPECT_EQ(fields().writer, nullptr);
    EXPECT_EQ(calls_of("Release").back(), "writer#1.Release()");
}

// Labels keep counting across Close, so the new writer is writer#2. At 30 frames a second the
// second frame is due at 10,000,000 / 30 = 333,333 units of 100 ns, and the first at 0 shows that
// the earlier file's time is gone.
TEST_F(WriterTest, InitAfterClosePreparesANewFileWithNewObjects) {
    open();
    ASSERT_EQ(write(0, 10), 0);
    ASSERT_EQ(writer.CloseFile(), 0);
    writer.Close();
    runtime.log.clear();
    runtime.samples.clear();

    ASSERT_EQ(writer.Init(), 0);
    EXPECT_EQ(runtime.label_of(fields().writer), "writer#2");
    ASSERT_EQ(writer.AddVideo(320, 240, 30, 1, 500, 0, 1), 0);
    ASSERT_EQ(writer.OpenFile("second.wmv"), 0);
    ASSERT_EQ(write(0, 10), 0);
    ASSERT_EQ(write(0, 10), 0);
    EXPECT_EQ(times_received_by("writer#2", 1), (std::vector<std::uint64_t>{0, 333'333}));
}

// The writes are interleaved and the rates differ to expose shared state. At 25 frames a second
// writer#1 gets its second frame at 400,000; with the other's rate of 50 it would be 200,000. A
// shared time would move writer#2's first frame away from 0.
TEST_F(WriterTest, TwoObjectsShareNothing) {
    CAsfWriter other;
    open();
    ASSERT_EQ(other.Init(), 0);
    ASSERT_EQ(other.AddVideo(320, 240, 50, 1, 500, 0, 1), 0);
    ASSERT_EQ(other.OpenFile("other.wmv"), 0);
    ASSERT_EQ(write(0, 4), 0);
    ASSERT_EQ(other.WriteSample(0, nullptr, 0), 0);
    ASSERT_EQ(write(0, 4), 0);
    EXPECT_EQ(times_received_by("writer#1", 1), (std::vector<std::uint64_t>{0, 400'000}));
    EXPECT_EQ(times_received_by("writer#2", 1), (std::vector<std::uint64_t>{0}));
    // Nothing is released on destruction, so the local writer must be closed before it goes.
    other.Close();
}

}  // namespace
