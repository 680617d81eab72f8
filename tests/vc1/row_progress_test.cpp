// Row progress between threads: a publish wakes a waiter that falls asleep at the same moment,
// and a wavefront whose row throws ends on every thread, every row left marked done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "row_progress.h"
#include "worker_pool.h"

namespace vc1::testing {
namespace {

// The waiter sleeps at once (no spin), and the publisher publishes after a varying delay, so
// many rounds land the publish on the waiter's way into its sleep: the moment a wake-up is lost
// if the publisher's look for sleepers can pass its store.
TEST(Vc1RowProgress, APublishNeverMissesAWaiterFallingAsleep) {
    RowProgress progress;
    progress.reset(1, true, std::chrono::microseconds(0));
    constexpr int rounds = 20000;
    std::atomic<int> started{0};
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        for (int round = 1; round <= rounds; ++round) {
            started.store(round, std::memory_order_release);
            progress.wait_for(0, round);
            woken.store(round, std::memory_order_release);
        }
    });
    std::mt19937 random(13);
    int lost_at = 0;
    for (int round = 1; round <= rounds && lost_at == 0; ++round) {
        while (started.load(std::memory_order_acquire) < round) {
        }
        for (int delay = static_cast<int>(random() % 4000); delay > 0; --delay) {
            std::atomic_signal_fence(std::memory_order_seq_cst);  // keeps the delay loop
        }
        progress.publish(0, round);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (woken.load(std::memory_order_acquire) < round) {
            if (std::chrono::steady_clock::now() > deadline) {
                lost_at = round;
                break;
            }
            std::this_thread::yield();
        }
    }
    progress.publish(0, rounds);  // frees a waiter left asleep, so that the test ends either way
    waiter.join();
    EXPECT_EQ(lost_at, 0) << "the waiter slept through the publish of round " << lost_at;
}

// A throwing row marks the rows below done while their threads may be storing their own
// counts over that; each must leave its row done as it gives up, or a row further down waits
// for ever.
TEST(Vc1RowProgress, AWavefrontWithAThrowingRowEndsEveryRowDone) {
    WorkerPool pool(8);
    constexpr int rows = 40;
    constexpr int width = 60;
    RowProgress progress;
    for (int attempt = 0; attempt < 20; ++attempt) {
        progress.reset(rows, true);
        std::atomic<bool> failed{false};
        const int throwing_row = 2 + attempt % 5;
        EXPECT_THROW(pool.run(rows,
                              [&](int row, int) {
                                  code_wavefront_row(progress, failed, row, width, rows, 2, [&](int mbx) {
                                      if (row == throwing_row && mbx == 10 + attempt) {
                                          throw std::runtime_error("row failed");
                                      }
                                  });
                              }),
                     std::runtime_error);
        for (int row = 0; row < rows; ++row) {
            EXPECT_TRUE(progress.reached(row, width)) << "row " << row << ", attempt " << attempt;
        }
    }
}

}  // namespace
}  // namespace vc1::testing
