// Files written through CAsfWriter in each bitrate mode from the changing
// clip, measured as a reader sees them: packet times and sizes from ffprobe,
// pictures decoded by ffmpeg, and the stream's rate fields in the header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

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
    for (const auto& p : probe_packets(path, "v"))
        sizes.push_back({std::llround(p.pts * 1000), p.size});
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
        EXPECT_NEAR(average_bitrate(sizes, clip_seconds), rate, 0.03 * rate) << kbps << " kbit/s";
        EXPECT_LE(bucket_peak(sizes, rate), rate * 3.0) << kbps << " kbit/s";
        const HeaderRates header = header_rates(path);
        EXPECT_EQ(header.bitrate, rate);
        EXPECT_EQ(header.buffer_ms, 3000u);
        EXPECT_EQ(header.peak_bitrate, rate);
        EXPECT_EQ(header.peak_buffer_ms, 3000u);
        EXPECT_EQ(header.listed_bitrate, rate);
    }
}

// A recording shorter than its buffer ends with what the bucket holds: one pass keeps the level it
// steers to in proportion to the time gone, and a cut coded finer that comes out a P picture goes
// back to its step. The motion's start still weighs on 1.6 s: 17 and 22 % over here (with B
// pictures 28 and 27 %), where the whole level from the start gave 33 and 37 % (41, 45).
TEST_F(ModeFiles, OnePassConstantBitrateMeetsTheRateOverAClipShorterThanItsBuffer) {
    const ClipShape short_clip{.static_frames = 10, .motion_frames = 30, .cut_frames = 0};
    const double seconds = double(short_clip.frames()) / short_clip.rate;
    for (int kbps : {150, 300}) {
        const std::vector<TimedSize> sizes = video_sizes(write({.name = "short", .kbps = kbps}, short_clip));
        ASSERT_EQ(sizes.size(), static_cast<std::size_t>(short_clip.frames()));
        const double rate = kbps * 1000.0;
        EXPECT_NEAR(average_bitrate(sizes, seconds), rate, 0.3 * rate) << kbps << " kbit/s";
        EXPECT_LE(bucket_peak(sizes, rate), rate * 3.0) << kbps << " kbit/s";
    }
}

TEST_F(ModeFiles, TwoPassConstantBitrateSpendsByComplexityForBetterQualityAtTheSameSize) {
    const std::string two_path = write({.name = "cbr2", .kbps = 300, .passes = 2, .pre_pass = true});
    const std::vector<TimedSize> two = video_sizes(two_path);
    expect_every_picture_on_time(two);
    EXPECT_NEAR(average_bitrate(two, clip_seconds), 300'000, 0.02 * 300'000);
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
    // Over 1 dB without B pictures (1.31); with them (the suite runs again with three) 0.44 dB,
    // over the 0.4 two passes must give: 0.54 before effort 3 tried intra above half the
    // activity, which gains one pass 0.13 dB and two passes 0.03 here.
    const char* const bframes = std::getenv("ASFW_BFRAMES");
    const bool b_pictures = bframes != nullptr && *bframes != '\0' && std::string(bframes) != "0";
    EXPECT_GT(luma_psnr(two_path), luma_psnr(one_path) + (b_pictures ? 0.4 : 1.0));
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
    for (const Case& c :
         {Case{"changing_clip", clip, 300, true, false}, Case{"long_flat_start", capped, 100, true, true},
          Case{"no_pre_pass", capped_free_start, 100, false, false}}) {
        const std::string path =
            write({.name = c.name, .kbps = c.kbps, .quality = 50, .passes = 2, .pre_pass = c.pre_pass}, c.shape);
        const std::vector<TimedSize> sizes = video_sizes(path);
        ASSERT_EQ(sizes.size(), static_cast<std::size_t>(c.shape.frames())) << c.name;
        const double target = c.kbps * 1000.0;
        const double rate = average_bitrate(sizes, double(c.shape.frames()) / c.shape.rate);
        const double peak = window_peak_bitrate(sizes, 6000);
        if (c.pre_pass) {
            EXPECT_NEAR(rate, target, 0.02 * target) << c.name;
        } else {
            EXPECT_NEAR(rate, target, 0.1 * target) << c.name;
        }
        EXPECT_LE(peak, 2.5 * target) << c.name;
        if (c.reaches_the_peak) {
            // The plan fills the window to 90 % of the peak, the rest left for its misses, which
            // the flat start's grain makes here (with three B pictures 77 %: their misses differ).
            EXPECT_GT(peak, 0.75 * 2.5 * target) << c.name;
        }
        const int motion = c.shape.static_frames;
        // The motion takes three times the flat start's rate (with three B pictures 2.99 times on
        // long_flat_start: theirs codes cheaper).
        EXPECT_GT(stretch_bitrate(sizes, motion, motion + 100), 2.9 * stretch_bitrate(sizes, 0, 100)) << c.name;
        const HeaderRates header = header_rates(path);
        EXPECT_NEAR(header.bitrate, rate, 0.01 * rate) << c.name;
        EXPECT_EQ(header.listed_bitrate, header.bitrate) << c.name;
        EXPECT_NEAR(header.buffer_ms, bucket_peak(sizes, header.bitrate) * 1000 / header.bitrate, 2.0) << c.name;
        EXPECT_EQ(header.peak_bitrate, 2.5 * target) << c.name;
        EXPECT_EQ(header.peak_buffer_ms, 6000u) << c.name;
    }
}

