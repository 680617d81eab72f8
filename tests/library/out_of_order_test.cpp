// Calls out of the calling order: an operation whose reference is empty
// returns its failure without calling the runtime, and nothing crashes.
#include "writer_test.h"

using ::testing::IsEmpty;

namespace {

// How far the writer got before the operation under test; enter() plays each value out against the
// scripted runtime.
enum class State { constructed, closed, init_failed_at_writer, init_failed_at_profile };

// The operation is a plain function pointer, so the rows share one signature and all_rows() can
// leave some out by comparing addresses.
struct OutOfOrder {
    std::string name;
    State state;
    std::int32_t (*operation)(CAsfWriter&);
    std::int32_t result;
};
void PrintTo(const OutOfOrder& row, std::ostream* out) { *out << row.name; }

class OutOfOrderTest : public WriterTest, public ::testing::WithParamInterface<OutOfOrder> {
protected:
    // Returns void because the ASSERT_ macros leave their function with a bare return. A failure
    // here ends enter() but not the test body that called it.
    void enter(State state) {
        switch (state) {
        case State::constructed:
            break;
        case State::closed:
            open();
            ASSERT_EQ(write(0, 16), 0);
            ASSERT_EQ(writer.CloseFile(), 0);
            writer.Close();
            break;
        case State::init_failed_at_writer:
            // The failure is scripted before Init, since Init is what makes this call.
            runtime.script.fail("runtime.WMCreateWriter");
            ASSERT_EQ(writer.Init(), -1);
            break;
        case State::init_failed_at_profile:
            runtime.script.fail("manager.CreateEmptyProfile");
            ASSERT_EQ(writer.Init(), -1);
            break;
        }
        // Drops the calls made on the way into the state, so that calls() shows those of the
        // operation alone.
        runtime.log.clear();
    }
};

TEST_P(OutOfOrderTest, FailsWithoutCallingTheRuntime) {
    enter(GetParam().state);
    const WriterFields before = fields();
    EXPECT_EQ(GetParam().operation(writer), GetParam().result);
    EXPECT_THAT(calls(), IsEmpty());
    // Fields are compared for the failing rows alone: EndPrePass returns 0 here and also resets
    // the pass flag and the video clock, so a change would be legitimate.
    if (GetParam().result != 0) {
        EXPECT_EQ(fields(), before);
    }
}

// Neither null nor of negative size, so a refused write comes from the writer's state and not from
// its arguments.
const std::uint8_t sample_bytes[16] = {};

std::int32_t add_video(CAsfWriter& w) { return w.AddVideo(320, 240, 25, 1, 500, 0, 1); }
std::int32_t add_audio(CAsfWriter& w) { return w.AddAudio(48000, 2, 128); }
std::int32_t open_file(CAsfWriter& w) { return w.OpenFile("out.wmv"); }
std::int32_t start_pre_pass(CAsfWriter& w) { return w.StartPrePass(); }
std::int32_t end_pre_pass(CAsfWriter& w) { return w.EndPrePass(); }
std::int32_t write_video(CAsfWriter& w) { return w.WriteSample(0, sample_bytes, 16); }
std::int32_t write_audio(CAsfWriter& w) { return w.WriteSample(1, sample_bytes, 16); }
std::int32_t close_file(CAsfWriter& w) { return w.CloseFile(); }
// The cast brings the 64-bit size to the rows' common result type; the rows expect 0, which fits.
std::int32_t file_size(CAsfWriter& w) { return static_cast<std::int32_t>(w.GetFileSize()); }

// The prefix keeps test names unique across states, as in ConstructedAddVideo and ClosedAddVideo.
// EndPrePass and GetFileSize expect 0 in place of -1: with nothing to end or to measure they give
// a plain zero.
std::vector<OutOfOrder> every_operation_in(State state, const std::string& prefix) {
    const auto row = [&](const char* name, std::int32_t (*operation)(CAsfWriter&), std::int32_t result) {
        return OutOfOrder{prefix + name, state, operation, result};
    };
    return {
        row("AddVideo", add_video, -1),          row("AddAudio", add_audio, -1),     row("OpenFile", open_file, -1),
        row("StartPrePass", start_pre_pass, -1), row("EndPrePass", end_pre_pass, 0), row("WriteVideo", write_video, -1),
        row("WriteAudio", write_audio, -1),      row("CloseFile", close_file, -1),   row("GetFileSize", file_size, 0)};
}

std::vector<OutOfOrder> all_rows() {
    std::vector<OutOfOrder> rows = every_operation_in(State::constructed, "Constructed");
    const std::vector<OutOfOrder> closed = every_operation_in(State::closed, "Closed");
    rows.insert(rows.end(), closed.begin(), closed.end());
    // Only the profile manager is held: every operation lacks what it needs.
    const std::vector<OutOfOrder> no_profile = every_operation_in(State::init_failed_at_profile, "NoProfile");
    rows.insert(rows.end(), no_profile.begin(), no_profile.end());
    // The catalogue and profile are held, the writer and sink are not.
    for (const OutOfOrder& row : every_operation_in(State::init_failed_at_writer, "NoWriter")) {
        // AddVideo and AddAudio succeed without a writer, so they are left out here and have their
        // own test below. That leaves 7 rows, which with three full sets of 9 makes 34.
        if (row.operation != add_video && row.operation != add_audio) {
            rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(States, OutOfOrderTest, ::testing::ValuesIn(all_rows()),
                         [](const auto& row) { return row.param.name; });

TEST_F(WriterTest, AStreamCanBeDescribedWithoutTheWriter) {
    runtime.script.fail("runtime.WMCreateWriter");
    ASSERT_EQ(writer.Init(), -1);
    EXPECT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 0, 1), 0);
    EXPECT_EQ(writer.AddAudio(48000, 2, 128), 1);
    EXPECT_EQ(runtime.added_streams.size(), 2u);
}

TEST_F(WriterTest, AVideoInputWithoutADescribedStreamTakesNoFrames) {
    init();
    ASSERT_EQ(writer.AddAudio(48000, 2, 128), 1);
    // The writer offers a "Video" input all the same; there is no frame rate to clock it by.
    ASSERT_EQ(writer.OpenFile("out.wmv"), 0);
    // The input is bound, so the refusal below cannot come from a missing input number.
    ASSERT_EQ(fields().video_input, 1);
    runtime.log.clear();
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(write(1, 16), 0);
}

TEST_F(WriterTest, APassFlagLeftByCloseIsNotFollowedWithoutAPreprocessor) {
    open();
    ASSERT_EQ(writer.StartPrePass(), 0);
    writer.Close();
    init();
    // OpenFile without AddVideo: the flag and the frame rate are the old file's.
    ASSERT_EQ(writer.OpenFile("out.wmv"), 0);
    // The flag outlived both Close and Init, while no preprocessor view is held. A frame routed by
    // the flag alone would have nowhere to go, so it must be refused before a sample is allocated.
    ASSERT_EQ(fields().pre_pass, 1);
    runtime.log.clear();
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_THAT(calls(), IsEmpty());
}

}  // namespace
