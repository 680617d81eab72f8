// asfenc: encodes y4m, raw I420 or a test pattern, with optional WAV audio,
// into a .wmv file through CAsfWriter.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "asf_writer.h"
#include "coding_report.h"
#include "encode_driver.h"
#include "error.h"
#include "options.h"
#include "output_check.h"
#include "progress_line.h"
#include "sources.h"

namespace {

using namespace asfenc;

// A run that failed gives 1 and a command line that was not understood gives 2, so scripts can
// tell them apart.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

void refuse_overwriting_an_input(const Options& options) {
    for (const auto& input : {options.video_path, options.audio_path}) {
        std::error_code ignored;
        // Compares the files themselves, so another spelling of the path or a link is caught too.
        // If the comparison fails, as with an output that does not exist yet, the result is false
        // and the error is dropped: there is nothing to overwrite.
        if (input && std::filesystem::equivalent(*input, options.output_path, ignored)) {
            throw Error("the output '" + options.output_path + "' is also an input; write to another file");
        }
    }
}

EncodeSettings settings_from(const Options& options) {
    EncodeSettings settings;
    settings.output_path = options.output_path;
    settings.kbps = options.video_kbps;
    settings.quality = options.quality;
    settings.passes = options.passes;
    // Left empty otherwise, which makes the driver add no audio stream.
    if (options.has_audio()) {
        settings.audio = AudioSettings{options.audio_rate, options.audio_channels, options.audio_kbps};
    }
    // The pattern's length is already its frame count.
    if (!options.uses_pattern()) settings.max_frames = options.frames;
    return settings;
}

// Before the writer exists, which reads them when it sets up its encoders.
void set_runtime_variables(const Options& options) {
    for (const auto& [name, value] : runtime_variables(options)) {
        if (setenv(name.c_str(), value.c_str(), 1) != 0) {
            throw Error("cannot set " + name + " for the encoder; free some memory and try again");
        }
    }
}

// Everything that can be refused cheaply comes before the writer exists. Errors leave as
// exceptions for main to print, so the only value returned is 0.
int encode(const Options& options) {
    set_runtime_variables(options);
    refuse_overwriting_an_input(options);
    check_output_writable(options.output_path);
    std::unique_ptr<VideoSource> video = open_video(options);
    std::unique_ptr<AudioSource> audio = open_audio(options);
    EncodeSettings settings = settings_from(options);
    ProgressLine progress(std::cerr, isatty(STDERR_FILENO) != 0);

    CAsfWriter writer;
    EncodeResult result;
    {
        // The inner block ends the driver before the file is looked at: its destructor calls Close
        // on the writer, which is declared outside and so outlives it.
        EncodeDriver<CAsfWriter> driver(writer, *video, audio.get(), settings, progress);
        result = driver.run();
    }
    std::error_code status;
    // Asks the disk rather than the writer, whose own figure is an estimate.
    std::uintmax_t bytes = std::filesystem::file_size(options.output_path, status);
    if (status || bytes == 0) {
        throw Error("the writer finished but '" + options.output_path +
                    "' was not written; check the free space of its folder");
    }
    FrameRate rate = video->rate();
    // Frames times scale over rate: 300 frames at 30000/1001 last 300 x 1001 / 30000 = 10.01 s.
    double video_seconds = static_cast<double>(result.frames) * rate.scale / rate.rate;
    progress.summary(options.output_path, result.frames, video_seconds, bytes);
    // The file is complete either way; what the rate cost is said, not failed on.
    if (const std::optional<CodingReport> report = read_coding_report(options.output_path)) {
        std::cerr << coding_warnings(*report, {options.video_kbps, options.quality, options.passes}) << std::flush;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParseOutcome outcome = parse_options(args);
    if (std::holds_alternative<HelpRequested>(outcome)) {
        std::cout << usage_text();
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&outcome)) {
        std::cerr << "asfenc: " << error->message << "\nTry 'asfenc --help' for the options.\n";
        return exit_usage;
    }
    try {
        // The other two outcomes have returned above, so Options is what is left of those the
        // parser gives.
        return encode(std::get<Options>(outcome));
    } catch (const Error& error) {
        std::cerr << "asfenc: " << error.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cerr << "asfenc: out of memory; try a smaller frame size\n";
    }
    return exit_failure;
}
