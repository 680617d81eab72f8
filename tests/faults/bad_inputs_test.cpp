// Each row of the bad-input table, run through CAsfWriter over the real
// runtime; accepted calls are followed by a recording that is read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bad_input_table.h"
#include "child_process.h"
#include "probe.h"
#include "recording.h"
#include "test_media.h"

namespace asfw::faults {
namespace {

using rt::test::TempFolder;
namespace fs = std::filesystem;

constexpr int video_width = 64;
constexpr int video_height = 48;
// VideoCase's frames_accepted defaults to 3 to match this count. With 4 here, the BadVideo rows
// that keep the default would expect frame 3 to be refused.
constexpr int frames_written = 3;

const media::MediaShape shape{.width = video_width, .height = video_height};

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// cares must check for existence itself.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The recording the tests make once a call has been accepted: a few frames,
// then CloseFile and Close.
void record_frames(CAsfWriter& writer, bool audio) {
    // ASSERT macros return from the enclosing function, so this helper has to be void, and after a
    // failure here the calling test still goes on to its own checks. Pass audio as true only when
    // the writer has an audio stream.
    media::HostMedia media(shape);
    for (int i = 0; i < frames_written; ++i) {
        ASSERT_EQ(write_frame(writer, media, i, audio), 0) << "frame " << i;
    }
    ASSERT_EQ(writer.CloseFile(), 0);
    writer.Close();
}

// The probe hands back text, so the numbers are compared as strings. The check for an empty result
// comes first because at throws on a missing key.
void expect_reads_back(const std::string& path, int width, int height, int frames) {
    const auto video = rt::test::probe_stream(path, "v");
    ASSERT_FALSE(video.empty()) << "ffprobe cannot read " << path;
    EXPECT_EQ(video.at("codec_name"), "wmv3");
    EXPECT_EQ(video.at("width"), std::to_string(width));
    EXPECT_EQ(video.at("height"), std::to_string(height));
    // This is the number of frames ffprobe read by going through the stream, so a lost frame and
    // an extra one both fail here.
    EXPECT_EQ(video.at("nb_read_frames"), std::to_string(frames));
    EXPECT_EQ(rt::test::decode_errors(path), "");
}

}  // namespace

// The cases by name in gtest's messages, not as bytes.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }
// The overloads stand in asfw::faults itself, outside the unnamed namespace, because gtest finds
// PrintTo by argument-dependent lookup in the namespace of the case types.
void PrintTo(const VideoCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const AudioCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

namespace {

// gtest takes the row's name as the last part of the test name, so names must be unique within a
// table and hold only ASCII letters, digits and underscores.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- OpenFile ----

// A path of exactly `units` UTF-16 units under `folder`, its last
// `tail_units` units given by `tail`; folders are made so that no name
// exceeds what a Linux file system takes.
std::string path_of_units(const TempFolder& folder, int units, const std::string& tail, int tail_units) {
    // The folder's path is measured in bytes, which equals its UTF-16 length only while it is
    // ASCII.
    const std::string base = folder.path("");
    std::string path = base;
    // What is left for the filler once folder and tail are counted. For 260 units, a base of 20
    // and a tail of 4, left is 236: one folder of 200 and its slash leave 35, and 20 + 201 + 35 +
    // 4 is 260 again. The units asked for must at least cover base and tail.
    int left = units - static_cast<int>(base.size()) - tail_units;
    constexpr int longest_folder_name = 200;
    // Strictly greater, so at least one unit remains for the file name: 202 gives a folder, a
    // slash and one f. At most 201 remain, which with a four-byte tail is 205 bytes, under the 255
    // that Linux file systems commonly allow.
    while (left > longest_folder_name + 1) {
        path += std::string(longest_folder_name, 'd');
        fs::create_directory(path);
        path += '/';
        left -= longest_folder_name + 1;
    }
    return path + std::string(static_cast<std::size_t>(left), 'f') + tail;
}

// An absent path and an empty one are separate cases. An empty before tells the test that no file
// was there, so a case that makes a file must give it some contents.
struct PreparedPath {
    std::optional<std::string> path = std::nullopt;  // nothing: a null path
    std::string before = {};                         // the bytes at the path before the call, if a file
};

// Puts the folder into the state the case needs and must therefore run before OpenFile. Apart from
// the null, empty and /proc cases, the paths lie inside the test's own folder.
PreparedPath prepare(const PathCase& c, const TempFolder& folder) {
    using K = PathCase::Kind;
    switch (c.kind) {
    case K::null:
        return {};
    case K::empty:
        return {std::string()};
    case K::units:
        return {path_of_units(folder, c.units, ".wmv", 4)};
    case K::units_astral:
        // The tail is four bytes in UTF-8 but two UTF-16 units, which is why its length is passed
        // as 2 and not taken from the string's size.
        return {path_of_units(folder, c.units, "\xF0\x9F\x8E\xAC", 2)};
    case K::missing_folder:
        // The parent folder is deliberately not made, so the name is good but has nowhere to go.
        return {folder.path("missing/out.wmv")};
    case K::folder: {
        fs::create_directory(folder.path("a_folder"));
        return {folder.path("a_folder")};
    }
    case K::proc:
        return {std::string("/proc/asfw_cannot_create.wmv")};
    case K::read_only_file: {
        const std::string path = folder.path("read_only.wmv");
        // The temporary stream is destroyed at the end of the statement, so the bytes are in the
        // file before its mode changes. The mode has to come second, as an ordinary user could not
        // open a 0444 file for writing.
        std::ofstream(path) << "kept";
        ::chmod(path.c_str(), 0444);
        return {path, "kept"};
    }
    case K::non_ascii:
        return {folder.path("запись_録画_\xF0\x9F\x8E\xAC.wmv")};
    case K::invalid_utf8:
        // The bytes FF and FE cannot occur anywhere in valid UTF-8.
        return {folder.path("bad\xFF\xFE.wmv")};
    case K::existing_file: {
        const std::string path = folder.path("existing.wmv");
        // The old contents matter only if the open is refused; an accepted open must leave a
        // complete recording in their place.
        std::ofstream(path) << "old contents";
        return {path, "old contents"};
    }
    }
    return {};
}

// Root may write a file of mode 0444, so for root the call is made in a child
// that has given up root for the unprivileged "nobody" (65534); nothing when
// that cannot be done here.
constexpr std::int64_t no_unprivileged_user = 2;
// Makes the whole sequence of calls in a forked child, since giving up root cannot be undone and
// would affect every later test in this process.
std::optional<std::int32_t> open_as_nobody(const std::string& path) {
    ChildProcess child([&](const ChildSide& side) {
        constexpr uid_t nobody = 65534;
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            side.report(no_unprivileged_user);
            return 0;
        }
        CAsfWriter writer;
        // A failed setup is reported with the same marker, so it is never mistaken for OpenFile's
        // own result.
        if (writer.Init() != 0 || writer.AddVideo(video_width, video_height, 25, 1, 300, 0, 1) != 0) {
            side.report(no_unprivileged_user);
            return 0;
        }
        side.report(writer.OpenFile(path.c_str()));
        writer.Close();
        return 0;
    });
    // Blocks until a number arrives or the child's end of the pipe closes, so a child that dies
    // early yields nothing instead of a hang.
    const std::optional<std::int64_t> result = child.next_report();
    child.wait();
    if (!result || *result == no_unprivileged_user) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*result);
}

class BadPath : public ::testing::TestWithParam<PathCase> {};

// An accepted path is recorded to and read back; a refused one is checked for traces left on disk.
TEST_P(BadPath, OpenFileGivesItsResult) {
    const PathCase& c = GetParam();
    TempFolder folder;
    const PreparedPath prepared = prepare(c, folder);
    // Noted before the call, because afterwards the path could no longer tell what had been there.
    const bool was_folder = prepared.path && fs::is_directory(*prepared.path);

    // Only this row depends on who runs the test, as root passes over the mode bits.
    if (c.kind == PathCase::Kind::read_only_file && ::geteuid() == 0) {
        const std::optional<std::int32_t> result = open_as_nobody(*prepared.path);
        if (!result) {
            GTEST_SKIP() << "running as root and cannot become an unprivileged user, and root may write a file "
                            "of mode 0444; the /proc row covers a refusal that holds for root";
        }
        EXPECT_EQ(*result, c.expected) << c.input;
        EXPECT_EQ(read_bytes(*prepared.path), prepared.before);
        return;
    }

    CAsfWriter writer;
    ASSERT_EQ(writer.Init(), 0);
    ASSERT_EQ(writer.AddVideo(video_width, video_height, 25, 1, 300, 0, 1), 0);
    const std::int32_t result = writer.OpenFile(prepared.path ? prepared.path->c_str() : nullptr);
    // An ASSERT, since the result chooses which of the two sets of checks below applies.
    ASSERT_EQ(result, c.expected) << c.input;

    if (result == 0) {
        record_frames(writer, false);
        // The file must stand under exactly the name asked for, long and non-ASCII names included.
        ASSERT_TRUE(fs::is_regular_file(*prepared.path)) << *prepared.path;
        expect_reads_back(*prepared.path, video_width, video_height, frames_written);
        return;
    }
    // A refused open samples nothing and leaves what was at the path as it was.
    EXPECT_EQ(writer.WriteSample(0, nullptr, 0), -1);
    writer.Close();
    // A null or empty path names no place on disk to look at.
    if (!prepared.path || prepared.path->empty()) {
        return;
    }
    if (was_folder) {
        EXPECT_TRUE(fs::is_directory(*prepared.path));
    } else if (!prepared.before.empty()) {
        EXPECT_EQ(read_bytes(*prepared.path), prepared.before);
    } else {
        EXPECT_FALSE(fs::exists(fs::u8path(*prepared.path))) << "a file was made at " << *prepared.path;
    }
    // No file under any shortened form of the name either.
    if (c.kind == PathCase::Kind::units || c.kind == PathCase::Kind::units_astral) {
        // path_of_units has made nested folders here, so folders are expected and only regular
        // files count as strays. The search is recursive because a cut name could end at any
        // depth.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path(""))) {
            EXPECT_FALSE(entry.is_regular_file()) << "stray file " << entry.path();
        }
    }
}

