// Files written by CAsfWriter over this runtime, checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "asf_writer.h"
#include "probe.h"
#include "test_media.h"

namespace rt::test {
namespace {

struct FileSpec {
    const char* name;
    int width = 64;
    int height = 48;
    int rate = 25;
    int scale = 1;
    int frames = 25;
    int kbps = 300;
    int quality = 0;
    int passes = 1;
    bool pre_pass = false;
    int audio_rate = 0;  // 0: no audio stream
    int audio_channels = 2;
    int audio_kbps = 128;
};

void PrintTo(const FileSpec& spec, std::ostream* out) {
    *out << spec.width << "x" << spec.height << " at " << spec.rate << "/" << spec.scale << " fps, " << spec.frames
         << " frames, " << spec.kbps << " kbps, quality " << spec.quality << ", " << spec.passes << " pass(es)"
         << (spec.pre_pass ? " with a pre-pass" : "");
    if (spec.audio_rate == 0)
        *out << ", no audio";
    else
        *out << ", audio " << spec.audio_rate << " Hz x" << spec.audio_channels << " up to " << spec.audio_kbps
             << " kbps";
}

// A picture that moves: a bright square crossing a gradient.
std::vector<std::uint8_t> pattern_frame(int width, int height, int index) {
    std::vector<std::uint8_t> frame = gray_i420_frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool square = std::abs(x - (index * 3) % width) < width / 6 && std::abs(y - height / 2) < height / 6;
            frame[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(square ? 235 : 16 + (x * 200 / width + y * 20 / height) % 220);
        }
    return frame;
}

// Raw 48 kHz stereo for frames [0, count): for each frame, the bytes up to its end time.
std::vector<std::vector<std::uint8_t>> audio_blocks_per_frame(const FileSpec& spec) {
    std::vector<std::vector<std::uint8_t>> blocks;
    std::int64_t samples_sent = 0;
    for (int i = 1; i <= spec.frames; ++i) {
        const std::int64_t until = std::int64_t{i} * spec.scale * 48000 / spec.rate;
        blocks.push_back(stereo_tone(static_cast<std::uint32_t>(until - samples_sent)));
        samples_sent = until;
    }
    return blocks;
}

// Writes the file; the results of every call must be the success ones.
void write_file(const std::string& path, const FileSpec& spec) {
    CAsfWriter writer;
    ASSERT_EQ(writer.Init(), 0);
    ASSERT_EQ(writer.AddVideo(spec.width, spec.height, spec.rate, spec.scale, spec.kbps, spec.quality, spec.passes), 0);
    if (spec.audio_rate) {
        ASSERT_EQ(writer.AddAudio(spec.audio_rate, spec.audio_channels, spec.audio_kbps), 1);
    }
    ASSERT_EQ(writer.OpenFile(path.c_str()), 0);
    const auto frame_size = static_cast<std::int32_t>(pattern_frame(spec.width, spec.height, 0).size());
    if (spec.pre_pass) {
        ASSERT_EQ(writer.StartPrePass(), 0);
        for (int i = 0; i < spec.frames; ++i) {
            ASSERT_EQ(writer.WriteSample(0, pattern_frame(spec.width, spec.height, i).data(), frame_size), 0);
        }
        ASSERT_EQ(writer.EndPrePass(), 0);
    }
    const auto audio = spec.audio_rate ? audio_blocks_per_frame(spec) : std::vector<std::vector<std::uint8_t>>{};
    for (int i = 0; i < spec.frames; ++i) {
        ASSERT_EQ(writer.WriteSample(0, pattern_frame(spec.width, spec.height, i).data(), frame_size), 0) << i;
        if (!audio.empty()) {
            const auto& block = audio[static_cast<std::size_t>(i)];
            ASSERT_EQ(writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size())), 0);
        }
    }
    EXPECT_GT(writer.GetFileSize(), 0u);
    ASSERT_EQ(writer.CloseFile(), 0);
    writer.Close();
}

