// Files with B pictures written through the runtime's interfaces, read back by ffprobe and
// ffmpeg: every picture shows at its time and in its order, with the first sound, the stream
// decodes without a warning, key frames are where seeks land, and a file cut short still reads
// up to the cut.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "probe.h"
#include "runtime_fixtures.h"
#include "scoped_variable.h"
#include "writer/bframes_override.h"

namespace rt::test {
namespace {

constexpr int pictures = 50;
constexpr int key_spacing = 25;  // pictures: one second at 25 per second
constexpr int first_level = 40;  // picture n is flat grey at first_level + 4n: slow change, B pictures
constexpr int level_step = 4;

class BPictureFiles : public ::testing::Test {
protected:
    // Video and sound, key frames every second, B pictures up to three.
    std::string write(const char* name) {
        const ScopedVariable b_pictures(bframes_variable, "3");
        VideoSpec spec;
        CountedRef<IWMStreamConfig> video = video_config(catalogue.get(), spec);
        EXPECT_EQ(query<IWMVideoMediaProps>(video.get(), IID_IWMVideoMediaProps)
                      ->SetMaxKeyFrameSpacing(key_spacing * spec.frame_duration),
                  S_OK);
        const std::string path = folder.path(name);
        WritingSetup setup = start_writing({video, audio_config(catalogue.get(), AudioSpec{})}, path);
        const std::vector<BYTE> tone = stereo_tone(1920);  // 40 ms
        for (QWORD i = 0; i < pictures; ++i) {
            EXPECT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), i * 400'000,
                                  gray_i420_frame(spec.width, spec.height, BYTE(first_level + level_step * i))),
                      S_OK);
            EXPECT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.audio_input), i * 400'000, tone), S_OK);
        }
        EXPECT_EQ(setup.writer->EndWriting(), S_OK);
        return path;
    }

    TempFolder folder;
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
};

TEST_F(BPictureFiles, EveryPictureShowsInOrderAtItsTimeWithTheFirstSound) {
    const std::string path = write("b.wmv");
    EXPECT_EQ(run_command("ffmpeg -nostdin -v warning -guess_layout_max 0 -i '" + path + "' -f null -", true), "");
    const std::string types = run_command(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type "
        "-of csv=p=0 '" +
        path + "'");
    EXPECT_NE(types.find('B'), std::string::npos) << types;

    // The decoder gives the pictures in display order: the grey levels climb.
    const std::string raw = run_command("ffmpeg -nostdin -v error -i '" + path +
                                        "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    const std::size_t luma = 64 * 48;
    const std::size_t frame_bytes = luma * 3 / 2;
    ASSERT_EQ(raw.size(), frame_bytes * pictures);
    for (int n = 0; n < pictures; ++n) {
        double sum = 0;
        for (std::size_t k = 0; k < luma; ++k)
            sum += static_cast<std::uint8_t>(raw[static_cast<std::size_t>(n) * frame_bytes + k]);
        // Within what the quantiser leaves, and nearer its own level than its neighbours'.
        EXPECT_NEAR(sum / double(luma), first_level + level_step * n, level_step / 2 + 0.5) << "picture " << n;
    }

    // Each picture at its own time, the first with the first sound (two blocks of 2048 samples
    // late). libavcodec gives the last one, which it holds until the stream ends, no time.
    const std::vector<double> shown = probe_frame_times(path);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(pictures));
    const auto audio = probe_packets(path, "a");
    ASSERT_FALSE(audio.empty());
    EXPECT_NEAR(shown.front() - audio.front().pts, 2 * 2048.0 / 48000, 0.0011);
    for (int n = 0; n + 1 < pictures; ++n)
        EXPECT_NEAR(shown[static_cast<std::size_t>(n)] - shown.front(), 0.04 * n, 0.0011) << "picture " << n;

    // Packets in decode order with decode times that go forward; a key frame at least every
    // second (flat pictures also make scene cuts).
    const auto packets = probe_packets(path, "v");
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(pictures));
    EXPECT_TRUE(packets.front().key);
    std::size_t last_key = 0;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        EXPECT_GT(packets[i].pts, packets[i - 1].pts) << "packet " << i;
        if (packets[i].key) last_key = i;
        EXPECT_LT(i - last_key, static_cast<std::size_t>(key_spacing)) << "packet " << i;
    }
}

TEST_F(BPictureFiles, SeeksLandOnKeyFramesAndAFileCutShortReadsToItsLastWholePacket) {
    const std::string path = write("b_seek.wmv");
    for (const double seconds : {0.5, 1.2, 1.9}) {
        const auto after = packets_after_seek(path, seconds);
        ASSERT_FALSE(after.empty()) << seconds;
        EXPECT_TRUE(after.front().key) << seconds;
        EXPECT_LE(after.front().pts, seconds + 0.1) << seconds;
    }

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto full = probe_packets(path, "v");
    const std::string cut = folder.path("b_cut.wmv");
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 2 / 3));
    }
    const auto read = probe_packets(cut, "v");
    ASSERT_GT(read.size(), 0u);
    ASSERT_LT(read.size(), full.size());
    // Every whole object before the cut as written; libavformat hands on the one the cut splits
    // as far as it goes.
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].pts, full[i].pts) << "packet " << i;
        if (i + 1 < read.size()) {
            EXPECT_EQ(read[i].size, full[i].size) << "packet " << i;
        } else {
            EXPECT_LE(read[i].size, full[i].size) << "packet " << i;
        }
    }
}

}  // namespace
}  // namespace rt::test
