// The video pipeline's coding, one job at a time, on a thread of its own: WriteSample returns
// once its picture is handed over, and the caller copies the next frame and multiplexes while
// the encoder codes. Inline where the encoder has one thread, so one thread stays one.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "wm_runtime.h"

namespace rt {

class CodingThread {
public:
    explicit CodingThread(bool own_thread) : own_thread_(own_thread) {}
    // Waits for the job in flight.
    ~CodingThread();
    CodingThread(const CodingThread&) = delete;
    CodingThread& operator=(const CodingThread&) = delete;

    // Starts job once the one in flight has ended; wait() first to learn how that went.
    void start(std::function<HRESULT()> job);

    // Waits for the job in flight and gives its result: S_OK without one, and an exception
    // that escaped it as the runtime's interfaces answer one.
    HRESULT wait();

private:
    void work();

    bool own_thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<HRESULT()> job_;  // under mutex_; empty once taken
    bool busy_ = false;             // under mutex_: a job started and not ended
    bool stopping_ = false;         // under mutex_
    HRESULT result_ = S_OK;         // under mutex_
    std::thread thread_;            // started with the first job
};

}  // namespace rt
