/*
 * Takes a CAsfWriter through a recording for the tests: open_recording adds the streams and opens
 * the file, then write_frame hands over one frame per call. Video has to be added before audio,
 * because write_frame sends video to stream 0 and audio to stream 1.
 */
#include "recording.h"

#include <algorithm>

namespace asfw::faults {

namespace {

constexpr int audio_rate = 48'000;
constexpr int audio_channels = 2;
constexpr int audio_kbps = 128;

}  // namespace

bool open_recording(CAsfWriter& writer, const std::string& path, const RecordingSpec& spec) {
    const media::MediaShape& shape = spec.shape;
    return writer.Init() == 0 &&
           writer.AddVideo(shape.width, shape.height, shape.rate, shape.scale, spec.kbps, 0, 1) == 0 &&
           (!spec.audio || writer.AddAudio(audio_rate, audio_channels, audio_kbps) == 1) &&
           writer.OpenFile(path.c_str()) == 0;
}

std::int32_t write_frame(CAsfWriter& writer, media::HostMedia& media, std::int64_t number, bool audio) {
    const std::vector<std::uint8_t>& frame = media.frame(number);
    std::int32_t result = writer.WriteSample(0, frame.data(), media.frame_bytes());
    if (audio) {
        const std::vector<std::uint8_t>& block = media.audio_for_frame(number);
        // Audio is offered even after refused video, and min keeps either refusal: 0 and -1 give
        // -1.
        result = std::min(result, writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size())));
    }
    return result;
}

}  // namespace asfw::faults