double frame_seconds(const FileSpec& spec) { return double(spec.scale) / spec.rate; }

class AsfWriterFiles : public ::testing::TestWithParam<FileSpec> {
protected:
    TempFolder folder;
};

TEST_P(AsfWriterFiles, ReferenceReaderReadsTheFileAsWritten) {
    const FileSpec& spec = GetParam();
    const std::string path = folder.path(std::string(spec.name) + ".wmv");
    write_file(path, spec);
    ASSERT_TRUE(std::filesystem::exists(path));

    const auto video = probe_stream(path, "v");
    EXPECT_EQ(video.at("codec_name"), "wmv3");
    EXPECT_EQ(video.at("width"), std::to_string(spec.width));
    EXPECT_EQ(video.at("height"), std::to_string(spec.height));
    EXPECT_EQ(video.at("nb_read_frames"), std::to_string(spec.frames));
    if (spec.audio_rate) {
        const auto audio = probe_stream(path, "a");
        EXPECT_EQ(audio.at("codec_name"), "wmav2");
        EXPECT_EQ(audio.at("sample_rate"), std::to_string(spec.audio_rate));
        EXPECT_EQ(audio.at("channels"), std::to_string(spec.audio_channels));
    } else {
        EXPECT_TRUE(probe_stream(path, "a").empty());
    }
    EXPECT_EQ(decode_errors(path), "");

    // Video times: one per frame, rising by the frame duration (1 ms resolution).
    const auto packets = probe_packets(path, "v");
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(spec.frames));
    for (std::size_t i = 1; i < packets.size(); ++i) {
        EXPECT_GT(packets[i].pts, packets[i - 1].pts) << "packet " << i;
        EXPECT_NEAR(packets[i].pts - packets[0].pts, double(i) * frame_seconds(spec), 0.0011) << "packet " << i;
    }
    // The sound given ends with the video, so the file does too: the padding
    // of the last audio block does not count. ffprobe gives each stream the
    // file's duration, on the millisecond clock.
    const double video_end = packets.back().pts + frame_seconds(spec);
    EXPECT_NEAR(std::stod(video.at("duration")), video_end, 0.002);
    if (spec.audio_rate) {
        const auto audio = probe_packets(path, "a");
        ASSERT_FALSE(audio.empty());
        for (std::size_t i = 1; i < audio.size(); ++i)
            EXPECT_GT(audio[i].pts, audio[i - 1].pts) << "audio " << i;
    }
}

const FileSpec file_specs[] = {
    {.name = "video_only_25fps"},
    {.name = "video_only_ntsc", .width = 80, .height = 64, .rate = 30000, .scale = 1001, .frames = 30},
    {.name = "stereo_48k_ntsc",
     .width = 96,
     .height = 64,
     .rate = 30000,
     .scale = 1001,
     .frames = 30,
     .audio_rate = 48000},
    {.name = "mono_44k_25fps", .frames = 25, .audio_rate = 44100, .audio_channels = 1, .audio_kbps = 64},
    {.name = "stereo_44k_odd_size", .width = 33, .height = 17, .frames = 20, .audio_rate = 44100},
    {.name = "mono_48k_quality", .quality = 70, .audio_rate = 48000, .audio_channels = 1, .audio_kbps = 96},
    {.name = "two_pass_cbr", .frames = 20, .passes = 2, .pre_pass = true, .audio_rate = 48000},
    {.name = "vga_peak_constrained",
     .width = 640,
     .height = 480,
     .frames = 12,
     .kbps = 2000,
     .quality = 50,
     .passes = 2,
     .pre_pass = true,
     .audio_rate = 48000},
};

INSTANTIATE_TEST_SUITE_P(Files, AsfWriterFiles, ::testing::ValuesIn(file_specs),
                         [](const auto& test) { return std::string(test.param.name); });

