// Command-line options of asfenc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace asfenc {

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// rate frames every scale seconds, as the writer takes it.
struct FrameRate {
    int32_t rate = 0;
    int32_t scale = 1;
    friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

inline constexpr std::string_view standard_input_path = "-";

// The instruction-set caps --simd takes, lowest first.
inline constexpr std::string_view simd_levels[] = {"none", "sse2", "ssse3", "sse4.1", "avx2"};

struct Options {
    std::optional<std::string> video_path;  // "-" reads y4m from standard input
    std::optional<std::string> audio_path;
    std::string output_path;
    std::optional<FrameSize> size;
    std::optional<FrameRate> rate;
    int32_t video_kbps = 1000;
    int32_t quality = 0;  // 0: constant bitrate
    int32_t passes = 1;
    int32_t audio_rate = 48000;
    int32_t audio_channels = 2;
    int32_t audio_kbps = 128;
    bool no_audio = false;
    std::optional<int64_t> frames;
    // Runtime settings: absent, the environment's ASFW_* variables (or the runtime's defaults) stand.
    std::optional<int32_t> effort;
    std::optional<int32_t> threads;
    std::optional<std::string> simd;
    std::optional<int32_t> bframes;
    std::optional<std::string> aq;
    std::optional<int32_t> lookahead;  // ASFW_LOOKAHEAD

    // The built-in pattern stands in when no video is given.
    bool uses_pattern() const { return !video_path.has_value(); }
    // The pattern brings its tone; a given video has sound only with -a.
    bool has_audio() const { return !no_audio && (audio_path.has_value() || uses_pattern()); }
};

struct HelpRequested {};

struct UsageError {
    std::string message;
};

using ParseOutcome = std::variant<Options, HelpRequested, UsageError>;

// args excludes the program name.
ParseOutcome parse_options(std::span<const std::string_view> args);

std::string usage_text();

// The ASFW_* variables the runtime settings ask for, as name and value; asfenc sets them in its
// own environment before it makes the writer, which reads them.
std::vector<std::pair<std::string, std::string>> runtime_variables(const Options& options);

}  // namespace asfenc
