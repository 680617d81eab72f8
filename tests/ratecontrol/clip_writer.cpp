/*
 * Encodes the synthetic clip into a file through one CAsfWriter. Pictures and audio are computed
 * from the frame index alone, so a pre-pass and the real pass get the same input. Streams are
 * added before the file is opened, and a failed step closes the writer and leaves its name in the
 * caller's string.
 */
#include "clip_writer.h"

#include <cstdint>
#include <vector>

#include "asf_writer.h"

namespace rc::test {

namespace {

// One frame's worth of 48 kHz stereo silence-free PCM: a quiet ramp.
std::vector<std::uint8_t> audio_block(int rate, int index) {
    // Both ends are computed from the index, so rounding never adds up: at 29 frames a second the
    // first blocks end at samples 1655 and 3310.
    const std::int64_t first = std::int64_t{index} * 48000 / rate;
    const std::int64_t last = std::int64_t{index + 1} * 48000 / rate;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(last - first) * 4);
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        // The ramp follows the byte position in the whole track, so it carries on across blocks.
        // Values stay below 4000, stored low byte first.
        const auto sample = static_cast<std::uint16_t>(((first * 4 + static_cast<std::int64_t>(i)) * 37) % 4000);
        block[i] = static_cast<std::uint8_t>(sample);
        block[i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    return block;
}

bool send_frames(CAsfWriter& writer, const ClipShape& shape, bool audio, std::string* error) {
    for (int i = 0; i < shape.frames(); ++i) {
        const std::vector<std::uint8_t> frame = clip_frame(shape, i);
        if (writer.WriteSample(0, frame.data(), static_cast<std::int32_t>(frame.size())) != 0) {
            *error = "video frame " + std::to_string(i);
            return false;
        }
        if (audio) {
            const std::vector<std::uint8_t> block = audio_block(shape.rate, i);
            if (writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size())) != 0) {
                *error = "audio block " + std::to_string(i);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool write_clip(const std::string& path, const ClipShape& shape, const ModeSpec& mode, std::string* error) {
    CAsfWriter writer;
    // In fail(*error) the step is the error string itself, and assigning it to itself leaves the
    // text as send_frames wrote it.
    const auto fail = [&](const std::string& step) {
        *error = step;
        writer.Close();
        return false;
    };
    if (writer.Init() != 0) return fail("Init");
    if (writer.AddVideo(shape.width, shape.height, shape.rate, 1, mode.kbps, mode.quality, mode.passes) != 0)
        return fail("AddVideo");
    if (mode.audio && writer.AddAudio(48000, 2, 128) != 1) return fail("AddAudio");
    if (writer.OpenFile(path.c_str()) != 0) return fail("OpenFile");
    // Independent of mode.passes: a mode may ask for two passes and still go straight to the real
    // one.
    if (mode.pre_pass) {
        if (writer.StartPrePass() != 0) return fail("StartPrePass");
        if (!send_frames(writer, shape, mode.audio, error)) return fail("pre-pass " + *error);
        writer.EndPrePass();
    }
    if (!send_frames(writer, shape, mode.audio, error)) return fail(*error);
    if (writer.CloseFile() != 0) return fail("CloseFile");
    writer.Close();
    return true;
}

}  // namespace rc::test
