// The video pipeline's coding, jobs one after the other in the order given, on a thread of its
// own: WriteSample hands its picture over and returns, and the caller copies the next frame
// and multiplexes while the encoder codes. The caller gives the next job before it waits for
// the last, so that the coding thread goes straight on without waiting to be woken. Inline
// where the encoder has one thread, or no processor is left for the caller.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "wm_runtime.h"

namespace rt {

class CodingThread {
public:
    explicit CodingThread(bool own_thread) : own_thread_(own_thread) {}
    // Waits for the job running; the ones not started are dropped.
    ~CodingThread();
    CodingThread(const CodingThread&) = delete;
    CodingThread& operator=(const CodingThread&) = delete;

    // Queues job after those given before. Once a job has failed, later ones are not run.
    void start(std::function<HRESULT()> job);

    // Whether jobs run on a thread of their own; inline, a job has ended when start() returns.
    bool has_own_thread() const { return own_thread_; }

    // Waits until at most `unfinished` jobs are left to end, and gives the first failure of any
    // job (an exception that escaped one as the runtime's interfaces answer it), else S_OK.
    HRESULT wait(std::size_t unfinished = 0);

private:
    void work();

    bool own_thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<HRESULT()>> jobs_;  // under mutex_: the front one runs first
    std::size_t unfinished_ = 0;                 // under mutex_: queued or running
    bool stopping_ = false;                      // under mutex_
    HRESULT failure_ = S_OK;                     // under mutex_
    std::thread thread_;                         // started with the first job
};

}  // namespace rt
