/*
 * Runs jobs in the order given, on a thread started with the first job or else on the caller's.
 * start() queues a job, work() runs it with the mutex released, and wait() blocks on the shared
 * count of unfinished jobs. One condition variable announces both new work and finished work.
 */
#include "writer/coding_thread.h"

#include <system_error>
#include <utility>

#include "core/call_guard.h"

namespace rt {

CodingThread::~CodingThread() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Dropped jobs leave the count too: with one running and two queued, 3 becomes 1, and
        // work() takes it to 0.
        unfinished_ -= jobs_.size();
        jobs_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void CodingThread::start(std::function<HRESULT()> job) {
    if (own_thread_ && !thread_.joinable()) {
        try {
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            own_thread_ = false;  // the system refused a thread: code on the caller's
        }
    }
    if (!own_thread_) {
        if (SUCCEEDED(failure_)) failure_ = guarded(job);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++unfinished_;
    }
    changed_.notify_all();
}

HRESULT CodingThread::wait(std::size_t unfinished) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return unfinished_ <= unfinished; });
    return failure_;
}

void CodingThread::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        std::function<HRESULT()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // After a failure the queued jobs are still taken off and counted down, just not run;
        // otherwise wait() would never return.
        const bool run = SUCCEEDED(failure_);
        lock.unlock();
        const HRESULT result = run ? guarded(job) : S_OK;
        // Destroys what the job captured outside the lock, and before the count tells a waiter
        // that the job has ended.
        job = nullptr;
        lock.lock();
        if (SUCCEEDED(failure_)) failure_ = result;
        --unfinished_;
        changed_.notify_all();
    }
}

}  // namespace rt
