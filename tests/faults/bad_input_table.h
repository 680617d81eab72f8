// The bad-input table: every case the bad-input tests run, with the result it
// must get. docs/bad_inputs.md is rendered from these rows, and a test keeps
// the committed document equal to the rendering.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace asfw::faults {

// OpenFile after Init and AddVideo.
struct PathCase {
    const char* name;
    const char* input;
    enum class Kind {
        null,
        empty,
        units,         // `units` UTF-16 units in all, ASCII
        units_astral,  // `units` UTF-16 units in all, the last two a surrogate pair
        missing_folder,
        folder,
        proc,            // a new file under /proc, which no one can create
        read_only_file,  // mode 0444; root may write it anyway
        non_ascii,
        invalid_utf8,
        existing_file,
    } kind;
    int units = 0;
    std::int32_t expected;
    const char* note;
};

// AddVideo after Init; a stream that is accepted is also recorded and read back.
struct VideoCase {
    const char* name;
    const char* input;
    std::int32_t width = 64;
    std::int32_t height = 48;
    std::int32_t rate = 25;
    std::int32_t scale = 1;
    std::int32_t kbps = 300;
    std::int32_t quality = 0;
    std::int32_t passes = 1;
    std::int32_t expected = 0;
    const char* note = "";
    int frames_accepted = 3;  // of the 3 frames recorded once the stream is accepted
};

// AddAudio after Init and AddVideo.
struct AudioCase {
    const char* name;
    const char* input;
    std::int32_t sample_rate = 48'000;
    std::int32_t channels = 2;
    std::int32_t max_kbps = 128;
    std::int32_t expected = 1;
    const char* note = "";
};

// One WriteSample in the middle of a recording (video 64x48 at 25 fps and
// 48 kHz stereo audio), between good frames.
struct SampleCase {
    const char* name;
    const char* input;
    std::int32_t stream = 0;
    enum class Data { host_buffer, null } data = Data::host_buffer;
    // The size: the stream's natural size (a frame, or one frame's audio) plus `size_delta`,
    // unless `size` is given.
    std::int32_t size_delta = 0;
    std::optional<std::int32_t> size = std::nullopt;
    std::int32_t expected = -1;
    bool clock_advances = false;  // the refused sample still takes its place in time
    const char* note = "";
};

// A call out of the calling order.
struct OrderCase {
    const char* name;
    const char* input;
    enum class Step {
        init_twice,
        open_twice,
        write_before_open,
        close_file_before_open,
        video_after_close_file,
        audio_after_close_file,
        close_file_twice,
        init_after_close,
        add_video_after_close,
        add_audio_after_close,
        open_after_close,
        start_pre_pass_after_close,
        end_pre_pass_after_close,
        video_after_close,
        audio_after_close,
        close_file_after_close,
        file_size_after_close,
        close_after_close,
    } step;
    std::int64_t expected;
    const char* note;
};

std::span<const PathCase> path_cases();
std::span<const VideoCase> video_cases();
std::span<const AudioCase> audio_cases();
std::span<const SampleCase> sample_cases();
std::span<const OrderCase> order_cases();

// The whole table as markdown.
std::string render_bad_input_document();

}  // namespace asfw::faults
