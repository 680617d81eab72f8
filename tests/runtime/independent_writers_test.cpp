// Several CAsfWriter objects, each on its own thread, writing at the same time:
// every file must come out exactly as the same settings give when written
// alone, and read cleanly in the reference reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "asf_file_parser.h"
#include "asf_writer.h"
#include "probe.h"
#include "test_media.h"

namespace rt::test {
namespace {

struct Recording {
    const char* name;
    int width;
    int height;
    int rate;
    int scale;
    int kbps;
    int quality;
    int passes;
    int audio_rate;  // 0: no audio stream
    int audio_channels;
    int frames;
};

// Between them: both bitrate modes, the pre-pass, no audio, mono and stereo,
// two input rates into the encoder's resampler, odd frame sizes.
constexpr Recording recordings[] = {
    {"cbr_stereo_48k", 64, 48, 25, 1, 300, 0, 1, 48000, 2, 30},
    {"quality_mono_44k", 48, 32, 30000, 1001, 200, 75, 1, 44100, 1, 30},
    {"two_pass_video_only", 40, 24, 15, 1, 250, 0, 2, 0, 0, 20},
    {"peak_constrained_odd_size", 33, 17, 10, 1, 150, 60, 2, 22050, 2, 20},
};

// A gradient that drifts with the frame index, so every frame differs.
std::vector<std::uint8_t> drifting_frame(int width, int height, int index) {
    std::vector<std::uint8_t> frame = gray_i420_frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(16 + (x * 5 + y * 3 + index * 7) % 220);
    return frame;
}

// What went wrong, or empty when every call gave its success result.
std::string write_recording(const Recording& r, const std::string& path, std::latch* start) {
    CAsfWriter writer;
    std::string failure;
    const auto check = [&](std::int32_t result, std::int32_t success, const std::string& call) {
        if (result != success && failure.empty()) failure = call + " returned " + std::to_string(result);
        return failure.empty();
    };
    const std::size_t frame_size = drifting_frame(r.width, r.height, 0).size();
    const auto frame_length = static_cast<std::int32_t>(frame_size);
    if (start != nullptr) start->arrive_and_wait();  // every writer's first call at once
    if (check(writer.Init(), 0, "Init") &&
        check(writer.AddVideo(r.width, r.height, r.rate, r.scale, r.kbps, r.quality, r.passes), 0, "AddVideo") &&
        (r.audio_rate == 0 || check(writer.AddAudio(r.audio_rate, r.audio_channels, 128), 1, "AddAudio")) &&
        check(writer.OpenFile(path.c_str()), 0, "OpenFile")) {
        if (r.passes == 2 && check(writer.StartPrePass(), 0, "StartPrePass")) {
            for (int i = 0; i < r.frames && failure.empty(); ++i)
                check(writer.WriteSample(0, drifting_frame(r.width, r.height, i).data(), frame_length), 0,
                      "pre-pass frame " + std::to_string(i));
            check(writer.EndPrePass(), 0, "EndPrePass");
        }
        std::int64_t audio_frames_sent = 0;
        for (int i = 0; i < r.frames && failure.empty(); ++i) {
            check(writer.WriteSample(0, drifting_frame(r.width, r.height, i).data(), frame_length), 0,
                  "frame " + std::to_string(i));
            if (r.audio_rate == 0) continue;
            // The raw input is 48 kHz stereo, whatever the encoded format.
            const std::int64_t until = std::int64_t{i + 1} * r.scale * 48000 / r.rate;
            const std::vector<std::uint8_t> block = stereo_tone(static_cast<std::uint32_t>(until - audio_frames_sent));
            audio_frames_sent = until;
            check(writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size())), 0,
                  "audio block " + std::to_string(i));
        }
        check(writer.CloseFile(), 0, "CloseFile");
    }
    writer.Close();
    return failure;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The media objects of a file: what its streams carry, apart from the file's
// own identity and creation time in the header.
std::vector<asf_test::Assembled> media_objects(const std::string& path) {
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    const asf_test::ParsedFile parsed = asf_test::parse_file(bytes);
    EXPECT_TRUE(parsed.problems.empty()) << path << ": " << parsed.problems.front();
    return parsed.objects;
}

void expect_same_objects(const std::vector<asf_test::Assembled>& got, const std::vector<asf_test::Assembled>& want,
                         const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].stream_number, want[i].stream_number) << what << ", object " << i;
        EXPECT_EQ(got[i].presentation_ms, want[i].presentation_ms) << what << ", object " << i;
        EXPECT_EQ(got[i].key_frame, want[i].key_frame) << what << ", object " << i;
        EXPECT_TRUE(got[i].bytes == want[i].bytes) << what << ", object " << i << " differs";
    }
}

TEST(IndependentWriters, ConcurrentWritersEachWriteTheFileTheyWouldWriteAlone) {
    constexpr int copies = 2;  // two writers with the same settings, besides different ones
    const std::size_t writers = std::size(recordings) * copies;
    TempFolder folder;
    const auto concurrent_path = [&](std::size_t writer) {
        return folder.path(std::string(recordings[writer % std::size(recordings)].name) + "_" + std::to_string(writer) +
                           ".wmv");
    };

    std::vector<std::string> failures(writers);
    {
        std::latch start(static_cast<std::ptrdiff_t>(writers));
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                failures[w] = write_recording(recordings[w % std::size(recordings)], concurrent_path(w), &start);
            });
    }
    for (std::size_t w = 0; w < writers; ++w)
        ASSERT_EQ(failures[w], "") << concurrent_path(w);

    for (std::size_t r = 0; r < std::size(recordings); ++r) {
        const Recording& recording = recordings[r];
        const std::string alone = folder.path(std::string(recording.name) + "_alone.wmv");
        ASSERT_EQ(write_recording(recording, alone, nullptr), "") << alone;
        const std::vector<asf_test::Assembled> want = media_objects(alone);
        ASSERT_GE(want.size(), static_cast<std::size_t>(recording.frames)) << alone;
        for (std::size_t w = r; w < writers; w += std::size(recordings)) {
            const std::string path = concurrent_path(w);
            SCOPED_TRACE(path);
            expect_same_objects(media_objects(path), want, path);
            EXPECT_EQ(probe_stream(path, "v").at("nb_read_frames"), std::to_string(recording.frames));
            if (recording.audio_rate != 0) {
                EXPECT_EQ(probe_stream(path, "a").at("sample_rate"), std::to_string(recording.audio_rate));
            }
            EXPECT_EQ(decode_errors(path), "");
        }
    }
}

}  // namespace
}  // namespace rt::test
