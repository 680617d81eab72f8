// Two short recordings through one CAsfWriter over the real runtime: two-pass
// video (a pre-pass, then the frames again) with stereo audio, and after
// Close and a new Init, quality-based video with mono 44.1 kHz audio. Meant to
// run under a memory checker; exits non-zero, naming the call, when a call
// does not give its success result.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "asf_writer.h"

namespace {

constexpr int width = 48;
constexpr int height = 32;
constexpr int rate = 25;
constexpr int frames = 8;
// At 25 frames a second this is 1920 sample pairs of 4 bytes, 7680 bytes. The division is exact
// only while rate divides 48000.
constexpr int audio_bytes_per_frame = 48000 / rate * 4;  // 48 kHz stereo, 16 bits

// I420 bytes: only the luma is filled, and both chroma planes keep the neutral 128. The ramp ends
// at 47 * 4 = 188 and frame 7 adds 63, giving 251; a ninth frame would pass 255 and wrap.
std::vector<std::uint8_t> frame(int index) {
    std::vector<std::uint8_t> bytes(width * height * 3 / 2, 128);
    for (int i = 0; i < width * height; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i % width) * 4 + index * 9);
    }
    return bytes;
}

std::vector<std::uint8_t> tone(int index) {
    std::vector<std::uint8_t> bytes(audio_bytes_per_frame);
    for (int i = 0; i < audio_bytes_per_frame / 4; ++i) {
        // Time runs on from the blocks before, so the sine has no jump where two blocks meet.
        const double t = (index * (audio_bytes_per_frame / 4) + i) / 48000.0;
        const auto value = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440 * t));
        std::memcpy(&bytes[static_cast<std::size_t>(i) * 4], &value, 2);
        std::memcpy(&bytes[static_cast<std::size_t>(i) * 4 + 2], &value, 2);
    }
    return bytes;
}

// The success value is a parameter because AddAudio answers 1 where the other calls answer 0.
bool succeeded(std::int32_t result, std::int32_t success, const char* call) {
    if (result != success) {
        std::fprintf(stderr, "short_recording: %s returned %d, expected %d\n", call, result, success);
    }
    return result == success;
}

struct Settings {
    int quality;
    int passes;
    int audio_rate;
    int audio_channels;
};

bool record(CAsfWriter& writer, const char* path, const Settings& s) {
    // The chain stops at the first failure, so only that call is named. Nothing is closed here on
    // failure; main does that.
    if (!succeeded(writer.Init(), 0, "Init") ||
        !succeeded(writer.AddVideo(width, height, rate, 1, 200, s.quality, s.passes), 0, "AddVideo") ||
        !succeeded(writer.AddAudio(s.audio_rate, s.audio_channels, 128), 1, "AddAudio") ||
        !succeeded(writer.OpenFile(path), 0, "OpenFile")) {
        return false;
    }
    const auto frame_size = static_cast<std::int32_t>(frame(0).size());
    // The pre-pass gets video only. frame(i) depends on nothing but i, so the second pass sends
    // identical pictures.
    if (s.passes == 2) {
        if (!succeeded(writer.StartPrePass(), 0, "StartPrePass")) return false;
        for (int i = 0; i < frames; ++i) {
            if (!succeeded(writer.WriteSample(0, frame(i).data(), frame_size), 0, "WriteSample (pre-pass)"))
                return false;
        }
        if (!succeeded(writer.EndPrePass(), 0, "EndPrePass")) return false;
    }
    for (int i = 0; i < frames; ++i) {
        const std::vector<std::uint8_t> audio = tone(i);
        // The temporary vector from frame(i) lives until the whole condition is evaluated, so its
        // data pointer holds during the call.
        if (!succeeded(writer.WriteSample(0, frame(i).data(), frame_size), 0, "WriteSample (video)") ||
            !succeeded(writer.WriteSample(1, audio.data(), audio_bytes_per_frame), 0, "WriteSample (audio)")) {
            return false;
        }
    }
    // Asked while the file is still open, after the last sample.
    if (writer.GetFileSize() == 0) {
        std::fprintf(stderr, "short_recording: GetFileSize returned 0 after %d frames\n", frames);
        return false;
    }
    return succeeded(writer.CloseFile(), 0, "CloseFile");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: short_recording TWO_PASS.wmv QUALITY.wmv\n");
        return 2;
    }
    CAsfWriter writer;
    bool recorded = record(writer, argv[1], {.quality = 0, .passes = 2, .audio_rate = 48000, .audio_channels = 2});
    // Runs whether or not the recording succeeded, since record returns early with the writer
    // still open.
    writer.Close();
    // After a failed first recording the second is skipped, and the exit code stays 1.
    recorded =
        recorded && record(writer, argv[2], {.quality = 70, .passes = 1, .audio_rate = 44100, .audio_channels = 1});
    writer.Close();
    return recorded ? 0 : 1;
}
