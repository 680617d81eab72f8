// Memory over a recording must not grow with its length: one minute of
// media, faster than real time, with the live heap compared after 15 and
// after 60 seconds of it.
#include <gtest/gtest.h>

#include <cstdio>

#include "cut_file.h"
#include "process_memory.h"
#include "recording.h"
#include "test_media.h"

namespace asfw::faults {
namespace {

using rt::test::TempFolder;

constexpr int frames_per_second = 25;
constexpr int first_sample_seconds = 15;
constexpr int recording_seconds = 60;

// Between the two samples the live heap moves by up to about 2 KiB with what
// is in flight (objects waiting in the interleaver, the open packet, the
// encoders' buffers), and the seek index adds 8 bytes for every second: 5 KiB
// in all on one encoder thread. On worker threads what is in flight at a
// sample depends on the scheduling, a few KiB more (5.4 to 8.0 KiB measured
// on 15 threads of a loaded machine). A leak of 3 bytes for each video frame,
// audio block or data packet (about 1100, 1100 and 1900 of them in the 45 s
// between the samples) would still fail this.
constexpr std::int64_t tolerated_growth = 12 * 1024;

TEST(MemoryGrowth, LiveHeapStaysFlatOverAMinuteOfVideoAndAudio) {
    TempFolder folder;
    const std::string path = folder.path("minute.wmv");
    const RecordingSpec spec{.shape = {.width = 320, .height = 240, .rate = frames_per_second}, .kbps = 1000};
    CAsfWriter writer;
    ASSERT_TRUE(open_recording(writer, path, spec));
    media::HostMedia media(spec.shape);

    std::int64_t heap_at_first_sample = 0;
    std::int64_t heap_at_end = 0;
    for (int frame = 0; frame < recording_seconds * frames_per_second; ++frame) {
        ASSERT_EQ(write_frame(writer, media, frame, spec.audio), 0) << "frame " << frame;
        const int seconds_done = (frame + 1) / frames_per_second;
        if ((frame + 1) % frames_per_second != 0) {
            continue;
        }
        const auto heap = static_cast<std::int64_t>(memory::live_heap_bytes());
        if (seconds_done == first_sample_seconds) {
            heap_at_first_sample = heap;
        } else if (seconds_done == recording_seconds) {
            heap_at_end = heap;
        }
    }
    std::printf("live heap after %d s of media: %lld bytes; after %d s: %lld bytes; resident now: %llu bytes\n",
                first_sample_seconds, static_cast<long long>(heap_at_first_sample), recording_seconds,
                static_cast<long long>(heap_at_end), static_cast<unsigned long long>(memory::resident_bytes()));
    ASSERT_GT(heap_at_first_sample, 0) << "the allocator reports no live heap";
    EXPECT_LE(heap_at_end - heap_at_first_sample, tolerated_growth);

    ASSERT_EQ(writer.CloseFile(), 0);
    writer.Close();
    const CutFile file = examine_cut_file(path);
    EXPECT_EQ(file.decoded_video_frames, recording_seconds * frames_per_second);
    EXPECT_EQ(file.decode_errors, "");
}

}  // namespace
}  // namespace asfw::faults