// begin and end come from two separate calls, so path_cases must return a view of the same array
// each time. The same holds for the other tables.
INSTANTIATE_TEST_SUITE_P(Table, BadPath, ::testing::ValuesIn(path_cases().begin(), path_cases().end()),
                         case_name<PathCase>);

// ---- AddVideo ----

class BadVideo : public ::testing::TestWithParam<VideoCase> {};

// A row passes through AddVideo with its own numbers; a refusal must also leave the writer unable
// to open a file.
TEST_P(BadVideo, AddVideoGivesItsResult) {
    const VideoCase& c = GetParam();
    CAsfWriter writer;
    ASSERT_EQ(writer.Init(), 0);
    ASSERT_EQ(writer.AddVideo(c.width, c.height, c.rate, c.scale, c.kbps, c.quality, c.passes), c.expected) << c.input;
    if (c.expected != 0) {
        // The profile stays empty: nothing can be written.
        TempFolder folder;
        EXPECT_EQ(writer.OpenFile(folder.path("refused.wmv").c_str()), -1);
        writer.Close();
        return;
    }
    TempFolder folder;
    const std::string path = folder.path("accepted.wmv");
    ASSERT_EQ(writer.OpenFile(path.c_str()), 0);
    // The frames are made to the row's own size and rate, so that a refused frame is not due to a
    // mismatch with the stream.
    media::HostMedia media({.width = c.width, .height = c.height, .rate = c.rate, .scale = c.scale});
    for (int i = 0; i < frames_written; ++i) {
        // The first frames_accepted frames must succeed and the rest must fail: with 1, frame 0
        // gives 0 and frames 1 and 2 give -1. CloseFile must still succeed, and the file must then
        // hold exactly that one frame.
        EXPECT_EQ(write_frame(writer, media, i, false), i < c.frames_accepted ? 0 : -1) << "frame " << i;
    }
    ASSERT_EQ(writer.CloseFile(), 0);
    writer.Close();
    expect_reads_back(path, c.width, c.height, c.frames_accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, BadVideo, ::testing::ValuesIn(video_cases().begin(), video_cases().end()),
                         case_name<VideoCase>);

// ---- AddAudio ----

class BadAudio : public ::testing::TestWithParam<AudioCase> {};

// An accepted stream gives 1, the number WriteSample then takes for audio. A refused one must
// leave the video stream usable, so OpenFile has to succeed either way.
TEST_P(BadAudio, AddAudioGivesItsResult) {
    const AudioCase& c = GetParam();
    CAsfWriter writer;
    ASSERT_EQ(writer.Init(), 0);
    ASSERT_EQ(writer.AddVideo(video_width, video_height, 25, 1, 300, 0, 1), 0);
    ASSERT_EQ(writer.AddAudio(c.sample_rate, c.channels, c.max_kbps), c.expected) << c.input;
    TempFolder folder;
    const std::string path = folder.path("audio.wmv");
    ASSERT_EQ(writer.OpenFile(path.c_str()), 0);
    // Without an audio stream there is no audio input to take samples.
    media::HostMedia media(shape);
    const std::vector<std::uint8_t>& block = media.audio_for_frame(0);
    EXPECT_EQ(writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size())), c.expected == 1 ? 0 : -1);
    ASSERT_EQ(writer.CloseFile(), 0);
    writer.Close();
    // The probe finds an audio stream exactly when AddAudio accepted one.
    EXPECT_EQ(rt::test::probe_stream(path, "a").empty(), c.expected != 1);
    EXPECT_EQ(rt::test::decode_errors(path), "");
}

