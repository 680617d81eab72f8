/*
 * Fills the caller's buffer with one headerless frame after another, counting them for the error
 * message, and starts over on rewind.
 */
#include "raw_reader.h"

#include <string>

#include "error.h"

namespace asfenc {

RawI420Reader::RawI420Reader(InputFile file, FrameSize size, FrameRate rate)
    : file_(std::move(file)), size_(size), rate_(rate) {
    if (auto bytes = file_.remaining()) {
        // The division drops a partial frame: data for two and a half frames counts as 2.
        frame_count_ = *bytes / static_cast<int64_t>(i420_frame_bytes(size_));
    }
}

bool RawI420Reader::read_frame(std::span<uint8_t> frame) {
    size_t got = file_.read(frame);
    // Ending on a frame boundary is normal; a partly filled buffer is an error.
    if (got == 0) return false;
    if (got != frame.size()) {
        throw Error("raw input " + file_.name() + " ends inside frame " + std::to_string(frames_read_ + 1) + " (" +
                    std::to_string(got) + " of " + std::to_string(frame.size()) + " bytes); check --size " +
                    std::to_string(size_.width) + "x" + std::to_string(size_.height) + " and that the input is I420");
    }
    ++frames_read_;
    return true;
}

void RawI420Reader::rewind() {
    file_.seek(0);
    frames_read_ = 0;
}

}  // namespace asfenc
