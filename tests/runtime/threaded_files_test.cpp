// Files written through the writer hold the same packets at any thread count and instruction
// set: with a processor left for the caller a picture is coded while WriteSample has returned,
// and what it coded reaches the multiplexer at the next call, as it does inline.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "probe.h"
#include "runtime_fixtures.h"
#include "scoped_variable.h"
#include "writer/bframes_override.h"

namespace rt::test {
namespace {

constexpr int width = 176;  // 9 macroblock rows: 8 threads all at work
constexpr int height = 144;
constexpr int pictures = 40;
constexpr int scene_cut = 23;

// A texture that pans, and a different one from the scene cut on.
std::vector<BYTE> moving_frame(int n) {
    std::vector<BYTE> frame(width * height * 3 / 2);
    const int scene = n < scene_cut ? 0 : 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int u = x + 3 * n;
            const int v = y + n;
            const int value = scene == 0 ? (u * 7 + v * 3 + ((u / 8 + v / 8) % 2) * 60) % 256
                                         : ((u * u + v * 5) / 3 + ((u ^ v) & 16) * 4) % 256;
            frame[static_cast<std::size_t>(y * width + x)] = static_cast<BYTE>(value);
        }
    for (std::size_t k = width * height; k < frame.size(); ++k)
        frame[k] = static_cast<BYTE>(128 + (static_cast<int>(k) + n) % 17);
    return frame;
}

struct Case {
    const char* name;
    DWORD bitrate;
    bool vbr;
    DWORD quality;
    const char* b_pictures;
};

// Tight enough at 40 kbit/s for pictures coded again coarser and repeats.
const Case cases[] = {
    {"cbr", 300'000, false, 0, "0"},
    {"cbr_b_pictures", 300'000, false, 0, "2"},
    {"cbr_tight", 40'000, false, 0, "0"},
    {"quality", 0, true, 70, "1"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ThreadedFiles : public ::testing::TestWithParam<Case> {
protected:
    std::string write(const char* threads, const char* simd) {
        const Case& c = GetParam();
        const ScopedVariable thread_count("ASFW_THREADS", threads);
        const ScopedVariable simd_level("ASFW_SIMD", simd);
        const ScopedVariable b_pictures(bframes_variable, c.b_pictures);
        VideoSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitrate = c.bitrate;
        spec.vbr = c.vbr;
        spec.quality = c.quality;
        const std::string path = folder.path(std::string(c.name) + "_" + threads + "_" + (simd ? simd : "") + ".wmv");
        WritingSetup setup =
            start_writing({video_config(catalogue.get(), spec), audio_config(catalogue.get(), AudioSpec{})}, path);
        const std::vector<BYTE> tone = stereo_tone(1920);  // 40 ms, one picture's time
        for (int i = 0; i < pictures; ++i) {
            const QWORD time = static_cast<QWORD>(i) * 400'000;
            EXPECT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), time, moving_frame(i)),
                      S_OK);
            EXPECT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.audio_input), time, tone), S_OK);
        }
        EXPECT_EQ(setup.writer->EndWriting(), S_OK);
        // Every packet's stream, times, size and hash; the header's file id and date differ anyway.
        return run_command("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -c copy -f framemd5 -") + "size " +
               std::to_string(std::filesystem::file_size(path));
    }

    TempFolder folder;
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
};

TEST_P(ThreadedFiles, TheSameBytesOnOneTwoThreeAndEightThreadsAndWithoutSimd) {
    const std::string one = write("1", nullptr);
    ASSERT_NE(one.find("0,"), std::string::npos) << one;
    EXPECT_TRUE(one == write("2", nullptr)) << "2 threads";
    EXPECT_TRUE(one == write("3", nullptr)) << "3 threads";
    EXPECT_TRUE(one == write("8", nullptr)) << "8 threads";
    EXPECT_TRUE(one == write("8", "none")) << "8 threads, no SIMD";
}

INSTANTIATE_TEST_SUITE_P(Modes, ThreadedFiles, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace rt::test