INSTANTIATE_TEST_SUITE_P(Table, BadAudio, ::testing::ValuesIn(audio_cases().begin(), audio_cases().end()),
                         case_name<AudioCase>);

// ---- WriteSample ----

class BadSample : public ::testing::TestWithParam<SampleCase> {};

// Writes good frames 0 and 1, then the bad sample, then two more good frames, and judges from the
// packet times what the bad one did to the clock.
TEST_P(BadSample, WriteSampleGivesItsResultAndTheRecordingGoesOn) {
    const SampleCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.path("samples.wmv");
    CAsfWriter writer;
    ASSERT_TRUE(open_recording(writer, path, {.shape = shape, .kbps = 300}));
    media::HostMedia media(shape);
    ASSERT_EQ(write_frame(writer, media, 0, true), 0);
    ASSERT_EQ(write_frame(writer, media, 1, true), 0);

    const std::vector<std::uint8_t>& natural = c.stream == 1 ? media.audio_for_frame(2) : media.frame(2);
    // A size in the row wins over size_delta, even a size of 0, since the optional then holds a
    // value. Without it, a size_delta of -1 asks for one byte less than the natural size.
    const std::int32_t size = c.size.value_or(static_cast<std::int32_t>(natural.size()) + c.size_delta);
    // A buffer long enough for any size asked for, so that a wrong read shows as a wrong size, not a crash.
    std::vector<std::uint8_t> bytes(natural);
    // The 64 extra bytes are zeros and cover a size_delta of up to 64.
    bytes.resize(natural.size() + 64);
    const std::uint8_t* data = c.data == SampleCase::Data::null ? nullptr : bytes.data();
    ASSERT_EQ(writer.WriteSample(c.stream, data, size), c.expected) << c.input;

    // The good frames after it: frame 2 again when the bad one took no time, else frame 3.
    const int next = c.stream == 0 && c.clock_advances ? 3 : 2;
    ASSERT_EQ(write_frame(writer, media, next, true), 0);
    ASSERT_EQ(write_frame(writer, media, next + 1, true), 0);
    ASSERT_EQ(writer.CloseFile(), 0);
    writer.Close();

    const auto packets = rt::test::probe_packets(path, "v");
    // An ASSERT, because packets[2] is read below.
    ASSERT_EQ(packets.size(), 4u) << "only the bad sample is missing";
    const double frame_seconds = 1.0 / 25;
    // The third packet is the first good frame after the bad sample: 3 x 0.04 = 0.12 s after the
    // first if the clock advanced, else 0.08 s. The tolerance allows for ASF's whole milliseconds
    // and is far below the 0.04 s between the two outcomes.
    EXPECT_NEAR(packets[2].pts - packets[0].pts, next * frame_seconds, 0.0011)
        << (c.clock_advances ? "the refused frame keeps its place in time" : "nothing took time");
    EXPECT_EQ(rt::test::decode_errors(path), "");
}

