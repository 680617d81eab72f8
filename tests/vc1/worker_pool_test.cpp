// The encoder's threads: every task of a job runs once on a worker of the pool, a job ends with
// its tasks, bands of rows cover each part once, tasks may wait for lower ones, a task's
// exception comes back to the caller, and steps that must visit rows in order do so whichever
// thread finds them ready.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "row_progress.h"
#include "worker_pool.h"

namespace vc1::testing {
namespace {

TEST(Vc1WorkerPool, RunsEveryTaskOnceOnItsWorkersJobAfterJob) {
    for (const int threads : {1, 2, 5}) {
        WorkerPool pool(threads);
        ASSERT_EQ(pool.threads(), threads);
        for (const int count : {0, 1, 3, 40}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::atomic<bool> worker_in_range{true};
            pool.run(count, [&](int index, int worker) {
                runs[static_cast<std::size_t>(index)].fetch_add(1);
                if (worker < 0 || worker >= threads) {
                    worker_in_range = false;
                }
            });
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1)
                    << threads << " threads, " << count << " tasks, task " << i;
            }
            EXPECT_TRUE(worker_in_range) << threads << " threads";
        }
    }
}

// Jobs end when their tasks have, whatever the workers are doing: many short jobs in a row,
// each task counting into that job's own (stack) counters, so that a worker waking late and
// running a task of a job already ended would count in the wrong place or in freed memory.
TEST(Vc1WorkerPool, ShortJobsBackToBackRunTheirOwnTasksOnly) {
    WorkerPool pool(8);
    for (int job = 0; job < 2000; ++job) {
        const int count = 1 + job % 3;
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        pool.run(count, [&](int index, int) { runs[static_cast<std::size_t>(index)].fetch_add(1); });
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "job " << job << ", task " << i;
        }
    }
}

TEST(Vc1WorkerPool, BandsCoverEveryRowOfEveryPartOnce) {
    WorkerPool pool(3);
    const std::vector<int> rows = {0, 1, 32, 33, 100};
    std::vector<std::vector<std::atomic<int>>> visits;
    for (const int r : rows) {
        visits.emplace_back(static_cast<std::size_t>(r));
    }
    std::atomic<bool> bands_fit{true};
    run_in_bands(pool, rows, 32, [&](int part, int first, int last) {
        if (first >= last || last - first > 32) bands_fit = false;
        for (int r = first; r < last; ++r) {
            visits[static_cast<std::size_t>(part)][static_cast<std::size_t>(r)].fetch_add(1);
        }
    });
    EXPECT_TRUE(bands_fit);
    for (std::size_t p = 0; p < rows.size(); ++p) {
        for (int r = 0; r < rows[p]; ++r) {
            EXPECT_EQ(visits[p][static_cast<std::size_t>(r)].load(), 1) << "part " << p << ", row " << r;
        }
    }
}

// Each task waits for the one before it, as macroblock rows wait for the row above.
TEST(Vc1WorkerPool, TasksWaitingForLowerOnesFinish) {
    for (const int threads : {1, 3, 8}) {
        WorkerPool pool(threads);
        RowProgress progress;
        constexpr int rows = 50;
        progress.reset(rows, pool.threads() > 1);
        std::atomic<int> finished{0};
        pool.run(rows, [&](int row, int) {
            if (row > 0) {
                progress.wait_for(row - 1, 1);
            }
            EXPECT_EQ(finished.fetch_add(1), row) << threads << " threads";
            progress.publish(row, 1);
        });
        EXPECT_EQ(finished.load(), rows);
    }
}

TEST(Vc1WorkerPool, RethrowsATasksExceptionAfterTheOthersAndStaysUsable) {
    WorkerPool pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(20,
                          [&](int index, int) {
                              ran.fetch_add(1);
                              if (index == 7) {
                                  throw std::runtime_error("task 7");
                              }
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 20);
    ran = 0;
    pool.run(5, [&](int, int) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 5);
}

// Rows become ready out of order on different threads; the step still visits them in order,
// each once.
TEST(Vc1InOrderRows, VisitsRowsInOrderWhicheverThreadFindsThemReady) {
    constexpr int rows = 64;
    for (const int threads : {1, 4, 8}) {
        WorkerPool pool(threads);
        InOrderRows in_order;
        in_order.reset();
        std::vector<std::atomic<bool>> ready(rows);
        std::vector<int> visited;
        pool.run(rows, [&](int task, int) {
            // Rows come ready from the bottom of each group of eight up.
            const int row = 8 * (task / 8) + 7 - task % 8;
            ready[static_cast<std::size_t>(row)] = true;
            in_order.advance(
                rows, [&](int r) { return ready[static_cast<std::size_t>(r)].load(); },
                [&](int r) { visited.push_back(r); });
        });
        ASSERT_EQ(visited.size(), static_cast<std::size_t>(rows)) << threads << " threads";
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(visited[static_cast<std::size_t>(r)], r) << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace vc1::testing