// The runtime codes each picture on ASFW_THREADS threads; the video written must be the same
// on one thread and on several, the rate control's retries included.
TEST(AsfWriterFiles, VideoIsTheSameOnOneThreadAndOnSeveral) {
    TempFolder folder;
    const FileSpec spec{.name = "threads", .width = 176, .height = 144, .frames = 30, .kbps = 150, .audio_rate = 48000};
    std::vector<std::string> video_hashes;
    for (const char* threads : {"1", "3"}) {
        ASSERT_EQ(::setenv("ASFW_THREADS", threads, 1), 0);
        const std::string path = folder.path(std::string("threads_") + threads + ".wmv");
        write_file(path, spec);
        video_hashes.push_back(run_command("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f md5 -"));
    }
    ::unsetenv("ASFW_THREADS");
    EXPECT_EQ(video_hashes[0].rfind("MD5=", 0), 0u) << video_hashes[0];
    EXPECT_EQ(video_hashes[1], video_hashes[0]);
}

// Index of the first 16-bit sample at least half the test tone's level.
std::size_t first_loud_sample(const std::string& pcm) {
    std::size_t index = 0;
    for (; index * 2 + 1 < pcm.size(); ++index) {
        std::int16_t sample = 0;
        std::memcpy(&sample, pcm.data() + index * 2, 2);
        if (std::abs(sample) >= 4000) break;
    }
    return index;
}

// Seconds of the first buffer the sink named `name` received, from the
// "<name> got times start: H:MM:SS.NNNNNNNNN" line that GStreamer's base sink
// logs at debug level 5 (logged as each buffer arrives; the -v property
// notices lose buffers under load); negative when there is none.
double first_gstreamer_start(const std::string& log, const std::string& name) {
    const std::size_t at = log.find("<" + name + "> got times start: ");
    if (at == std::string::npos) return -1;
    int hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(log.c_str() + at + name.size() + 2, " got times start: %d:%d:%lf", &hours, &minutes, &seconds) != 3)
        return -1;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// At every rate the catalogue offers: libavcodec drops a WMA stream's first
// two blocks and GStreamer plays them, so they must be priming, and either
// way the host's first sample comes with the first picture. The file lasts
// until the media ends.
class FirstSoundAndEnd : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { write_file(path, spec); }

    TempFolder folder;
    const int rate = GetParam();
    const FileSpec spec{.name = "first_sound",
                        .frames = 25,
                        .audio_rate = rate,
                        .audio_channels = rate >= 22050 ? 2 : 1,
                        .audio_kbps = 48};
    const std::string path = folder.path("first_sound.wmv");
    const std::string quoted_path = "'" + path + "'";
};

TEST_P(FirstSoundAndEnd, TheHostsFirstSampleComesWithTheFirstPicture) {
    EXPECT_EQ(decode_errors(path), "");
    const auto pictures = probe_packets(path, "v");
    ASSERT_EQ(pictures.size(), 25u);
    const std::string first_audio = run_command(
        "ffprobe -v error -select_streams a:0 -show_entries frame=pts_time "
        "-read_intervals %+#4 -of csv=p=0 " +
        quoted_path);
    ASSERT_FALSE(first_audio.empty());
    // Both times are on the file's millisecond clock.
    EXPECT_NEAR(std::stod(first_audio), pictures.front().pts, 0.0011);

    // The host's tone starts at its first sample: loud within 1 ms of the
    // decoded start, where the priming would be silent.
    const std::string pcm = run_command("ffmpeg -v error -i " + quoted_path + " -map 0:a -ac 1 -f s16le -");
    // All of the host's second of sound (16-bit mono).
    ASSERT_GE(pcm.size(), 2u * static_cast<unsigned>(rate));
    EXPECT_LE(double(first_loud_sample(pcm)), 0.001 * rate);

    // Play duration less preroll, which ffprobe gives each stream (and
    // GStreamer, VLC and MediaInfo give the file): the last picture's end,
    // as the sound ends with it, on the millisecond clock that ffprobe cuts.
    const double media_end = pictures.back().pts + frame_seconds(spec);
    EXPECT_NEAR(std::stod(probe_stream(path, "v").at("duration")), media_end, 0.0011);
    EXPECT_NEAR(std::stod(probe_stream(path, "a").at("duration")), media_end, 0.0011);
}

