// Reads the next video frame on a thread of its own while the caller encodes the one before,
// so that the encoder's threads do not stand idle while the input is read between pictures.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "video_source.h"

namespace asfenc {

class FramePrefetch {
public:
    // Starts reading the first frame. Only this object calls read_frame and rewind on `video`
    // from then on; its size, rate and frame count stay the caller's to ask.
    FramePrefetch(VideoSource& video, size_t frame_bytes);
    // Waits for a read in flight.
    ~FramePrefetch();
    FramePrefetch(const FramePrefetch&) = delete;
    FramePrefetch& operator=(const FramePrefetch&) = delete;

    // Swaps the next frame into `frame` (of frame_bytes) and starts reading the one after;
    // false at the clean end. What the source threw is thrown here, at the frame it failed on.
    bool next(std::vector<uint8_t>& frame);
    // From the first frame again, for the second pass.
    void rewind();

private:
    void read_frames();

    VideoSource& video_;
    std::vector<uint8_t> buffer_;  // the reader's, until `ready_`
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = true;  // the reader is to fill buffer_
    bool ready_ = false;  // it has: a frame, the end or a failure
    bool has_frame_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread reader_;  // last: started once the rest is set up
};

}  // namespace asfenc
