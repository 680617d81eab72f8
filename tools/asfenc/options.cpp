/*
 * Turns the command line into Options, a request for help or a usage error, and lists the
 * environment variables that carry encoder settings to the runtime. The parser goes through the
 * arguments once from left to right; each option checks its own value and stores it at once. What
 * depends on several options waits until all are read, so their order does not matter. The first
 * failure leaves its message in error_ and ends the parse.
 */
#include "options.h"

#include "video_source.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace asfenc {
namespace {

// Largest frame count we accept: far beyond any real file, small enough that
// frame arithmetic stays exact.
constexpr int64_t max_frames = int64_t{1} << 40;

// More threads than any machine we run on has processors for one encoder.
constexpr int32_t max_threads = 256;

// Accepts a number only if it fills the whole text: "12x", " 12", "+12" and an empty text give
// nullopt, as does a value beyond 64 bits. A minus sign is read, so callers have to check the
// range.
std::optional<int64_t> parse_integer(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Good for one run, since index_ and the collected options are never reset. Helpers return false
// after calling fail(), and run() turns that into a UsageError.
class Parser {
public:
    explicit Parser(std::span<const std::string_view> args) : args_(args) {}

    ParseOutcome run() {
        while (index_ < args_.size()) {
            std::string_view arg = args_[index_++];
            // Help wins over anything after it, even a bad option, but an error before it is
            // reported first.
            if (arg == "-h" || arg == "--help") return HelpRequested{};
            std::optional<std::string_view> inline_value;
            // Only long options are split, at the first '=': "--size=640x480" becomes "--size" and
            // "640x480", while "-o=x" stays whole and is refused as unknown. "--kbps=" gives an
            // empty value, not a missing one, so the next argument is not taken in its place.
            if (arg.starts_with("--")) {
                if (auto eq = arg.find('='); eq != std::string_view::npos) {
                    inline_value = arg.substr(eq + 1);
                    arg = arg.substr(0, eq);
                }
            }
            // May move index_ past a value that stands in the next argument.
            if (!handle(arg, inline_value)) return UsageError{error_};
        }
        if (!finish()) return UsageError{error_};
        return options_;
    }

private:
    // Returns false so that a check can store its message and leave in one statement.
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Both bounds are allowed values. On failure out keeps what it had.
    bool take_int(std::string_view name, std::string_view text, int64_t low, int64_t high, int64_t& out) {
        auto value = parse_integer(text);
        if (!value || *value < low || *value > high) {
            return fail(std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not '" + std::string(text) + "'");
        }
        out = *value;
        return true;
    }

    bool take_int32(std::string_view name, std::string_view text, int32_t low, int32_t high, int32_t& out) {
        int64_t value = 0;
        if (!take_int(name, text, low, high, value)) return false;
        // Loses nothing, as the bounds passed on are themselves 32-bit.
        out = static_cast<int32_t>(value);
        return true;
    }

    bool take_optional_int32(std::string_view name, std::string_view text, int32_t low, int32_t high,
                             std::optional<int32_t>& out) {
        int32_t value = 0;
        if (!take_int32(name, text, low, high, value)) return false;
        // Filled only when the option was given, which is how runtime_variables() tells a chosen
        // value from the runtime's default.
        out = value;
        return true;
    }

    bool take_simd(std::string_view text) {
        // The match is exact, case included. The message is built from the same table, so a level
        // added there shows up in it.
        if (std::find(std::begin(simd_levels), std::end(simd_levels), text) == std::end(simd_levels)) {
            std::string levels;
            for (std::string_view level : simd_levels)
                levels += (levels.empty() ? "" : ", ") + std::string(level);
            return fail("--simd takes one of " + levels + ", not '" + std::string(text) + "'");
        }
        options_.simd = std::string(text);
        return true;
    }

    bool take_aq(std::string_view text) {
        if (text != "off" && text != "psnr" && text != "ssim") {
            return fail("--aq takes off, psnr or ssim, not '" + std::string(text) + "'");
        }
        options_.aq = std::string(text);
        return true;
    }

    bool take_size(std::string_view text) {
        // Splits at the first 'x'. In "640x480x2" the height would be "480x2", which parse_integer
        // refuses, and without an 'x' both numbers stay empty and fail the test below.
        auto x = text.find('x');
        std::optional<int64_t> width;
        std::optional<int64_t> height;
        if (x != std::string_view::npos) {
            width = parse_integer(text.substr(0, x));
            height = parse_integer(text.substr(x + 1));
        }
        if (!width || !height || *width < 1 || *height < 1 || *width > max_frame_dimension ||
            *height > max_frame_dimension) {
            return fail("--size takes WIDTHxHEIGHT, each from 1 to 4096 (e.g. 640x480), not '" + std::string(text) +
                        "'");
        }
        options_.size = FrameSize{static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
        return true;
    }

    bool take_rate(std::string_view text) {
        auto slash = text.find('/');
        // Without a slash substr takes the whole text and the scale becomes 1, so "25" means 25/1.
        // With one, "30000/1001" gives a rate of 30000 and a scale of 1001.
        std::optional<int64_t> rate = parse_integer(text.substr(0, slash));
        std::optional<int64_t> scale =
            slash == std::string_view::npos ? int64_t{1} : parse_integer(text.substr(slash + 1));
        // Both numbers must fit the 32-bit fields of FrameRate. Testing that first also keeps the
        // product in range, about 2.1e16 at most. At a scale of 1, a rate of 10000000 is the
        // highest that passes.
        constexpr int64_t limit = std::numeric_limits<int32_t>::max();
        // The writer works in 100 ns steps: a frame must last at least one.
        bool usable = rate && scale && *rate >= 1 && *scale >= 1 && *rate <= limit && *scale <= limit &&
                      *scale * 10'000'000 >= *rate;
        if (!usable) {
            return fail("--rate takes frames per second as N/D or N (e.g. 30000/1001 or 25), not '" +
                        std::string(text) + "'");
        }
        options_.rate = FrameRate{static_cast<int32_t>(*rate), static_cast<int32_t>(*scale)};
        return true;
    }

    // Deals with one option: first the one without a value, then the paths, then those that need a
    // value, which is fetched in one place for all of them.
    bool handle(std::string_view name, std::optional<std::string_view> inline_value) {
        if (name == "--no-audio") {
            if (inline_value) return fail("--no-audio takes no value");
            options_.no_audio = true;
            return true;
        }
        // No inline value can be lost here, because run() splits only names that begin with two
        // dashes.
        if (name == "-i" || name == "-a" || name == "-o") return take_path(name);

        // Has to agree with the chain of tests below. A name listed here but not tested there
        // would end up in the last line and be stored as the audio bitrate.
        static constexpr std::string_view valued[] = {"--size",    "--rate",       "--kbps",           "--quality",
                                                      "--passes",  "--audio-rate", "--audio-channels", "--audio-kbps",
                                                      "--frames",  "--effort",     "--threads",        "--simd",
                                                      "--bframes", "--aq",         "--lookahead"};
        if (std::find(std::begin(valued), std::end(valued), name) == std::end(valued)) {
            // The name for standard input is let through to the second message: on its own it is a
            // misplaced file, not an unknown option.
            if (name.starts_with("-") && name != standard_input_path) {
                return fail("unknown option '" + std::string(name) + "'");
            }
            return fail("unexpected argument '" + std::string(name) +
                        "': name the video with -i and the output with -o");
        }
        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (index_ < args_.size()) {
            // Taken as it stands, even with a leading dash: in "--kbps --quality 50" the value is
            // "--quality", which then fails as a number.
            value = args_[index_++];
        } else {
            return fail(std::string(name) + " needs a value");
        }

        if (name == "--size") return take_size(value);
        if (name == "--rate") return take_rate(value);
        // Options with a value may be repeated, and the last one counts: "--kbps 500 --kbps 800"
        // gives 800. Paths are stricter and may be given once.
        if (name == "--kbps") return take_int32(name, value, 1, 100'000, options_.video_kbps);
        if (name == "--quality") return take_int32(name, value, 0, 100, options_.quality);
        if (name == "--passes") return take_int32(name, value, 1, 2, options_.passes);
        if (name == "--effort") return take_optional_int32(name, value, 0, 4, options_.effort);
        if (name == "--threads") return take_optional_int32(name, value, 1, max_threads, options_.threads);
        if (name == "--simd") return take_simd(value);
        if (name == "--bframes") return take_optional_int32(name, value, 0, 7, options_.bframes);
        if (name == "--aq") return take_aq(value);
        if (name == "--lookahead") return take_optional_int32(name, value, 0, 60, options_.lookahead);
        if (name == "--frames") {
            int64_t frames = 0;
            if (!take_int(name, value, 1, max_frames, frames)) return false;
            options_.frames = frames;
            return true;
        }
        // Only the three audio options get this far. The name is kept because -a or --no-audio may
        // still follow; finish() uses it once everything is known.
        audio_setting_ = name;
        if (name == "--audio-rate") return take_int32(name, value, 8000, 96'000, options_.audio_rate);
        if (name == "--audio-channels") return take_int32(name, value, 1, 2, options_.audio_channels);
        return take_int32(name, value, 1, 1000, options_.audio_kbps);
    }

    bool take_path(std::string_view name) {
        if (index_ >= args_.size()) return fail(std::string(name) + " needs a file name");
        // Not checked for a leading dash, which lets "-i -" name standard input.
        std::string_view value = args_[index_++];
        if (value.empty()) return fail(std::string(name) + " needs a file name");
        // Picks the field to fill by reference, so one test for repeats and one assignment serve
        // all three options.
        auto& target = name == "-i" ? options_.video_path : name == "-a" ? options_.audio_path : output_;
        if (target) return fail(std::string(name) + " was given twice");
        target = std::string(value);
        return true;
    }

    // Checks what needs the whole line. The output comes first, so a missing -o is reported before
    // any clash between audio options.
    bool finish() {
        if (!output_) return fail("no output file: give -o OUT.wmv");
        options_.output_path = *output_;
        if (options_.no_audio && options_.audio_path) {
            return fail("-a and --no-audio contradict each other: drop one");
        }
        if (!audio_setting_.empty() && !options_.has_audio()) {
            // Names the audio option given last if there were several.
            return fail(audio_setting_ + " needs an audio stream: give -a AUDIO.wav" +
                        (options_.no_audio ? " instead of --no-audio" : ""));
        }
        return true;
    }

    // A view of the caller's array, needed only while run() works; what is kept in options_ is
    // copied into strings.
    std::span<const std::string_view> args_;
    size_t index_ = 0;
    Options options_;
    // Kept apart from options_.output_path so that a missing -o and a second one can both be
    // noticed.
    std::optional<std::string> output_;
    std::string audio_setting_;
    std::string error_;
};

}  // namespace

ParseOutcome parse_options(std::span<const std::string_view> args) { return Parser(args).run(); }

// An option that was not given adds no pair, so a variable already set in the environment keeps
// its value. Values are not checked again here; the parser has already held them to their ranges.
std::vector<std::pair<std::string, std::string>> runtime_variables(const Options& options) {
    std::vector<std::pair<std::string, std::string>> variables;
    if (options.effort) variables.emplace_back("ASFW_EFFORT", std::to_string(*options.effort));
    if (options.threads) variables.emplace_back("ASFW_THREADS", std::to_string(*options.threads));
    if (options.simd) variables.emplace_back("ASFW_SIMD", *options.simd);
    if (options.bframes) variables.emplace_back("ASFW_BFRAMES", std::to_string(*options.bframes));
    if (options.aq) variables.emplace_back("ASFW_AQ", *options.aq);
    if (options.lookahead) variables.emplace_back("ASFW_LOOKAHEAD", std::to_string(*options.lookahead));
    return variables;
}

std::string usage_text() {
    // Plain text that nothing ties to the code: a changed default, range or option name has to be
    // changed here as well.
    return R"(Usage: asfenc [-i VIDEO] [-a AUDIO.wav] -o OUT.wmv [--size WxH --rate N/D] [--kbps N]
              [--quality Q] [--passes 1|2] [--audio-rate HZ] [--audio-channels 1|2]
              [--audio-kbps N] [--no-audio] [--frames N] [--effort 0-4] [--threads N]
              [--simd LEVEL] [--bframes N] [--aq off|psnr|ssim] [--lookahead N]

Encodes video (and audio) into a .wmv file.

Input:
  -i VIDEO            a .y4m file (4:2:0), raw I420 (with --size and --rate),
                      or - to read y4m from standard input; without -i a
                      moving test pattern with a tone is encoded
                      (640x480, 30000/1001 frames per second, 10 s)
  -a AUDIO.wav        audio to add (PCM 8/16/24/32-bit or 32-bit float,
                      any rate and channel count)
  --size WxH          frame size of raw input (or of the test pattern)
  --rate N/D          frames per second of raw input (or of the test pattern)
  --frames N          encode at most N frames (the pattern: exactly N)

Video:
  --kbps N            average bitrate in kbit/s (default 1000)
  --quality Q         0 for constant bitrate (default), 1-100 for variable
                      bitrate at that quality
  --passes 1|2        2 analyses the video in a first pass (default 1)

Audio:
  --audio-rate HZ     sample rate of the encoded audio (default 48000)
  --audio-channels N  1 or 2 channels in the encoded audio (default 2)
  --audio-kbps N      highest audio bitrate in kbit/s (default 128)
  --no-audio          leave the audio out (also the pattern's tone)

Encoder (each sets the runtime's ASFW_* variable of the same name; the same
output at any thread count and instruction set):
  --effort 0-4        0 fastest (for live capture) to 4 slowest and smallest;
                      each picture's motion mode follows its content at any
                      effort (default 3, or ASFW_EFFORT)
  --threads N         encoder threads, 1 for one (default: the runtime's
                      choice from the processors, or ASFW_THREADS)
  --simd LEVEL        highest instruction set the encoder's kernels use:
                      none, sse2, ssse3, sse4.1 or avx2 (default: the best
                      the processor has, or ASFW_SIMD)
  --bframes N         at most N B pictures (0-7) between two reference
                      pictures; 0 codes I and P pictures only (default 0,
                      or ASFW_BFRAMES)
  --aq off|psnr|ssim  adaptive quantisation of P pictures: psnr measures best
                      by PSNR (the default, or ASFW_AQ), ssim codes busy areas
                      coarser and flat ones finer, as SSIM and the eye favour
  --lookahead N       pictures (0-60) the encoder looks ahead to give areas
                      later pictures reuse a finer quantiser, 10 a good
                      depth; 0 for none (the default, or ASFW_LOOKAHEAD)

  -h, --help          show this help

Example:
  ffmpeg -i in.mp4 -f yuv4mpegpipe -pix_fmt yuv420p - | asfenc -i - -o out.wmv
)";
}

}  // namespace asfenc
