// A disk that fills up while recording: the call that cannot write reports
// -1, every later call too, and what reached the disk opens and decodes.
//
// The limit comes from RLIMIT_FSIZE in a forked child (write() then fails with
// EFBIG once the file would pass it), which needs no privilege and no mount;
// /dev/full refuses every byte; a small tmpfs gives a real ENOSPC where the
// machine lets a test mount one.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "cut_file.h"
#include "recording.h"
#include "test_media.h"

namespace asfw::faults {
namespace {

using rt::test::TempFolder;
namespace fs = std::filesystem;

// Doubles as the mark for "no frame refused": frame numbers run from 0 to 59, so 60 can't be
// mistaken for one.
constexpr int frames_to_write = 60;
const RecordingSpec spec{.shape = {.width = 96, .height = 64}, .kbps = 800, .audio = true};

// What the child saw, in the order it reports it.
struct Outcome {
    // Anything but 0 here is the child's last report, and the fields below then keep their
    // defaults.
    std::int64_t open = 0;
    std::int64_t first_refused_frame = frames_to_write;  // frames_to_write: none refused
    std::int64_t accepted_after_refusal = 0;
    std::int64_t close_file = 0;
};

// The recording as the child makes it, reporting each result.
int record_and_report(const std::string& path, const ChildSide& side) {
    // The reports go out in a fixed order: open, first refused frame, frames accepted after it,
    // CloseFile. read_outcome takes them in the same order, so a change here needs one there. A
    // refused recording still returns 0, because the exit code only tells whether the child ran to
    // its end.
    CAsfWriter writer;
    const bool opened = open_recording(writer, path, spec);
    side.report(opened ? 0 : -1);
    if (!opened) {
        writer.Close();
        return 0;
    }
    media::HostMedia media(spec.shape);
    std::int64_t first_refused = frames_to_write;
    std::int64_t accepted_after = 0;
    // The loop goes on after a refusal, since the tests must see whether a later frame is taken.
    // If frame 20 is refused and frame 21 accepted, first_refused is 20 and accepted_after becomes
    // 1.
    for (int i = 0; i < frames_to_write; ++i) {
        const std::int32_t result = write_frame(writer, media, i, spec.audio);
        if (result != 0 && first_refused == frames_to_write) {
            first_refused = i;
        } else if (result == 0 && first_refused != frames_to_write) {
            ++accepted_after;
        }
    }
    side.report(first_refused);
    side.report(accepted_after);
    side.report(writer.CloseFile());
    writer.Close();
    return 0;
}

// Gives nullopt when a report is missing, which is kept apart from a recording that reported a
// failure.
std::optional<Outcome> read_outcome(ChildProcess& child) {
    Outcome outcome;
    const std::optional<std::int64_t> open = child.next_report();
    if (!open) {
        return std::nullopt;
    }
    outcome.open = *open;
    // A child that could not open sends nothing more, so asking for the other three reports would
    // turn its answer into nullopt.
    if (outcome.open != 0) {
        return outcome;
    }
    const auto first = child.next_report();
    const auto after = child.next_report();
    const auto close = child.next_report();
    if (!first || !after || !close) {
        return std::nullopt;
    }
    outcome.first_refused_frame = *first;
    outcome.accepted_after_refusal = *after;
    outcome.close_file = *close;
    return outcome;
}

// The size of the recording without a limit, from which the tests derive where the disk fills up.
// The static runs the child once per test process, and later callers get the stored number. A
// missing outcome or a refused CloseFile gives 0, which the callers assert against.
std::uint64_t full_recording_bytes() {
    static const std::uint64_t bytes = [] {
        TempFolder folder;
        const std::string path = folder.path("unlimited.wmv");
        ChildProcess child([&](const ChildSide& side) { return record_and_report(path, side); });
        const std::optional<Outcome> outcome = read_outcome(child);
        child.wait();
        return outcome && outcome->close_file == 0 ? fs::file_size(path) : 0;
    }();
    return bytes;
}

// Where the limit falls.
struct LimitCase {
    const char* name;
    enum class Where { in_header, half_way, last_bytes } where;
};

// For a full size of 100,000 bytes the limits are 300, 50,000 and 99,999. The caller must have
// checked that full is not 0, or full - 1 would wrap around to a huge limit.
std::uint64_t limit_bytes(LimitCase::Where where, std::uint64_t full) {
    switch (where) {
    case LimitCase::Where::in_header:
        return 300;
    case LimitCase::Where::half_way:
        return full / 2;
    case LimitCase::Where::last_bytes:
        return full - 1;
    }
    return full;
}

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, RefusalIsReportedAndTheWrittenPartDecodes) {
    // Measured before the limited child starts. The limit is set inside that child alone, so
    // neither this recording nor the later reading of the file is subject to it.
    const std::uint64_t full = full_recording_bytes();
    ASSERT_GT(full, 0u) << "the recording without a limit failed";
    const LimitCase& c = GetParam();
    const std::uint64_t limit = limit_bytes(c.where, full);
    TempFolder folder;
    const std::string path = folder.path("limited.wmv");

    ChildProcess child([&](const ChildSide& side) {
        // Past the limit write() fails with EFBIG instead of the signal ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limits{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        // Returning 2 before any report leaves the outcome empty, and the exit code then shows
        // that the limit was the trouble and not the recording.
        if (::setrlimit(RLIMIT_FSIZE, &limits) != 0) {
            return 2;
        }
        return record_and_report(path, side);
    });
    ASSERT_TRUE(child.started());
    const std::optional<Outcome> outcome = read_outcome(child);
    const ChildEnd end = child.wait();
    // Checked before the outcome, so that a child that died is reported with its exit code or
    // signal and not just as a missing report.
    ASSERT_TRUE(end.exited && end.code == 0)
        << "the child " << (end.exited ? "exited with " : "died of signal ") << end.code;
    ASSERT_TRUE(outcome.has_value());
    EXPECT_LE(fs::file_size(path), limit);

    if (c.where == LimitCase::Where::in_header) {
        EXPECT_EQ(outcome->open, -1) << "the header cannot be written, so writing cannot begin";
        return;
    }
    ASSERT_EQ(outcome->open, 0);
    EXPECT_EQ(outcome->close_file, -1) << "the file is not complete";
    EXPECT_EQ(outcome->accepted_after_refusal, 0) << "a sample after the first refusal was taken into a file "
                                                     "that has lost data";
    // Not asked of the last-byte case: there all 60 frames may be accepted and only CloseFile meet
    // the limit.
    if (c.where == LimitCase::Where::half_way) {
        EXPECT_LT(outcome->first_refused_frame, frames_to_write) << "no WriteSample reported the full disk";
    }

    const CutFile cut = examine_cut_file(path);
    SCOPED_TRACE(describe(cut));
    ASSERT_TRUE(cut.header_whole);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(cut.problems.empty()) << cut.problems.front();
    EXPECT_EQ(cut.codec, "wmv3");
    EXPECT_GE(cut.decoded_video_frames, cut.whole_video_frames);
    EXPECT_LE(error_lines(cut), 2) << cut.decode_errors;
    // Half of the bytes must still hold at least 60 / 3 = 20 whole frames, which leaves room below
    // an even half. With a single byte missing, all 60 must be whole.
    if (c.where == LimitCase::Where::half_way) {
        EXPECT_GE(cut.whole_video_frames, frames_to_write / 3);
    } else {
        EXPECT_EQ(cut.whole_video_frames, frames_to_write) << "only the end of the file was missing";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit,
                         ::testing::Values(LimitCase{"InTheHeader", LimitCase::Where::in_header},
                                           LimitCase{"HalfWay", LimitCase::Where::half_way},
                                           LimitCase{"LastByte", LimitCase::Where::last_bytes}),
                         [](const auto& limit) { return std::string(limit.param.name); });

TEST(DevFull, OpenFileReportsTheDeviceThatTakesNothing) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not writable here";
    }
    CAsfWriter writer;
    ASSERT_EQ(writer.Init(), 0);
    ASSERT_EQ(writer.AddVideo(64, 48, 25, 1, 300, 0, 1), 0);
    EXPECT_EQ(writer.OpenFile("/dev/full"), -1);
    media::HostMedia media({.width = 64, .height = 48});
    // The failed OpenFile must not leave the writer looking ready: a sample and CloseFile are
    // refused as well.
    EXPECT_EQ(writer.WriteSample(0, media.frame(0).data(), media.frame_bytes()), -1);
    EXPECT_EQ(writer.CloseFile(), -1);
    writer.Close();
}