// The coding report the runtime writes into the header, as ffprobe shows it (format tags).
std::map<std::string, std::int64_t> report_tags(const std::string& path) {
    std::istringstream lines(run_command("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + path + "'"));
    std::map<std::string, std::int64_t> tags;
    std::string line;
    const std::string prefix = "TAG:RateControl.";
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (line.rfind(prefix, 0) == 0 && equals != std::string::npos)
            tags[line.substr(prefix.size(), equals - prefix.size())] = std::stoll(line.substr(equals + 1));
    }
    return tags;
}

// A repeat as the encoder writes it: a P picture at PQINDEX 31 whose MVMODE is half-sample
// bilinear, which the stream's own P pictures (in the mode of their effort) never use.
// A repeat is a P picture at PQINDEX 31 in half-sample bilinear mode with every macroblock
// skipped: a few bytes. Coded P pictures take that mode and quantiser too, but not that size.
bool is_repeat(const std::vector<std::uint8_t>& picture) {
    if (picture.size() < 2 || picture.size() > 12 || (picture[0] & 0x3F) != 0x3F)
        return false;     // FRMCNT, PTYPE P, PQINDEX 31
    std::size_t bit = 9;  // past PQUANTIZER
    const auto next = [&] {
        return bit / 8 < picture.size() && ((picture[bit / 8] >> (7 - bit % 8)) & 1) != 0 && ++bit;
    };
    // MVRANGE: 0, 10, 110 or 111.
    for (int i = 0; i < 3; ++i) {
        const bool one = next();
        if (!one) {
            ++bit;
            break;
        }
    }
    return next();  // MVMODE at PQUANT > 12: a lone 1 is half-sample bilinear
}

// Per decoded frame its MD5, as ffmpeg decodes the file.
std::vector<std::string> decoded_frame_hashes(const std::string& path) {
    std::istringstream lines(
        run_command("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -fps_mode passthrough -f framemd5 -"));
    std::vector<std::string> hashes;
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

struct StarvedCase {
    const char* name;
    ClipShape shape;
    ModeSpec mode;
    bool repeats;              // some pictures cannot fit
    bool key_frames_overflow;  // some key frames cannot fit either
};

ClipShape shape_of(int width, int height, int static_frames, int motion_frames, int cut_frames) {
    ClipShape shape;
    shape.width = width;
    shape.height = height;
    shape.static_frames = static_frames;
    shape.motion_frames = motion_frames;
    shape.cut_frames = cut_frames;
    return shape;
}

void PrintTo(const StarvedCase& c, std::ostream* out) { *out << c.name; }

class StarvedFiles : public ModeFiles, public ::testing::WithParamInterface<StarvedCase> {};

// At rates from far too low to ample, every frame is in the file at its own time and decodes;
// what did not fit is a repeat that shows the picture before, and the counts in the header
// are what the file holds.
TEST_P(StarvedFiles, EveryPictureIsThereAndTheCountsAreRight) {
    const StarvedCase& c = GetParam();
    const std::string path = write(c.mode, c.shape);
    const auto frames = static_cast<std::size_t>(c.shape.frames());
    const auto packets = probe_packets(path, "v");
    ASSERT_EQ(packets.size(), frames);
    for (std::size_t i = 0; i < frames; ++i)
        EXPECT_EQ(std::llround(1000 * (packets[i].pts - packets[0].pts)), 40 * std::int64_t(i)) << "picture " << i;
    EXPECT_EQ(rt::test::decode_errors(path), "");
    const std::vector<std::string> decoded = decoded_frame_hashes(path);
    ASSERT_EQ(decoded.size(), frames);

    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const asf_test::ParsedFile file = asf_test::parse_file(bytes);
    std::int64_t repeats = 0;
    for (const asf_test::Assembled& object : file.objects) {
        if (object.stream_number != 1 || !is_repeat(object.bytes)) continue;
        const std::size_t i = (object.presentation_ms - file.objects.front().presentation_ms) / 40;
        ++repeats;
        ASSERT_GT(i, 0u);
        EXPECT_FALSE(object.key_frame);
        EXPECT_EQ(decoded[i], decoded[i - 1]) << "picture " << i << " repeats the one before";
    }
    const std::map<std::string, std::int64_t> tags = report_tags(path);
    EXPECT_EQ(tags.at("Pictures"), static_cast<std::int64_t>(frames));
    EXPECT_EQ(tags.at("RepeatedPictures"), repeats);
    EXPECT_EQ(repeats > 0, c.repeats) << repeats << " repeats";
    EXPECT_EQ(tags.at("OverflowedKeyFrames") > 0, c.key_frames_overflow) << tags.at("OverflowedKeyFrames");

    if (c.mode.quality != 0) return;  // the peak's window is the limit; its figures are measured
    // The constant bitrate's bucket, replayed from the packets: key frames past its size are
    // the overflowed ones, its largest level the one reported, and the header's buffer window
    // holds it.
    const double rate = c.mode.kbps * 1000.0;
    const double size = 3 * rate;
    EXPECT_EQ(tags.at("BufferBits"), std::llround(size));
    double level = 0;
    double largest = 0;
    std::int64_t overflowed = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i > 0) level = std::max(0.0, level - rate * (packets[i].pts - packets[i - 1].pts));
        level += 8.0 * packets[i].size;
        largest = std::max(largest, level);
        if (packets[i].key && level > size) ++overflowed;
    }
    EXPECT_EQ(tags.at("OverflowedKeyFrames"), overflowed);
    // File times have 1 ms steps.
    EXPECT_NEAR(double(tags.at("LargestBufferBits")), largest, rate * 0.002);
    const HeaderRates header = header_rates(path);
    EXPECT_EQ(header.bitrate, rate);
    EXPECT_NEAR(header.buffer_ms, std::max(3000.0, std::ceil(largest * 1000 / rate)), 2.0);
    EXPECT_EQ(header.peak_buffer_ms, header.buffer_ms);
}