INSTANTIATE_TEST_SUITE_P(Table, BadSample, ::testing::ValuesIn(sample_cases().begin(), sample_cases().end()),
                         case_name<SampleCase>);

// ---- Calls out of order ----

class OutOfOrder : public ::testing::TestWithParam<OrderCase> {};

// Makes one call on a writer that has already been closed. Results are widened to 64 bits so that
// the file size fits beside the status codes.
std::int64_t run_after_close(const OrderCase& c, CAsfWriter& writer, const std::string& folder_path) {
    using S = OrderCase::Step;
    media::HostMedia media(shape);
    const std::vector<std::uint8_t>& frame = media.frame(0);
    const std::vector<std::uint8_t>& block = media.audio_for_frame(0);
    switch (c.step) {
    // Closes again after Init, so the writer is not left set up if Init succeeds.
    case S::init_after_close: {
        const std::int32_t result = writer.Init();
        writer.Close();
        return result;
    }
    case S::add_video_after_close:
        return writer.AddVideo(video_width, video_height, 25, 1, 300, 0, 1);
    case S::add_audio_after_close:
        return writer.AddAudio(48'000, 2, 128);
    case S::open_after_close:
        return writer.OpenFile((folder_path + "/after_close.wmv").c_str());
    case S::start_pre_pass_after_close:
        return writer.StartPrePass();
    case S::end_pre_pass_after_close:
        return writer.EndPrePass();
    case S::video_after_close:
        return writer.WriteSample(0, frame.data(), media.frame_bytes());
    case S::audio_after_close:
        return writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size()));
    case S::close_file_after_close:
        return writer.CloseFile();
    case S::file_size_after_close:
        return static_cast<std::int64_t>(writer.GetFileSize());
    // The result compared is that of the Init that follows, which shows what state the second
    // Close left the writer in.
    case S::close_after_close: {
        writer.Close();
        const std::int32_t result = writer.Init();
        writer.Close();
        return result;
    }
    default:
        break;
    }
    // A step named in neither switch ends up here through the test's default branch, and fails
    // even if its row expects 1.
    ADD_FAILURE() << "no step for " << c.name;
    return 1;
}

