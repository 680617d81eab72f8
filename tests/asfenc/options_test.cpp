/*
 * Checks the command line parser through two tables: lines that must yield Options, each with a
 * callback that inspects the result, and lines that must yield a UsageError containing a given
 * text. The accepted lines also pin how options turn into the name and value pairs of
 * runtime_variables. Help is tested apart, since it is a third outcome of the same variant. A new
 * option usually needs a row in both tables and an entry in the synopsis list.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace asfenc {
namespace {

// Taking a vector by value lets the tests pass a braced list directly. The views point at string
// literals, so they stay valid after the call.
ParseOutcome parse(std::vector<std::string_view> args) { return parse_options(args); }

// The check runs only once the line has parsed into Options, so it can read the fields without
// looking at the outcome again.
struct GoodLine {
    std::vector<std::string_view> args;
    std::function<void(const Options&)> check;
};

TEST(ParseOptions, AcceptsTheDocumentedCommandLines) {
    const std::vector<GoodLine> lines = {
        {{"-o", "out.wmv"},
         [](const Options& o) {
             // With nothing but an output, the defaults apply: pattern video with sound. The
             // runtime variables are empty because settings that were not given are left out
             // instead of being written with a default.
             EXPECT_EQ(o.output_path, "out.wmv");
             EXPECT_TRUE(o.uses_pattern());
             EXPECT_TRUE(o.has_audio());
             EXPECT_EQ(o.video_kbps, 1000);
             EXPECT_EQ(o.quality, 0);
             EXPECT_EQ(o.passes, 1);
             EXPECT_EQ(o.audio_rate, 48000);
             EXPECT_EQ(o.audio_channels, 2);
             EXPECT_EQ(o.audio_kbps, 128);
             EXPECT_FALSE(o.frames.has_value());
             EXPECT_TRUE(runtime_variables(o).empty());
         }},
        {{"-i", "-", "-o", "x.wmv"},
         [](const Options& o) {
             // The dash is kept as the path itself. Naming a video input without -a also turns the
             // sound off, unlike the pattern case above.
             EXPECT_EQ(o.video_path, "-");
             EXPECT_FALSE(o.has_audio());
         }},
        {{"-i", "in.yuv", "--size", "352x288", "--rate", "25", "-o", "x.wmv"},
         [](const Options& o) {
             // A rate without a denominator is taken over 1, so 25 becomes 25/1.
             EXPECT_EQ(o.size, (FrameSize{352, 288}));
             EXPECT_EQ(o.rate, (FrameRate{25, 1}));
         }},
        {{"--rate=30000/1001", "--size=33x17", "-o", "x.wmv"},
         [](const Options& o) {
             // The name=value form must give the same result as two separate arguments. Size and
             // rate are accepted without -i, and odd dimensions such as 33x17 are allowed.
             EXPECT_EQ(o.rate, (FrameRate{30000, 1001}));
             EXPECT_EQ(o.size, (FrameSize{33, 17}));
         }},
        {{"-i",           "v.y4m", "-a",       "a.wav", "-o",           "x.wmv", "--kbps",           "2500",
          "--quality",    "75",    "--passes", "2",     "--audio-rate", "44100", "--audio-channels", "1",
          "--audio-kbps", "64",    "--frames", "30"},
         [](const Options& o) {
             // The numbers in this row differ from the defaults checked in the first row, so an
             // option that was parsed but not stored would fail here.
             EXPECT_EQ(o.audio_path, "a.wav");
             EXPECT_TRUE(o.has_audio());
             EXPECT_EQ(o.video_kbps, 2500);
             EXPECT_EQ(o.quality, 75);
             EXPECT_EQ(o.passes, 2);
             EXPECT_EQ(o.audio_rate, 44100);
             EXPECT_EQ(o.audio_channels, 1);
             EXPECT_EQ(o.audio_kbps, 64);
             EXPECT_EQ(o.frames, 30);
         }},
        {{"-o", "x.wmv", "--effort", "0", "--threads=8", "--simd", "sse4.1"},
         [](const Options& o) {
             using Variables = std::vector<std::pair<std::string, std::string>>;
             // An effort of 0 is still listed: an explicit zero is not the same as an option left
             // out. The vectors are compared in order, so the sequence of the pairs matters too.
             EXPECT_EQ(runtime_variables(o),
                       (Variables{{"ASFW_EFFORT", "0"}, {"ASFW_THREADS", "8"}, {"ASFW_SIMD", "sse4.1"}}));
         }},
        {{"-o", "x.wmv", "--simd", "none", "--effort", "4"},
         [](const Options& o) {
             using Variables = std::vector<std::pair<std::string, std::string>>;
             // The line gives --simd before --effort, yet effort is expected first: the order of
             // the pairs does not follow the command line.
             EXPECT_EQ(runtime_variables(o), (Variables{{"ASFW_EFFORT", "4"}, {"ASFW_SIMD", "none"}}));
         }},
        {{"-o", "x.wmv", "--bframes", "3"},
         [](const Options& o) {
             using Variables = std::vector<std::pair<std::string, std::string>>;
             EXPECT_EQ(runtime_variables(o), (Variables{{"ASFW_BFRAMES", "3"}}));
         }},
        {{"-o", "x.wmv", "--lookahead", "0"},
         [](const Options& o) {
             using Variables = std::vector<std::pair<std::string, std::string>>;
             // As with effort, a lookahead of 0 is a real setting and must be passed on.
             EXPECT_EQ(runtime_variables(o), (Variables{{"ASFW_LOOKAHEAD", "0"}}));
         }},
        {{"-o", "x.wmv", "--aq", "ssim"},
         [](const Options& o) {
             using Variables = std::vector<std::pair<std::string, std::string>>;
             EXPECT_EQ(runtime_variables(o), (Variables{{"ASFW_AQ", "ssim"}}));
         }},
        {{"--no-audio", "-o", "x.wmv"},
         [](const Options& o) {
             // Switching the sound off leaves the choice of video alone, so the pattern is still
             // used.
             EXPECT_TRUE(o.uses_pattern());
             EXPECT_FALSE(o.has_audio());
         }},
    };
    for (const auto& line : lines) {
        ParseOutcome outcome = parse(line.args);
        const auto* options = std::get_if<Options>(&outcome);
        // A null pointer means another alternative is held, and ASSERT leaves the test before the
        // dereference below. The message asks for the alternative first because std::get throws
        // when the variant holds something else, as it does for help. It also reads args[0], so a
        // row here needs at least one argument.
        ASSERT_NE(options, nullptr) << "refused: " << line.args[0] << " ... "
                                    << (std::holds_alternative<UsageError>(outcome)
                                            ? std::get<UsageError>(outcome).message
                                            : "help");
        line.check(*options);
    }
}

// Help is accepted both without the otherwise required -o and after a complete, valid line.
TEST(ParseOptions, HelpNeedsNoOutputAndShowsTheSynopsis) {
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help"})));
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"-o", "x.wmv", "-h"})));
    // The synopsis scripts rely on, in order (the help wraps it over lines).
    const std::string usage = usage_text();
    // Each search starts where the previous part was found, so a part that appears only earlier in
    // the text counts as missing. This is what enforces the order.
    size_t at = 0;
    for (const char* part : {"asfenc [-i VIDEO] [-a AUDIO.wav] -o OUT.wmv", "[--size WxH --rate N/D]", "[--kbps N]",
                             "[--quality Q]", "[--passes 1|2]", "[--audio-rate HZ]", "[--audio-channels 1|2]",
                             "[--audio-kbps N]", "[--no-audio]", "[--frames N]", "[--effort 0-4]", "[--threads N]",
                             "[--simd LEVEL]", "[--bframes N]", "[--aq off|psnr|ssim]", "[--lookahead N]"}) {
        at = usage.find(part, at);
        // Stopping here matters, since npos would otherwise become the start of the next search.
        ASSERT_NE(at, std::string::npos) << part;
    }
}

// A long expected text pins the wording or the range; a short one such as "--kbps" only asks that
// the message name the option.
struct BadLine {
    std::vector<std::string_view> args;
    std::string_view expected;  // part of the message
};

// Many rows sit just past a limit: quality 101, threads 257, bframes 8, lookahead 61. The
// twenty-digit bitrate does not fit in 64 bits, so it must be refused, not wrapped into range. A
// rate of 20000000/1 would give 50 ns a frame. Empty values count as faults, and the names of SIMD
// levels and AQ modes are case-sensitive.
TEST(ParseOptions, RefusesBadCommandLinesWithAMessageThatNamesTheFault) {
    const std::vector<BadLine> lines = {
        {{}, "no output file"},
        {{"-i", "v.y4m"}, "-o OUT.wmv"},
        {{"-o"}, "-o needs a file name"},
        {{"-o", ""}, "-o needs a file name"},
        {{"-o", "a.wmv", "-o", "b.wmv"}, "-o was given twice"},
        {{"-o", "x.wmv", "--kbps"}, "--kbps needs a value"},
        {{"-o", "x.wmv", "--kbps", "fast"}, "--kbps takes a whole number"},
        {{"-o", "x.wmv", "--kbps", "0"}, "--kbps takes a whole number from 1"},
        {{"-o", "x.wmv", "--kbps", "12k"}, "not '12k'"},
        {{"-o", "x.wmv", "--kbps", "99999999999999999999"}, "--kbps"},
        {{"-o", "x.wmv", "--quality", "101"}, "--quality takes a whole number from 0 to 100"},
        {{"-o", "x.wmv", "--quality", "-1"}, "--quality"},
        {{"-o", "x.wmv", "--passes", "3"}, "--passes takes a whole number from 1 to 2"},
        {{"-o", "x.wmv", "--audio-channels", "6"}, "--audio-channels"},
        {{"-o", "x.wmv", "--audio-rate", "100"}, "--audio-rate"},
        {{"-o", "x.wmv", "--frames", "0"}, "--frames"},
        {{"-o", "x.wmv", "--size", "640"}, "--size takes WIDTHxHEIGHT"},
        {{"-o", "x.wmv", "--size", "0x480"}, "--size"},
        {{"-o", "x.wmv", "--size", "5000x480"}, "--size"},
        {{"-o", "x.wmv", "--size", "640x"}, "--size"},
        {{"-o", "x.wmv", "--rate", "0/1"}, "--rate takes frames per second"},
        {{"-o", "x.wmv", "--rate", "25/0"}, "--rate"},
        {{"-o", "x.wmv", "--rate", "25/"}, "--rate"},
        {{"-o", "x.wmv", "--rate", "20000000/1"}, "--rate"},  // under 100 ns a frame
        {{"-o", "x.wmv", "--no-audio=yes"}, "--no-audio takes no value"},
        {{"-o", "x.wmv", "--effort", "5"}, "--effort takes a whole number from 0 to 4, not '5'"},
        {{"-o", "x.wmv", "--effort", "-1"}, "--effort"},
        {{"-o", "x.wmv", "--threads", "0"}, "--threads takes a whole number from 1 to 256"},
        {{"-o", "x.wmv", "--threads", "257"}, "--threads"},
        {{"-o", "x.wmv", "--threads"}, "--threads needs a value"},
        {{"-o", "x.wmv", "--simd", "avx512"}, "--simd takes one of none, sse2, ssse3, sse4.1, avx2, not 'avx512'"},
        {{"-o", "x.wmv", "--simd", "SSE2"}, "--simd"},
        {{"-o", "x.wmv", "--simd="}, "--simd"},
        {{"-o", "x.wmv", "--bframes", "8"}, "--bframes takes a whole number from 0 to 7"},
        {{"-o", "x.wmv", "--aq", "SSIM"}, "--aq takes off, psnr or ssim, not 'SSIM'"},
        {{"-o", "x.wmv", "--lookahead", "61"}, "--lookahead takes a whole number from 0 to 60"},
        {{"-o", "x.wmv", "--speed", "9"}, "unknown option '--speed'"},
        {{"-o", "x.wmv", "-x"}, "unknown option '-x'"},
        {{"-o", "x.wmv", "in.y4m"}, "unexpected argument 'in.y4m'"},
        {{"-o", "x.wmv", "-a", "a.wav", "--no-audio"}, "-a and --no-audio"},
        {{"-o", "x.wmv", "--no-audio", "--audio-kbps", "64"}, "--audio-kbps needs an audio stream"},
        {{"-o", "x.wmv", "-i", "v.y4m", "--audio-rate", "44100"},
         "--audio-rate needs an audio stream: give -a AUDIO.wav"},
    };
    for (const auto& line : lines) {
        ParseOutcome outcome = parse(line.args);
        const auto* error = std::get_if<UsageError>(&outcome);
        // The expected text stands in for the row's name here, because the first row has no
        // arguments to print.
        ASSERT_NE(error, nullptr) << "accepted a line that should fail with: " << line.expected;
        // Matching a part of the message leaves the words around it free to change.
        EXPECT_NE(error->message.find(line.expected), std::string::npos)
            << "message: " << error->message << "\nexpected to contain: " << line.expected;
    }
}

}  // namespace
}  // namespace asfenc
