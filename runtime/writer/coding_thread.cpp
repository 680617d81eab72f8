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
    }
    changed_.notify_all();
    thread_.join();
}

void CodingThread::start(std::function<HRESULT()> job) {
    wait();
    if (own_thread_ && !thread_.joinable()) {
        try {
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            own_thread_ = false;  // the system refused a thread: code on the caller's
        }
    }
    if (!own_thread_) {
        result_ = guarded(job);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
}

HRESULT CodingThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    return result_;
}

void CodingThread::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_ || stopping_; });
        if (!job_) return;
        std::function<HRESULT()> job = std::exchange(job_, nullptr);
        lock.unlock();
        const HRESULT result = guarded(job);
        lock.lock();
        result_ = result;
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace rt
