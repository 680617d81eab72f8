// A source of I420 frames for the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "options.h"

namespace asfenc {

// The largest width and height the encoder takes.
inline constexpr int32_t max_frame_dimension = 4096;

// Bytes of one I420 frame; odd sizes round the chroma planes up.
constexpr size_t i420_frame_bytes(FrameSize size) {
    auto width = static_cast<size_t>(size.width);
    auto height = static_cast<size_t>(size.height);
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

class VideoSource {
public:
    virtual ~VideoSource() = default;

    virtual FrameSize size() const = 0;
    virtual FrameRate rate() const = 0;
    // Frames the source holds, when it knows ahead.
    virtual std::optional<int64_t> frame_count() const = 0;

    // Fills frame (i420_frame_bytes(size()) bytes) with the next picture.
    // Returns false at the clean end; throws Error on a broken input.
    virtual bool read_frame(std::span<uint8_t> frame) = 0;

    // Starts again from the first frame, for the second pass.
    virtual void rewind() = 0;
};

}  // namespace asfenc
