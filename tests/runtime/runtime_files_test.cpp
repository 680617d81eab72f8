// Files written through the runtime's interfaces, read back by ffprobe.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "core/runtime_status.h"
#include "probe.h"
#include "runtime_fixtures.h"

namespace rt::test {
namespace {

// Writes complete files through the writer's interfaces and has ffprobe and ffmpeg read them back,
// so the checks rest on an independent reader. The fixture supplies a temporary folder and the
// codec catalogue from which each test builds its streams. Every test follows the same path: start
// writing, feed samples with times in units of 100 ns, end, let the setup go out of scope, and
// only then probe the file. The tests cover the offset between sound and picture, key frame
// spacing, and a file cut short by a full device.
class RuntimeFiles : public ::testing::Test {
protected:
    TempFolder folder;
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
};

TEST_F(RuntimeFiles, VideoAndAudioStartTogetherAfterTheAudioEncodersDelay) {
    VideoSpec spec;
    spec.width = 48;
    spec.height = 32;
    const std::string path = folder.path("sync.wmv");
    {
        WritingSetup setup =
            start_writing({video_config(catalogue.get(), spec), audio_config(catalogue.get(), AudioSpec{})}, path);
        // 1920 sample frames at 48 kHz last 40 ms, or 400,000 units, the same as one video frame,
        // so both streams advance in step.
        const std::vector<BYTE> tone = stereo_tone(1920);  // 40 ms
        for (QWORD i = 0; i < 25; ++i) {
            ASSERT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), i * 400'000,
                                  gray_i420_frame(48, 32, BYTE(i * 9))),
                      S_OK);
            ASSERT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.audio_input), i * 400'000, tone), S_OK);
        }
        ASSERT_EQ(setup.writer->EndWriting(), S_OK);
    }
    const auto video = probe_stream(path, "v");
    const auto audio = probe_stream(path, "a");
    EXPECT_EQ(video.at("codec_name"), "wmv3");
    EXPECT_EQ(video.at("width"), "48");
    EXPECT_EQ(video.at("height"), "32");
    EXPECT_EQ(video.at("nb_read_frames"), "25");
    EXPECT_EQ(audio.at("codec_name"), "wmav2");
    EXPECT_EQ(audio.at("sample_rate"), "48000");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_EQ(decode_errors(path), "");

    // The sound plays two blocks (2048 samples each at 48 kHz) late: the
    // encoder's warm-up and the priming readers drop; the video waits as long.
    const auto video_packets = probe_packets(path, "v");
    const auto audio_packets = probe_packets(path, "a");
    ASSERT_FALSE(video_packets.empty());
    ASSERT_FALSE(audio_packets.empty());
    // File times are whole milliseconds, so the tolerance leaves room for one millisecond of
    // rounding.
    EXPECT_NEAR(audio_packets.front().pts, 0.0, 0.0011);
    // 2 * 2048 / 48000 is about 0.0853 s, the delay by which the first picture follows the first
    // audio packet.
    EXPECT_NEAR(video_packets.front().pts, 2 * 2048.0 / 48000, 0.0011);
    EXPECT_NEAR(video_packets[1].pts - video_packets[0].pts, 0.04, 0.0011);
}

TEST_F(RuntimeFiles, KeyFramesComeAtLeastEveryMaxKeyFrameSpacing) {
    const VideoSpec spec;                    // 25 frames per second
    constexpr LONGLONG spacing = 2'000'000;  // 0.2 s: five frames
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), spec);
    ASSERT_EQ(query<IWMVideoMediaProps>(config.get(), IID_IWMVideoMediaProps)->SetMaxKeyFrameSpacing(spacing), S_OK);
    const std::string path = folder.path("keys.wmv");
    {
        WritingSetup setup = start_writing({config}, path);
        for (QWORD i = 0; i < 50; ++i)
            ASSERT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), i * 400'000,
                                  gray_i420_frame(spec.width, spec.height, BYTE(i * 3))),
                      S_OK);
        ASSERT_EQ(setup.writer->EndWriting(), S_OK);
    }
    const auto packets = probe_packets(path, "v");
    ASSERT_EQ(packets.size(), 50u);
    ASSERT_TRUE(packets.front().key);
    double last_key = packets.front().pts;
    for (const ProbedPacket& packet : packets) {
        // The distance is checked before last_key moves on, so a key frame is itself measured
        // against the key frame before it. At 0.2 s spacing the limit is 0.2011 s.
        EXPECT_LE(packet.pts - last_key, spacing / 1e7 + 0.0011) << "at " << packet.pts << " s";
        if (packet.key) last_key = packet.pts;
    }
}

TEST_F(RuntimeFiles, AFileThatOutgrowsItsDeviceReportsDiskFullAndStaysReadable) {
    // A file-size limit makes the device "full" at 48 KiB for this process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ignoring SIGXFSZ turns a write beyond the limit into an ordinary error; by default the
    // signal would end the process. Only the soft limit is lowered, so the saved one can be put
    // back afterwards.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 48 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    VideoSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.bitrate = 2'000'000;
    const std::string path = folder.path("full.wmv");
    HRESULT failure = S_OK;
    int frames = 0;
    {
        WritingSetup setup = start_writing({video_config(catalogue.get(), spec)}, path);
        // Stops at the first failure; the bound of 2000 keeps the test finite should none occur.
        // The counter also moves past the failing frame, so the later sample gets a fresh time.
        for (; frames < 2000 && SUCCEEDED(failure); ++frames) {
            // The luma gets a busy pattern that changes with each frame, which is expensive to
            // encode and fills the 48 KiB quickly.
            std::vector<BYTE> frame = gray_i420_frame(64, 64);
            for (std::size_t i = 0; i < 64 * 64; ++i)
                frame[i] = BYTE((i * 37 + std::size_t(frames) * 11) & 0xFF);
            failure =
                write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), QWORD(frames) * 400'000, frame);
        }
        EXPECT_EQ(failure, RT_E_DISK_FULL);
        // The file stays failed: later samples and the end say so too.
        EXPECT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), QWORD(frames) * 400'000,
                              gray_i420_frame(64, 64)),
                  RT_E_DISK_FULL);
        // Ending cannot succeed after a failed write, since the caller would take the file for
        // complete.
        EXPECT_EQ(setup.writer->EndWriting(), RT_E_DISK_FULL);
    }
    // Both process-wide settings are put back before ffprobe runs, because child processes inherit
    // the limit and an ignored signal.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    // The count includes the failing frame, so more than 2 means that at least two frames were
    // accepted, the number the reader must be able to decode below.
    EXPECT_GT(frames, 2);
    const auto video = probe_stream(path, "v");
    EXPECT_EQ(video.at("codec_name"), "wmv3");
    EXPECT_GE(std::stoi(video.at("nb_read_frames")), 2);
}

}  // namespace
}  // namespace rt::test
