#include "worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

namespace vc1 {

WorkerPool::WorkerPool(int threads) {
    for (int w = 1; w < threads; ++w) {
        try {
            workers_.emplace_back([this, w] { work(w); });
        } catch (const std::system_error&) {
            break;  // the system has no more threads to give: code on those there are
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
}

void WorkerPool::run(int count, const std::function<void(int, int)>& task) {
    std::uint64_t job = 0;
    {
        const std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        done_ = 0;
        failure_ = nullptr;
        job = ++job_;
    }
    if (!workers_.empty() && count > 1) {
        start_.notify_all();
    }
    take_tasks(0, job);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this, count] { return done_ == count; });
    // No worker takes a task now, and none holds this job's task: next_ has reached count_.
    task_ = nullptr;
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void WorkerPool::take_tasks(int worker, std::uint64_t job) {
    for (;;) {
        int index = 0;
        const std::function<void(int, int)>* task = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (job_ != job || next_ >= count_) {
                return;
            }
            index = next_++;
            task = task_;
        }
        std::exception_ptr failure;
        try {
            (*task)(index, worker);
        } catch (...) {
            failure = std::current_exception();
        }
        bool last = false;
        {
            const std::lock_guard lock(mutex_);
            if (failure && !failure_) {
                failure_ = failure;
            }
            last = ++done_ == count_;
        }
        if (last && worker != 0) {
            finished_.notify_one();
        }
    }
}

void WorkerPool::work(int worker) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || job_ != seen; });
            if (stopping_) {
                return;
            }
            seen = job_;
        }
        take_tasks(worker, seen);
    }
}

void run_in_bands(WorkerPool& pool, std::span<const int> rows, int band,
                  const std::function<void(int, int, int)>& step) {
    // Task t is band t - first[part] of the part whose bands start at first[part].
    std::vector<int> first(rows.size() + 1, 0);
    for (std::size_t p = 0; p < rows.size(); ++p) {
        first[p + 1] = first[p] + (rows[p] + band - 1) / band;
    }
    pool.run(first.back(), [&](int task, int) {
        const auto part =
            static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), task) - first.begin() - 1);
        const int start = (task - first[part]) * band;
        step(static_cast<int>(part), start, std::min(start + band, rows[part]));
    });
}

namespace {

constexpr const char* threads_variable = "ASFW_THREADS";

// The count ASFW_THREADS gives; nothing when it is unset or no whole number from 1.
std::optional<int> thread_setting() {
    const char* text = std::getenv(threads_variable);
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1) return std::nullopt;
    return static_cast<int>(std::min<long>(n, 256));
}

}  // namespace

std::string thread_setting_problem() {
    const char* text = std::getenv(threads_variable);
    if (text == nullptr || *text == '\0' || thread_setting()) return {};
    return std::string(threads_variable) + "='" + text +
           "' is no thread count of 1 or more; the default is used. Set it to a whole number or unset it.";
}

int default_thread_count(int cap) {
    if (const std::optional<int> asked = thread_setting()) return *asked;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int available = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(available, 1, std::max(cap, 1));
}

}  // namespace vc1