// Each branch has to leave a finished recording of frames_written frames at path, since the check
// after the switch reads it back whichever step ran.
TEST_P(OutOfOrder, CallGivesItsResultAndTheFileStaysWhole) {
    using S = OrderCase::Step;
    const OrderCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.path("order.wmv");
    const RecordingSpec spec{.shape = shape, .kbps = 300};
    media::HostMedia media(shape);
    CAsfWriter writer;

    switch (c.step) {
    case S::init_twice:
        ASSERT_EQ(writer.Init(), 0);
        EXPECT_EQ(writer.Init(), c.expected);
        // The rest of the setup must work after the second Init just as after one.
        ASSERT_EQ(writer.AddVideo(video_width, video_height, 25, 1, 300, 0, 1), 0);
        ASSERT_EQ(writer.AddAudio(48'000, 2, 128), 1);
        ASSERT_EQ(writer.OpenFile(path.c_str()), 0);
        record_frames(writer, true);
        break;
    case S::open_twice:
        ASSERT_TRUE(open_recording(writer, path, spec));
        ASSERT_EQ(write_frame(writer, media, 0, true), 0);
        // The second open comes between frames 0 and 1, so the frames after it show that the first
        // recording goes on and the final count shows that it lost none.
        EXPECT_EQ(writer.OpenFile(folder.path("second.wmv").c_str()), c.expected);
        EXPECT_FALSE(fs::exists(folder.path("second.wmv")));
        for (int i = 1; i < frames_written; ++i) {
            ASSERT_EQ(write_frame(writer, media, i, true), 0);
        }
        ASSERT_EQ(writer.CloseFile(), 0);
        writer.Close();
        break;
    case S::write_before_open:
    case S::close_file_before_open: {
        ASSERT_EQ(writer.Init(), 0);
        ASSERT_EQ(writer.AddVideo(video_width, video_height, 25, 1, 300, 0, 1), 0);
        // The early call must not spoil the writer: opening and recording follow as usual, and the
        // count of three frames at the end shows that an early sample did not get into the file.
        const std::int32_t result = c.step == S::close_file_before_open
                                        ? writer.CloseFile()
                                        : writer.WriteSample(0, media.frame(0).data(), media.frame_bytes());
        EXPECT_EQ(result, c.expected);
        ASSERT_EQ(writer.OpenFile(path.c_str()), 0);
        record_frames(writer, false);
        break;
    }
    case S::video_after_close_file:
    case S::audio_after_close_file:
    case S::close_file_twice: {
        ASSERT_TRUE(open_recording(writer, path, spec));
        for (int i = 0; i < frames_written; ++i) {
            ASSERT_EQ(write_frame(writer, media, i, true), 0);
        }
        ASSERT_EQ(writer.CloseFile(), 0);
        // Taken after CloseFile and compared only after Close, so neither the late call nor Close
        // itself may alter a byte.
        const std::string finished = read_bytes(path);
        std::int32_t result = 0;
        if (c.step == S::close_file_twice) {
            result = writer.CloseFile();
        } else if (c.step == S::video_after_close_file) {
            // Frame 3 is the next in turn after 0 to 2, so it is not out of sequence.
            result = writer.WriteSample(0, media.frame(3).data(), media.frame_bytes());
        } else {
            const std::vector<std::uint8_t>& block = media.audio_for_frame(3);
            result = writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size()));
        }
        EXPECT_EQ(result, c.expected);
        writer.Close();
        EXPECT_EQ(read_bytes(path), finished) << "the finished file changed";
        break;
    }
    default:
        // Every operation on an object closed after a complete recording.
        ASSERT_TRUE(open_recording(writer, path, spec));
        for (int i = 0; i < frames_written; ++i) {
            ASSERT_EQ(write_frame(writer, media, i, true), 0);
        }
        ASSERT_EQ(writer.CloseFile(), 0);
        writer.Close();
        EXPECT_EQ(run_after_close(c, writer, folder.path("")), c.expected) << c.input;
        // One more Close, whatever the step did, before the recording is checked.
        writer.Close();
        EXPECT_FALSE(fs::exists(folder.path("after_close.wmv")));
        break;
    }
    expect_reads_back(path, video_width, video_height, frames_written);
}

