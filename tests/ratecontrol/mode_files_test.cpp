// Files written through CAsfWriter in each bitrate mode from the changing
// clip, measured as a reader sees them: packet times and sizes from ffprobe,
// pictures decoded by ffmpeg, and the stream's rate fields in the header.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "asf_file_parser.h"
#include "changing_clip.h"
#include "clip_writer.h"
#include "probe.h"
#include "stream_measures.h"
#include "test_media.h"

namespace rc::test {
namespace {

using rt::test::probe_packets;
using rt::test::run_command;

const ClipShape clip;  // 12 s: 4 s static, 4 s fast motion, 4 s after a cut
constexpr double clip_seconds = 12.0;

std::vector<TimedSize> video_sizes(const std::string& path) {
    std::vector<TimedSize> sizes;
    for (const auto& p : probe_packets(path, "v")) sizes.push_back({std::llround(p.pts * 1000), p.size});
    return sizes;
}

// Bits per second of the pictures in [first, last) of the clip.
double stretch_bitrate(const std::vector<TimedSize>& sizes, int first, int last) {
    const std::vector<TimedSize> part(sizes.begin() + first, sizes.begin() + last);
    return average_bitrate(part, double(last - first) / clip.rate);
}

// Luma PSNR of the decoded file against the clip, over all pictures.
double luma_psnr(const std::string& path) {
    const std::string raw = run_command("ffmpeg -nostdin -v error -i '" + path +
                                        "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    const std::size_t frame_bytes = clip_frame(clip, 0).size();
    const std::size_t luma = static_cast<std::size_t>(clip.width * clip.height);
    if (raw.size() != frame_bytes * static_cast<std::size_t>(clip.frames())) return 0;
    double squared = 0;
    for (int i = 0; i < clip.frames(); ++i) {
        const std::vector<std::uint8_t> source = clip_frame(clip, i);
        const char* decoded = raw.data() + frame_bytes * static_cast<std::size_t>(i);
        for (std::size_t k = 0; k < luma; ++k) {
            const double d = double(static_cast<std::uint8_t>(decoded[k])) - source[k];
            squared += d * d;
        }
    }
    const double mse = squared / double(luma * static_cast<std::size_t>(clip.frames()));
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// The video stream's rate fields in the header.
struct HeaderRates {
    std::uint32_t bitrate = 0;
    std::uint32_t buffer_ms = 0;
    std::uint32_t peak_bitrate = 0;
    std::uint32_t peak_buffer_ms = 0;
    std::uint32_t listed_bitrate = 0;  // Stream Bitrate Properties
};

HeaderRates header_rates(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const asf_test::ParsedFile file = asf_test::parse_file(bytes);
    HeaderRates rates;
    if (const asf_test::ObjectSpan* extension = file.child(asf_test::ids::header_extension)) {
        std::size_t at = extension->offset + 46;
        while (at + 24 <= extension->offset + extension->size) {
            const std::uint64_t size = asf_test::read_le(bytes, at + 16, 8);
            if (size < 24) break;
            if (asf_test::read_guid(bytes, at) == asf_test::ids::extended_stream_properties &&
                asf_test::read_le(bytes, at + 72, 2) == 1) {
                rates.bitrate = static_cast<std::uint32_t>(asf_test::read_le(bytes, at + 40, 4));
                rates.buffer_ms = static_cast<std::uint32_t>(asf_test::read_le(bytes, at + 44, 4));
                rates.peak_bitrate = static_cast<std::uint32_t>(asf_test::read_le(bytes, at + 52, 4));
                rates.peak_buffer_ms = static_cast<std::uint32_t>(asf_test::read_le(bytes, at + 56, 4));
            }
            at += size;
        }
    }
    if (const asf_test::ObjectSpan* listed = file.child(asf_test::ids::stream_bitrate_properties)) {
        const std::uint64_t count = asf_test::read_le(bytes, listed->offset + 24, 2);
        for (std::uint64_t r = 0; r < count; ++r) {
            const std::size_t record = listed->offset + 26 + 6 * r;
            if ((asf_test::read_le(bytes, record, 2) & 0x7F) == 1)
                rates.listed_bitrate = static_cast<std::uint32_t>(asf_test::read_le(bytes, record + 2, 4));
        }
    }
    return rates;
}

class ModeFiles : public ::testing::Test {
protected:
    std::string write(const ModeSpec& mode, const ClipShape& shape = clip) {
        const std::string path = folder.path(std::string(mode.name) + ".wmv");
        std::string error;
        EXPECT_TRUE(write_clip(path, shape, mode, &error)) << error;
        return path;
    }

    // Every picture there, at its own time.
    static void expect_every_picture_on_time(const std::vector<TimedSize>& sizes) {
        ASSERT_EQ(sizes.size(), static_cast<std::size_t>(clip.frames()));
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_NEAR(double(sizes[i].ms - sizes[0].ms), 1000.0 * double(i) / clip.rate, 1.0) << "picture " << i;
    }

    rt::test::TempFolder folder;
};

TEST_F(ModeFiles, OnePassConstantBitrateMeetsTheRateWithinItsBuffer) {
    for (int kbps : {150, 300}) {
        const std::string path = write({.name = "cbr", .kbps = kbps, .audio = kbps == 300});
        const std::vector<TimedSize> sizes = video_sizes(path);
        expect_every_picture_on_time(sizes);
        const double rate = kbps * 1000.0;
        EXPECT_NEAR(average_bitrate(sizes, clip_seconds), rate, 0.05 * rate) << kbps << " kbit/s";
        EXPECT_LE(bucket_peak(sizes, rate), rate * 3.0) << kbps << " kbit/s";
        const HeaderRates header = header_rates(path);
        EXPECT_EQ(header.bitrate, rate);
        EXPECT_EQ(header.buffer_ms, 3000u);
        EXPECT_EQ(header.peak_bitrate, rate);
        EXPECT_EQ(header.peak_buffer_ms, 3000u);
        EXPECT_EQ(header.listed_bitrate, rate);
    }
}

TEST_F(ModeFiles, TwoPassConstantBitrateSpendsByComplexityForBetterQualityAtTheSameSize) {
    const std::string two_path = write({.name = "cbr2", .kbps = 300, .passes = 2, .pre_pass = true});
    const std::vector<TimedSize> two = video_sizes(two_path);
    expect_every_picture_on_time(two);
    EXPECT_NEAR(average_bitrate(two, clip_seconds), 300'000, 0.05 * 300'000);
    EXPECT_LE(bucket_peak(two, 300'000), 300'000 * 3.0);
    // The costly motion gets well over the static start: the bits follow the content (about
    // three times as many with the encoder's default tools; grain keeps the start from free).
    EXPECT_GT(stretch_bitrate(two, 100, 200), 2 * stretch_bitrate(two, 0, 100));

    // One pass, given at least as many bits as the two passes spent.
    const double two_rate = average_bitrate(two, clip_seconds);
    std::string one_path;
    double one_rate = 0;
    for (int kbps = 300; kbps <= 360 && one_rate < two_rate; kbps += 10) {
        one_path = write({.name = "cbr1", .kbps = kbps});
        one_rate = average_bitrate(video_sizes(one_path), clip_seconds);
    }
    ASSERT_GE(one_rate, two_rate);
    EXPECT_GT(luma_psnr(two_path), luma_psnr(one_path) + 1.0);
}

TEST_F(ModeFiles, QualityChoosesAConstantQuantiserAndHigherQualityGivesHigherPsnr) {
    double previous_psnr = 0;
    for (int quality : {10, 30, 50, 70, 90}) {
        const std::string path = write({.name = "quality", .kbps = 300, .quality = quality});
        const std::vector<TimedSize> sizes = video_sizes(path);
        expect_every_picture_on_time(sizes);
        const double psnr = luma_psnr(path);
        const double rate = average_bitrate(sizes, clip_seconds);
        EXPECT_GT(psnr, previous_psnr) << "quality " << quality;
        // One quantiser throughout: the bits follow the content.
        EXPECT_GT(stretch_bitrate(sizes, 100, 200), 1.5 * stretch_bitrate(sizes, 0, 100)) << "quality " << quality;
        // The header gives what the stream turned out to need.
        const HeaderRates header = header_rates(path);
        EXPECT_NEAR(header.bitrate, rate, 0.01 * rate) << "quality " << quality;
        EXPECT_EQ(header.listed_bitrate, header.bitrate);
        EXPECT_NEAR(header.buffer_ms, bucket_peak(sizes, header.bitrate) * 1000 / header.bitrate, 2.0);
        EXPECT_NEAR(header.peak_bitrate, window_peak_bitrate(sizes, 3000), 0.01 * header.peak_bitrate);
        EXPECT_EQ(header.peak_buffer_ms, 3000u);
        previous_psnr = psnr;
    }
}

TEST_F(ModeFiles, PeakConstrainedKeepsTheAverageAndNeverExceedsThePeakOverSixSeconds) {
    // The second clip's 6 s of motion after 12 s of flat grey would take far
    // more than the peak if the bits followed the costs alone.
    ClipShape capped;
    capped.static_frames = 300;
    capped.motion_frames = 150;
    capped.cut_frames = 25;
    capped.plain_static = true;
    struct Case {
        const char* name;
        ClipShape shape;
        int kbps;
        bool pre_pass;
        bool reaches_the_peak;
    };
    // Without its pre-pass the stream is written in one pass within the same
    // peak, its average as near as one pass gets (no promise). Its flat start
    // has no grain and costs nothing at any quantiser (grain one pass, which
    // cannot see the motion coming, would spend the bits on), and lasts 6 s,
    // which the 7 s after it can make good within the peak.
    ClipShape capped_free_start = capped;
    capped_free_start.static_frames = 150;
    capped_free_start.static_grain = false;
    for (const Case& c : {Case{"changing_clip", clip, 300, true, false}, Case{"long_flat_start", capped, 100, true, true},
                          Case{"no_pre_pass", capped_free_start, 100, false, false}}) {
        const std::string path =
            write({.name = c.name, .kbps = c.kbps, .quality = 50, .passes = 2, .pre_pass = c.pre_pass}, c.shape);
        const std::vector<TimedSize> sizes = video_sizes(path);
        ASSERT_EQ(sizes.size(), static_cast<std::size_t>(c.shape.frames())) << c.name;
        const double target = c.kbps * 1000.0;
        const double rate = average_bitrate(sizes, double(c.shape.frames()) / c.shape.rate);
        const double peak = window_peak_bitrate(sizes, 6000);
        if (c.pre_pass) {
            EXPECT_NEAR(rate, target, 0.03 * target) << c.name;
        } else {
            EXPECT_NEAR(rate, target, 0.1 * target) << c.name;
        }
        EXPECT_LE(peak, 2.5 * target) << c.name;
        if (c.reaches_the_peak) {
            EXPECT_GT(peak, 0.95 * 2.5 * target) << c.name;
        }
        const int motion = c.shape.static_frames;
        EXPECT_GT(stretch_bitrate(sizes, motion, motion + 100), 3 * stretch_bitrate(sizes, 0, 100)) << c.name;
        const HeaderRates header = header_rates(path);
        EXPECT_NEAR(header.bitrate, rate, 0.01 * rate) << c.name;
        EXPECT_EQ(header.listed_bitrate, header.bitrate) << c.name;
        EXPECT_NEAR(header.buffer_ms, bucket_peak(sizes, header.bitrate) * 1000 / header.bitrate, 2.0) << c.name;
        EXPECT_EQ(header.peak_bitrate, 2.5 * target) << c.name;
        EXPECT_EQ(header.peak_buffer_ms, 6000u) << c.name;
    }
}

TEST_F(ModeFiles, PicturesThatCannotFitAreRepeatedAndEveryPictureKeepsItsTime) {
    // Fine texture racing by at 20 kbit/s: even the coarsest quantiser costs
    // several times what the rate carries per picture.
    ClipShape hard;
    hard.static_frames = 0;
    hard.motion_frames = 100;
    hard.cut_frames = 0;
    const std::string path = write({.name = "too_hard", .kbps = 20}, hard);
    const std::vector<TimedSize> sizes = video_sizes(path);
    ASSERT_EQ(sizes.size(), 100u);
    EXPECT_LE(bucket_peak(sizes, 20'000), 20'000 * 3.0);
    for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(sizes[i].ms - sizes[0].ms, 40 * std::int64_t(i)) << "packet " << i;
    EXPECT_EQ(rt::test::decode_errors(path), "");
}

TEST_F(ModeFiles, PrePassVideoNeverReachesTheFileWhileItsAudioDoes) {
    const std::string path = write({.name = "two_pass_audio", .kbps = 300, .passes = 2, .pre_pass = true, .audio = true});
    // The real pass's pictures only, from the start.
    const std::vector<TimedSize> video = video_sizes(path);
    expect_every_picture_on_time(video);
    const auto audio = probe_packets(path, "a");
    ASSERT_FALSE(audio.empty());
    // Video starts again at the audio's start, after the audio encoder's
    // delay at most.
    EXPECT_GE(video.front().ms, std::llround(audio.front().pts * 1000));
    EXPECT_LT(double(video.front().ms) / 1000 - audio.front().pts, 0.1);
    // Audio of both passes, one after the other: twice the clip.
    EXPECT_NEAR(audio.back().pts - audio.front().pts, 2 * clip_seconds, 0.1);
    EXPECT_EQ(rt::test::decode_errors(path), "");
}

}  // namespace
}  // namespace rc::test
