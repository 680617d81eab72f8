/*
 * Hands frames from a reader thread to the caller through one buffer, guarded by a mutex and three
 * flags. The caller sets wanted_, the reader fills the buffer and sets ready_, and next() swaps
 * the frame out and asks again. The source is thus used by one side at a time.
 */
#include "frame_prefetch.h"

#include <utility>

namespace asfenc {

FramePrefetch::FramePrefetch(VideoSource& video, size_t frame_bytes)
    : video_(video), buffer_(frame_bytes), reader_([this] { read_frames(); }) {}

FramePrefetch::~FramePrefetch() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void FramePrefetch::read_frames() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || wanted_; });
            if (stopping_) return;
            wanted_ = false;
        }
        bool got = false;
        std::exception_ptr failure;
        try {
            // Runs without the lock; with wanted_ taken and ready_ still false, the other side
            // leaves the source and buffer_ alone.
            got = video_.read_frame(buffer_);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            has_frame_ = got;
            failure_ = failure;
            ready_ = true;
        }
        changed_.notify_all();
    }
}

bool FramePrefetch::next(std::vector<uint8_t>& frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
    // ready_ stays set and has_frame_ is false, so a call after the throw reports the end.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (!has_frame_) return false;  // stays ready: the end again on the next call
    ready_ = false;
    frame.swap(buffer_);
    buffer_.resize(frame.size());
    wanted_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

void FramePrefetch::rewind() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
    // The reader is idle until it is wanted again.
    video_.rewind();
    failure_ = nullptr;
    ready_ = false;
    wanted_ = true;
    lock.unlock();
    changed_.notify_all();
}

}  // namespace asfenc
