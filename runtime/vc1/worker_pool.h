// An encoder's own threads. A job's tasks are spread over the pool's workers and the calling
// thread; each task learns which of them runs it, to use that one's scratch memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vc1 {

class WorkerPool {
public:
    // `threads` in all, the caller's included: 1 starts none of its own. Where the system
    // refuses a thread, the pool has fewer.
    explicit WorkerPool(int threads = 1);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs task(index, worker) for every index in [0, count), worker in [0, threads()), and
    // returns when all are done. Tasks are taken in index order, so a task may wait for one
    // with a lower index without a deadlock. The first exception a task throws is rethrown
    // here once every task has ended.
    void run(int count, const std::function<void(int index, int worker)>& task);

private:
    void work(int worker);
    // Returns the job word once it names a job other than `seen`, or once the pool stops.
    std::uint64_t next_job(std::uint32_t seen);
    // Runs tasks of job `generation` until it has none left to take.
    void take_tasks(int worker, std::uint32_t generation);

    // A job ends when its tasks have, not when every worker has looked in: on a busy machine
    // a worker may wake long after the others took all the tasks, and would hold up every
    // picture's several jobs. A worker that wakes late finds the job gone and waits again.
    // The job is one word (generation, task count, next task), so that taking a task is one
    // exchange and a worker of an ended job can never take a task of the next.
    std::vector<std::thread> workers_;
    std::atomic<std::uint64_t> job_{0};
    std::atomic<int> done_{0};      // tasks of the job ended
    std::atomic<int> sleepers_{0};  // workers asleep on start_: without any, a job wakes none
    std::atomic<bool> stopping_{false};
    std::uint32_t generation_ = 0;  // the caller's count of jobs
    // Set before the job's word, read by whoever took a task of it.
    const std::function<void(int, int)>* task_ = nullptr;
    std::mutex mutex_;
    std::condition_variable start_;
    std::exception_ptr failure_;  // under mutex_
};

// Runs step(part, first, last) on the pool for bands [first, last) of at most `band` rows
// that together cover rows [0, rows[part]) of every part (a picture's planes, say).
void run_in_bands(WorkerPool& pool, std::span<const int> rows, int band,
                  const std::function<void(int part, int first, int last)>& step);

// The processors this process may run on (its affinity mask), at least 1.
int available_processors();

// The thread count an encoder uses when nothing says otherwise: the processors this process
// may run on, at most `cap`; ASFW_THREADS=N (N >= 1) sets it instead.
int default_thread_count(int cap);

// What is wrong with ASFW_THREADS, for a message: empty when it is unset, empty or a count.
std::string thread_setting_problem();

}  // namespace vc1
