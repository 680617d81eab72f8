#include "worker_pool.h"

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vc1 {

namespace {

// The job word: generation, task count and next task, 24, 20 and 20 bits.
constexpr int count_bits = 20;
constexpr std::uint64_t field_mask = (std::uint64_t{1} << count_bits) - 1;
constexpr std::uint32_t generation_mask = (1u << 24) - 1;

constexpr std::uint64_t job_word(std::uint32_t generation, int count) {
    return std::uint64_t{generation} << (2 * count_bits) | static_cast<std::uint64_t>(count) << count_bits;
}
constexpr std::uint32_t generation_of(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> (2 * count_bits));
}
constexpr int count_of(std::uint64_t word) { return static_cast<int>(word >> count_bits & field_mask); }
constexpr int next_of(std::uint64_t word) { return static_cast<int>(word & field_mask); }

// A picture's jobs follow each other within microseconds, and waking a sleeping thread takes
// tens of them: a worker looks for the next job this long before it sleeps, and the caller
// for the job's end.
constexpr auto spin_before_sleep = std::chrono::microseconds(100);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Spins until done() or the budget is spent; whether done() came true.
template <class Done>
bool spin_until(const Done& done) {
    const auto give_up = std::chrono::steady_clock::now() + spin_before_sleep;
    for (int spin = 1;; ++spin) {
        if (done()) return true;
        pause();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > give_up) return false;
    }
}

}  // namespace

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
        stopping_.store(true);
    }
    start_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
}

void WorkerPool::run(int count, const std::function<void(int, int)>& task) {
    if (count <= 0) return;
    if (static_cast<std::uint64_t>(count) > field_mask) {
        throw std::length_error("vc1: a job of more tasks than the worker pool counts");
    }
    task_ = &task;
    done_.store(0, std::memory_order_relaxed);
    generation_ = (generation_ + 1) & generation_mask;
    // Sequentially consistent with the sleepers' count: a worker that counted itself before
    // this store is woken, one that counts itself after it sees the job.
    job_.store(job_word(generation_, count));
    if (count > 1 && sleepers_.load() > 0) {
        { const std::lock_guard lock(mutex_); }
        start_.notify_all();
    }
    take_tasks(0, generation_);
    const auto ended = [this, count] { return done_.load(std::memory_order_acquire) == count; };
    if (!spin_until(ended)) {
        for (int seen = done_.load(std::memory_order_acquire); seen != count;
             seen = done_.load(std::memory_order_acquire)) {
            done_.wait(seen, std::memory_order_acquire);
        }
    }
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void WorkerPool::take_tasks(int worker, std::uint32_t generation) {
    std::uint64_t word = job_.load(std::memory_order_acquire);
    for (;;) {
        if (generation_of(word) != generation || next_of(word) >= count_of(word)) {
            return;
        }
        if (!job_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            continue;
        }
        // The job cannot end before this task does: its function stays.
        const int count = count_of(word);
        try {
            (*task_)(next_of(word), worker);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            done_.notify_one();
        }
        word = job_.load(std::memory_order_acquire);
    }
}

std::uint64_t WorkerPool::next_job(std::uint32_t seen) {
    std::uint64_t word = 0;
    const auto posted = [&] {
        word = job_.load(std::memory_order_acquire);
        return generation_of(word) != seen || stopping_.load(std::memory_order_relaxed);
    };
    if (spin_until(posted)) return word;
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    start_.wait(lock, [&] {
        word = job_.load();
        return generation_of(word) != seen || stopping_.load();
    });
    sleepers_.fetch_sub(1);
    return word;
}

void WorkerPool::work(int worker) {
    std::uint32_t seen = 0;
    for (;;) {
        const std::uint64_t word = next_job(seen);
        if (stopping_.load()) {
            return;
        }
        seen = generation_of(word);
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

int available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
}

int default_thread_count(int cap) {
    if (const std::optional<int> asked = thread_setting()) return *asked;
    return std::clamp(available_processors(), 1, std::max(cap, 1));
}

}  // namespace vc1