// A tmpfs of its own, in a mount namespace of the child's own: as root, or as
// an unprivileged user where user namespaces are allowed.
bool mount_small_tmpfs(const std::string& where, std::uint64_t bytes) {
    // Read before unshare, because inside a new user namespace the ids show as the overflow id
    // until a mapping is written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root may mount already and needs only its own mount namespace. Another user gains the right
    // to mount by owning a new user namespace.
    const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (::unshare(flags) != 0) {
        return false;
    }
    if (uid != 0) {
        // The kernel refuses an unprivileged write to gid_map until setgroups is denied, so this
        // comes first. Each temporary stream is flushed and closed at the end of its statement,
        // which hands the kernel the whole mapping in one write. User 1000 writes "1000 1000 1":
        // one id, mapped to itself.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    }
    // Makes every mount private to this namespace, so that the tmpfs does not propagate to the one
    // the test runs in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("asfw-test", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TEST(SmallTmpfs, NoSpaceLeftIsReportedAndTheWrittenPartDecodes) {
    const std::uint64_t full = full_recording_bytes();
    ASSERT_GT(full, 0u);
    TempFolder folder;
    const std::string mount_point = folder.path("tmpfs");
    fs::create_directory(mount_point);
    const std::string copy = folder.path("copied.wmv");
    // Sent in place of the open result, so it must differ from the 0 and -1 that record_and_report
    // sends there. As it is not 0, read_outcome stops after this single report.
    constexpr std::int64_t no_tmpfs = -2;

    ChildProcess child([&](const ChildSide& side) {
        if (!mount_small_tmpfs(mount_point, full / 2)) {
            side.report(no_tmpfs);
            return 0;
        }
        // The mount is the child's alone: it copies the file out for the test to read.
        const std::string path = mount_point + "/on_tmpfs.wmv";
        // The writer is closed and destroyed by the time this returns, so the copy holds all that
        // it wrote. The copy goes outside the tmpfs, which has no space left for it.
        const int status = record_and_report(path, side);
        fs::copy_file(path, copy);
        return status;
    });
    ASSERT_TRUE(child.started());
    const std::optional<Outcome> outcome = read_outcome(child);
    const ChildEnd end = child.wait();
    ASSERT_TRUE(outcome.has_value());
    // Decided before the other checks, which would fail on a machine that merely forbids the
    // mount.
    if (outcome->open == no_tmpfs) {
        GTEST_SKIP() << "no tmpfs can be mounted here (no mount rights and no user namespaces); the file size "
                        "limit tests cover the full disk";
    }
    ASSERT_TRUE(end.exited && end.code == 0);
    ASSERT_EQ(outcome->open, 0);
    EXPECT_LT(outcome->first_refused_frame, frames_to_write);
    EXPECT_EQ(outcome->accepted_after_refusal, 0);
    EXPECT_EQ(outcome->close_file, -1);

    const CutFile cut = examine_cut_file(copy);
    SCOPED_TRACE(describe(cut));
    ASSERT_TRUE(cut.header_whole);
    EXPECT_TRUE(cut.problems.empty()) << cut.problems.front();
    EXPECT_EQ(cut.codec, "wmv3");
    EXPECT_GE(cut.whole_video_frames, frames_to_write / 4);
    EXPECT_GE(cut.decoded_video_frames, cut.whole_video_frames);
    EXPECT_LE(error_lines(cut), 2) << cut.decode_errors;
}

}  // namespace
}  // namespace asfw::faults
