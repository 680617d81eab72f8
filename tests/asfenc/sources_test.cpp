/*
 * Checks how Options decide which video and audio sources are opened, and how a pipe is copied
 * into a file that can seek. Video is either the built-in pattern or a file recognised by its
 * content, and size and rate options are required, optional or refused accordingly. The tests
 * change one Options object step by step, so fields set earlier still apply in later checks.
 */
#include "sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "error.h"
#include "spool.h"
#include "test_files.h"

namespace asfenc {
namespace {

using testing::TemporaryFolder;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A source that opens is dropped at once. The fallback text contains none of the phrases searched
// for, so an unexpected success fails the check.
std::string error_of(const Options& options) {
    try {
        open_video(options);
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(OpenVideo, WithoutInputThePatternRunsTenSecondsOrTheFramesAsked) {
    Options options;
    auto pattern = open_video(options);
    EXPECT_EQ(pattern->size(), (FrameSize{640, 480}));
    EXPECT_EQ(pattern->rate(), (FrameRate{30000, 1001}));
    // Ten seconds at 30000/1001 are 299.7 frames, rounded to 300.
    EXPECT_EQ(pattern->frame_count(), 300);
    EXPECT_NE(open_audio(options), nullptr);

    options.size = FrameSize{176, 144};
    options.rate = FrameRate{25, 1};
    options.frames = 30;
    options.no_audio = true;
    auto short_pattern = open_video(options);
    EXPECT_EQ(short_pattern->size(), (FrameSize{176, 144}));
    EXPECT_EQ(short_pattern->rate(), (FrameRate{25, 1}));
    EXPECT_EQ(short_pattern->frame_count(), 30);
    EXPECT_EQ(open_audio(options), nullptr);
}

TEST(OpenVideo, TellsY4mFromRawByContentAndChecksTheOptionsAgainstIt) {
    TemporaryFolder folder;
    std::string y4m = folder.file("clip.y4m", bytes_of("YUV4MPEG2 W4 H2 F25:1\nFRAME\n123456789012"));
    // A 4x2 frame takes 12 bytes, so these 24 bytes make the two frames counted below.
    std::string raw = folder.file("clip.yuv", std::vector<uint8_t>(24, 16));

    Options options;
    options.video_path = y4m;
    EXPECT_EQ(open_video(options)->size(), (FrameSize{4, 2}));
    // The header already states a rate, so giving one as an option is an error even though the
    // file itself is fine.
    options.rate = FrameRate{30, 1};
    EXPECT_NE(error_of(options).find("carries its own frame size and rate"), std::string::npos);

    options.video_path = raw;
    // Clearing the rate left from the y4m case gives the raw file neither size nor rate, which is
    // what this message is about.
    options.rate.reset();
    EXPECT_NE(error_of(options).find("is not a y4m file; for raw I420 input give --size"), std::string::npos);
    options.size = FrameSize{4, 2};
    options.rate = FrameRate{30, 1};
    auto reader = open_video(options);
    EXPECT_EQ(reader->frame_count(), 2);

    options.video_path = folder.path("missing.y4m");
    EXPECT_NE(error_of(options).find("cannot open"), std::string::npos);
}

TEST(Spool, APipeBecomesAFileThatCanBeReadTwice) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string text = "YUV4MPEG2 W4 H2 F25:1\nFRAME\nabcdefghijkl";
    // Nothing reads the pipe yet, so the text has to fit in its buffer or this write would block
    // for good.
    ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The reader sees the end of the data only once the write end is closed; left open, the copy
    // would wait forever.
    close(ends[1]);
    InputFile pipe_end = InputFile::adopt(fdopen(ends[0], "rb"), "a pipe");
    EXPECT_FALSE(pipe_end.remaining().has_value());

    InputFile copy = spool_to_temporary_file(pipe_end);
    EXPECT_EQ(copy.remaining(), static_cast<int64_t>(text.size()));
    std::vector<uint8_t> back(text.size());
    for (int round = 0; round < 2; ++round) {
        // The second round proves that the data stays available, which a pipe cannot offer.
        copy.seek(0);
        ASSERT_EQ(copy.read(back), text.size());
        EXPECT_EQ(std::string(back.begin(), back.end()), text);
    }
}

}  // namespace
}  // namespace asfenc