// The clips start with their costliest part, fine texture racing by, so that at the lowest
// rates even the first key frame cannot fit at the coarsest quantiser.
const StarvedCase starved_cases[] = {
    {"hd_at_50_kbps", shape_of(1280, 720, 0, 8, 4), {.name = "hd50", .kbps = 50}, true, true},
    {"qvga_at_20_kbps", shape_of(320, 240, 0, 15, 15), {.name = "qvga20", .kbps = 20}, true, true},
    {"qvga_at_20_kbps_two_passes",
     shape_of(320, 240, 0, 15, 15),
     {.name = "qvga20_2", .kbps = 20, .passes = 2, .pre_pass = true},
     true,
     true},
    {"qvga_at_20_kbps_peak",
     shape_of(320, 240, 0, 15, 15),
     {.name = "qvga20_peak", .kbps = 20, .quality = 50, .passes = 2, .pre_pass = true},
     true,
     false},
    {"qvga_at_150_kbps", shape_of(320, 240, 0, 15, 15), {.name = "qvga150", .kbps = 150}, true, false},
    {"racing_texture_at_20_kbps", shape_of(96, 64, 0, 100, 0), {.name = "racing20", .kbps = 20}, true, false},
    {"ample", shape_of(96, 64, 25, 25, 25), {.name = "ample", .kbps = 2000}, false, false},
};

INSTANTIATE_TEST_SUITE_P(Rates, StarvedFiles, ::testing::ValuesIn(starved_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ModeFiles, PrePassVideoNeverReachesTheFileWhileItsAudioDoes) {
    const std::string path =
        write({.name = "two_pass_audio", .kbps = 300, .passes = 2, .pre_pass = true, .audio = true});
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
