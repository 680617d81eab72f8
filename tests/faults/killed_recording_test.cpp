// A recording killed with SIGKILL mid-way: no destructor, no CloseFile, no
// flush. What is on disk must open and decode, up to the frames that lie
// whole in the packets written before the kill.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "child_process.h"
#include "cut_file.h"
#include "probe.h"
#include "recording.h"
#include "test_media.h"

namespace asfw::faults {
namespace {

using rt::test::TempFolder;

struct KillCase {
    const char* name;
    RecordingSpec spec;
    int frames_before_kill;
};

// What a kill may take beyond the whole packets: the open packet, so at most
// a packet's worth of frames at their real sizes (from the same recording
// written whole) besides the one cut across the boundary before it, and the
// video that waits in the interleaver for the audio of its time, which the
// WMA encoder gives out one 2048-sample block (43 ms, under 2 frames) behind
// its input. More missing bytes would mean the runtime keeps back media that
// a crash then loses.
std::uint64_t bytes_beyond_one_packet(const std::vector<rt::test::ProbedPacket>& frames, int whole_frames,
                                      int frames_written) {
    constexpr int interleaver_frames = 2;
    const int held_from = std::min(frames_written, static_cast<int>(frames.size()));
    std::uint64_t held = 0;
    for (int i = whole_frames + 1; i < held_from - interleaver_frames; ++i) {
        held += static_cast<std::uint64_t>(frames[static_cast<std::size_t>(i)].size);
    }
    return held;
}

// The frames of the recording when it is written whole and closed.
std::vector<rt::test::ProbedPacket> whole_recording(const std::string& path, const KillCase& c) {
    {
        CAsfWriter writer;
        if (!open_recording(writer, path, c.spec)) return {};
        media::HostMedia media(c.spec.shape);
        for (int i = 0; i < c.frames_before_kill; ++i) {
            if (write_frame(writer, media, i, c.spec.audio) != 0) return {};
        }
        if (writer.CloseFile() != 0) return {};
        writer.Close();
    }
    return rt::test::probe_packets(path, "v");
}

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledRecording : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledRecording, FileOpensAndDecodesTheFramesInWholePackets) {
    const KillCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.path("killed.wmv");

    ChildProcess child([&](const ChildSide& side) {
        CAsfWriter writer;
        if (!open_recording(writer, path, c.spec)) {
            side.report(-1);
            return 1;
        }
        media::HostMedia media(c.spec.shape);
        for (int i = 0; i < c.frames_before_kill; ++i) {
            if (write_frame(writer, media, i, c.spec.audio) != 0) {
                side.report(-1 - i);
                return 1;
            }
        }
        side.report(c.frames_before_kill);
        side.wait_for_parent();  // killed here, in the middle of the recording
        return 0;
    });
    ASSERT_TRUE(child.started());
    const std::optional<std::int64_t> written = child.next_report();
    child.kill_now();
    const ChildEnd end = child.wait();
    ASSERT_EQ(written, c.frames_before_kill) << "the child could not record";
    ASSERT_FALSE(end.exited);
    ASSERT_EQ(end.code, SIGKILL);

    const CutFile cut = examine_cut_file(path);
    SCOPED_TRACE(describe(cut));
    ASSERT_TRUE(cut.header_whole) << "the header reaches the disk when writing begins";
    EXPECT_TRUE(cut.problems.empty()) << cut.problems.front();
    EXPECT_EQ(cut.codec, "wmv3");
    EXPECT_GE(cut.decoded_video_frames, cut.whole_video_frames);
    const std::vector<rt::test::ProbedPacket> frames = whole_recording(folder.path("whole.wmv"), c);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames_before_kill));
    EXPECT_LE(bytes_beyond_one_packet(frames, cut.whole_video_frames, c.frames_before_kill), cut.packet_size);
    EXPECT_LE(error_lines(cut), 2) << cut.decode_errors;
}

const KillCase kill_cases[] = {
    {"VideoOnlyAfter10Frames", {.shape = {.width = 96, .height = 64}, .kbps = 800, .audio = false}, 10},
    {"VideoOnlyAfter60Frames", {.shape = {.width = 96, .height = 64}, .kbps = 800, .audio = false}, 60},
    {"WithAudioAfter10Frames", {.shape = {.width = 96, .height = 64}, .kbps = 800, .audio = true}, 10},
    {"WithAudioAfter100Frames", {.shape = {.width = 96, .height = 64}, .kbps = 800, .audio = true}, 100},
    {"Qvga30FpsWithAudioAfter45Frames",
     {.shape = {.width = 320, .height = 240, .rate = 30000, .scale = 1001}, .kbps = 1500, .audio = true},
     45},
};

INSTANTIATE_TEST_SUITE_P(Kills, KilledRecording, ::testing::ValuesIn(kill_cases),
                         [](const auto& kill) { return std::string(kill.param.name); });

}  // namespace
}  // namespace asfw::faults
