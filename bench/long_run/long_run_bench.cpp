// A long recording through CAsfWriter, as fast as the encoder goes: 320x240
// video at 25 fps and 48 kHz stereo audio, with a row per minute of media
// showing the resident memory and the live heap, which must stay flat after
// the first minute.
//
//   asf_long_run_bench [--minutes N] [--out FILE] [--keep]
//
// The default is an hour of media into a temporary file (about 200 MB),
// removed at the end unless --keep is given.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "asf_writer.h"
#include "host_media.h"
#include "process_memory.h"

namespace {

// Records generated pictures and sound through one writer and samples process memory after each
// whole minute of media. The first minute's sample is the baseline, and the highest of the later
// samples is compared with it at the end. Refused samples are counted without stopping the run,
// and together with the result of closing the file they decide the exit code. The writer is
// initialised, given its video and then its audio stream, and only then opened on a file.
constexpr int frames_per_second = 25;
constexpr int video_kbps = 1000;
constexpr int audio_rate = 48'000;
constexpr int audio_kbps = 128;
constexpr double mib = 1024.0 * 1024.0;

struct Options {
    int minutes = 60;
    std::string out;
    bool keep = false;
};

// Returns false for an unknown argument, and also for --minutes or --out as the last argument,
// because without a value they fall through to the final branch. A repeated option overrides the
// earlier one.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--minutes" && i + 1 < argc) {
            options.minutes = std::atoi(argv[++i]);
        } else if (arg == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            return false;
        }
    }
    // atoi gives 0 for text that is not a number, so this test rejects that along with zero and
    // negative counts.
    return options.minutes > 0;
}

struct Sample {
    double resident_mib;
    double heap_mib;
};

Sample sample_memory() {
    return {static_cast<double>(asfw::memory::resident_bytes()) / mib,
            static_cast<double>(asfw::memory::live_heap_bytes()) / mib};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--minutes N (above 0, default 60)] [--out FILE] [--keep]\n", argv[0]);
        return 2;
    }
    if (options.out.empty()) {
        options.out = (std::filesystem::temp_directory_path() / "asf_long_run_bench.wmv").string();
    }

    const asfw::media::MediaShape shape{.width = 320, .height = 240, .rate = frames_per_second};
    CAsfWriter writer;
    // The calls run in this order and stop at the first failure. The expected results 0 and 1 are
    // the stream numbers that WriteSample is given below.
    if (writer.Init() != 0 ||
        writer.AddVideo(shape.width, shape.height, shape.rate, shape.scale, video_kbps, 0, 1) != 0 ||
        writer.AddAudio(audio_rate, 2, audio_kbps) != 1) {
        std::fprintf(stderr, "setting up the recording failed; check that the runtime library loads\n");
        writer.Close();
        return 1;
    }
    if (writer.OpenFile(options.out.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s; give a writable path with --out\n", options.out.c_str());
        writer.Close();
        return 1;
    }

    std::printf("%d min of %dx%d at %d fps (%d kbps) with 48 kHz stereo audio (%d kbps) into %s\n", options.minutes,
                shape.width, shape.height, frames_per_second, video_kbps, audio_kbps, options.out.c_str());
    std::printf("%8s %9s %7s %9s %10s %10s\n", "media", "wall s", "speed", "file MiB", "RSS MiB", "heap MiB");
    asfw::media::HostMedia media(shape);
    const auto started = std::chrono::steady_clock::now();
    // 1500 frames, held in 64 bits so that the product with the number of minutes is also computed
    // in 64 bits.
    const std::int64_t frames_per_minute = std::int64_t{60} * frames_per_second;
    Sample after_first_minute{};
    Sample highest_after{};
    int refused = 0;
    for (std::int64_t frame = 0; frame < frames_per_minute * options.minutes; ++frame) {
        const std::vector<std::uint8_t>& picture = media.frame(frame);
        // The comparison adds 1 for each refused sample, whatever the error code was.
        refused += writer.WriteSample(0, picture.data(), media.frame_bytes()) != 0;
        const std::vector<std::uint8_t>& sound = media.audio_for_frame(frame);
        refused += writer.WriteSample(1, sound.data(), static_cast<std::int32_t>(sound.size())) != 0;
        // Frame numbers start at 0, so the first row comes after frame 1499.
        if ((frame + 1) % frames_per_minute != 0) {
            continue;
        }
        const auto minute = static_cast<int>((frame + 1) / frames_per_minute);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const Sample now = sample_memory();
        // Memory taken while starting up belongs to the baseline, so only growth after minute 1
        // shows in the summary.
        if (minute == 1) {
            after_first_minute = now;
        } else {
            highest_after.resident_mib = std::max(highest_after.resident_mib, now.resident_mib);
            highest_after.heap_mib = std::max(highest_after.heap_mib, now.heap_mib);
        }
        // Speed is media time over wall time: one minute recorded in half a second prints as
        // 120.0x.
        std::printf("%5d min %9.1f %6.1fx %9.1f %10.2f %10.3f\n", minute, wall, minute * 60.0 / wall,
                    static_cast<double>(writer.GetFileSize()) / 1.01 / mib, now.resident_mib, now.heap_mib);
        // Shows each row at once even when the output goes to a pipe or a file, where it would
        // otherwise wait in a buffer.
        std::fflush(stdout);
    }
    const int closed = writer.CloseFile();
    writer.Close();

    // A run of one minute has no later sample, and highest_after would still be zero.
    if (options.minutes > 1) {
        std::printf(
            "after the first minute: RSS %.2f MiB, heap %.3f MiB; highest later: RSS %.2f MiB (%+.2f), "
            "heap %.3f MiB (%+.3f)\n",
            after_first_minute.resident_mib, after_first_minute.heap_mib, highest_after.resident_mib,
            highest_after.resident_mib - after_first_minute.resident_mib, highest_after.heap_mib,
            highest_after.heap_mib - after_first_minute.heap_mib);
    }
    if (refused != 0 || closed != 0) {
        std::fprintf(stderr, "%d samples refused, CloseFile %d: the recording is not complete\n", refused, closed);
    }
    // Without --keep the file is removed even if --out named it or the recording is incomplete.
    if (!options.keep) {
        std::filesystem::remove(options.out);
    }
    return refused == 0 && closed == 0 ? 0 : 1;
}