TEST_P(FirstSoundAndEnd, GStreamerPlaysTheHostsFirstSampleWithTheFirstPicture) {
    if (run_command("command -v gst-launch-1.0").empty())
        GTEST_SKIP() << "gst-launch-1.0 is missing; scripts/install_deps.sh installs it";
    const std::string raw = folder.path("first_sound.raw");
    // A registry of its own: parallel first runs that share the user's
    // registry rebuild it at once and may see it half written.
    const std::string log =
        run_command("GST_DEBUG_NO_COLOR=1 GST_DEBUG=basesink:5 GST_REGISTRY='" + folder.path("gst_registry.bin") +
                        "' gst-launch-1.0 filesrc location=" + quoted_path +
                        " ! decodebin name=d d. ! queue ! audioconvert ! "
                        "audio/x-raw,format=S16LE,channels=1 ! filesink name=A sync=false location='" +
                        raw + "' d. ! queue ! fakesink name=V sync=false",
                    true);
    const double audio_start = first_gstreamer_start(log, "A");
    const double first_picture = first_gstreamer_start(log, "V");
    ASSERT_GE(audio_start, 0) << log;
    ASSERT_GE(first_picture, 0) << log;
    std::ifstream file(raw, std::ios::binary);
    const std::string pcm((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(pcm.size(), 2u * static_cast<unsigned>(rate));
    // GStreamer plays the priming, so the tone comes that far into its sound.
    // The millisecond clock and the tone's rise to half its level (0.2 ms)
    // bound the difference.
    const double heard = audio_start + double(first_loud_sample(pcm)) / rate;
    EXPECT_NEAR(heard, first_picture, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, FirstSoundAndEnd, ::testing::Values(48000, 44100, 32000, 22050, 16000, 11025, 8000),
                         [](const auto& test) { return std::to_string(test.param) + "Hz"; });

TEST(AsfWriterFailures, UnwritablePathAndWrongFrameLengthGiveMinusOne) {
    TempFolder folder;
    CAsfWriter writer;
    ASSERT_EQ(writer.Init(), 0);
    ASSERT_EQ(writer.AddVideo(32, 32, 25, 1, 200, 0, 1), 0);
    EXPECT_EQ(writer.OpenFile(folder.path("missing/out.wmv").c_str()), -1);
    EXPECT_EQ(writer.OpenFile(folder.path("").c_str()), -1);
    writer.Close();

    ASSERT_EQ(writer.Init(), 0);
    ASSERT_EQ(writer.AddVideo(32, 32, 25, 1, 200, 0, 1), 0);
    ASSERT_EQ(writer.OpenFile(folder.path("ok.wmv").c_str()), 0);
    const std::vector<std::uint8_t> frame = pattern_frame(32, 32, 0);
    EXPECT_EQ(writer.WriteSample(0, frame.data(), static_cast<std::int32_t>(frame.size()) - 1), -1);
    EXPECT_EQ(writer.WriteSample(0, frame.data(), static_cast<std::int32_t>(frame.size())), 0);
    EXPECT_EQ(writer.CloseFile(), 0);
    writer.Close();
}

TEST(AsfWriterFailures, StreamsTheRuntimeCannotWriteAreRefusedAtOnce) {
    CAsfWriter writer;
    ASSERT_EQ(writer.Init(), 0);
    EXPECT_EQ(writer.AddVideo(4097, 480, 25, 1, 1000, 0, 1), -1);
    EXPECT_EQ(writer.AddVideo(640, 0, 25, 1, 1000, 0, 1), -1);
    EXPECT_EQ(writer.AddVideo(640, 480, 25, 1, 1000, 0, 3), -1);  // 3 passes
    EXPECT_EQ(writer.AddVideo(640, 480, 25, 1, 0, 0, 1), -1);     // no bitrate in CBR
    EXPECT_EQ(writer.AddAudio(96000, 2, 128), -1);                // no format at 96 kHz
    writer.Close();
}

TEST(AsfWriterFailures, PrePassOnlyForTwoPassVideo) {
    TempFolder folder;
    for (int passes : {1, 2}) {
        CAsfWriter writer;
        ASSERT_EQ(writer.Init(), 0);
        ASSERT_EQ(writer.AddVideo(32, 32, 25, 1, 200, 0, passes), 0);
        ASSERT_EQ(writer.OpenFile(folder.path("pass.wmv").c_str()), 0);
        EXPECT_EQ(writer.StartPrePass(), passes == 2 ? 0 : -1) << passes << " passes";
        EXPECT_EQ(writer.EndPrePass(), 0);
        EXPECT_EQ(writer.CloseFile(), 0);
        writer.Close();
    }
}

TEST(AsfWriterFailures, TwoPassProfileWithoutPrePassIsWrittenInOnePass) {
    TempFolder folder;
    const std::string path = folder.path("no_pre_pass.wmv");
    FileSpec spec{.name = "no_pre_pass", .frames = 10, .passes = 2};
    write_file(path, spec);
    EXPECT_EQ(probe_stream(path, "v").at("nb_read_frames"), "10");
    EXPECT_EQ(decode_errors(path), "");
}

TEST(AsfWriterFiles, SeekIntoTheMiddleLandsOnAKeyFrameNearTheTarget) {
    const FileSpec specs[] = {
        {.name = "seek_25fps", .frames = 250, .audio_rate = 48000},
        {.name = "seek_ntsc", .rate = 30000, .scale = 1001, .frames = 300},
    };
    for (const FileSpec& spec : specs) {
        TempFolder folder;
        const std::string path = folder.path(std::string(spec.name) + ".wmv");
        write_file(path, spec);
        const double target = spec.frames * frame_seconds(spec) / 2;
        const auto packets = packets_after_seek(path, target);
        ASSERT_FALSE(packets.empty()) << spec.name;
        EXPECT_TRUE(packets.front().key) << spec.name;
        // At or before the target, by at most the library's key-frame spacing of 4 s plus the
        // index's one-second step; the 10-s files have key frames at 0, 4 and 8 s.
        EXPECT_LE(packets.front().pts, target + frame_seconds(spec)) << spec.name;
        EXPECT_GE(packets.front().pts, target - 5.0) << spec.name;
        EXPECT_GT(packets.front().pts, 1.0) << spec.name;
    }
}

TEST(AsfWriterFiles, AFileCutShortMidWriteOpensAndDecodesUpToTheCut) {
    TempFolder folder;
    const std::string path = folder.path("whole.wmv");
    const FileSpec spec{.name = "whole", .width = 96, .height = 64, .frames = 50, .kbps = 800, .audio_rate = 48000};
    write_file(path, spec);
    // What a writer that died midway leaves: the header and the packets so far.
    const auto size = std::filesystem::file_size(path);
    const std::string cut = folder.path("cut.wmv");
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes(size * 6 / 10);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto video = probe_stream(cut, "v");
    ASSERT_EQ(video.at("codec_name"), "wmv3");
    const int frames = std::stoi(video.at("nb_read_frames"));
    EXPECT_GE(frames, 20);
    EXPECT_LT(frames, 50);
    // At most the frame cut in half decodes short.
    const std::string errors = decode_errors(cut);
    EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

}  // namespace
}  // namespace rt::test