INSTANTIATE_TEST_SUITE_P(Table, OutOfOrder, ::testing::ValuesIn(order_cases().begin(), order_cases().end()),
                         case_name<OrderCase>);

// ---- The document ----

// The first line where two texts differ, for a short failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
    std::istringstream want(expected);
    std::istringstream have(actual);
    std::string wanted;
    std::string had;
    for (int line = 1;; ++line) {
        // Both texts are read in each round before either is judged, which keeps them on the same
        // line number.
        const bool more_wanted = static_cast<bool>(std::getline(want, wanted));
        const bool more_had = static_cast<bool>(std::getline(have, had));
        if (!more_wanted && !more_had) {
            return "";
        }
        if (more_wanted != more_had || wanted != had) {
            // A getline that fails at the end can leave the previous line in its string, so a text
            // that has run out is shown as empty.
            return "line " + std::to_string(line) + ": the rows give \"" + (more_wanted ? wanted : "") +
                   "\", the document has \"" + (more_had ? had : "") + "\"";
        }
    }
}

TEST(BadInputDocument, MatchesTheTable) {
    const std::string rendered = render_bad_input_document();
    const std::string document_path = ASFW_BAD_INPUT_DOCUMENT;
    // Rewriting comes before the comparison, so a run that writes the document also checks what
    // reached the disk.
    if (const char* write = std::getenv("ASFW_WRITE_DOCS"); write != nullptr && std::string(write) == "1") {
        std::ofstream(document_path, std::ios::binary) << rendered;
    }
    EXPECT_EQ(first_difference(rendered, read_bytes(document_path)), "")
        << document_path << " is out of step with tests/faults/bad_input_table.cpp; rewrite it with "
        << "ASFW_WRITE_DOCS=1 bad_input_tests --gtest_filter='*Document*'";
}

}  // namespace
}  // namespace asfw::faults
