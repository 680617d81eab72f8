#include "row_progress.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vc1 {
namespace {

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

void RowProgress::reset(int rows, bool shared) {
    shared_ = shared;
    if (rows > rows_) {
        done_ = std::make_unique<Count[]>(static_cast<std::size_t>(rows));
        rows_ = rows;
    }
    for (int r = 0; r < rows_; ++r) {
        done_[static_cast<std::size_t>(r)].value.store(0, std::memory_order_relaxed);
    }
}

void RowProgress::publish(int row, int done) {
    std::atomic<int>& d = done_[static_cast<std::size_t>(row)].value;
    // Never backwards, so that a row giving up can mark every row done.
    int seen = d.load(std::memory_order_relaxed);
    if (!shared_) {
        // The locked exchange and the look for sleepers cost more than the row's bookkeeping.
        if (seen < done) {
            d.store(done, std::memory_order_relaxed);
        }
        return;
    }
    while (seen < done && !d.compare_exchange_weak(seen, done, std::memory_order_seq_cst, std::memory_order_relaxed)) {
    }
    // A sleeper counts itself before it looks at the row a last time, so one that missed this
    // count sees the new value.
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        d.notify_all();
    }
}

bool RowProgress::reached(int row, int done) const {
    return done_[static_cast<std::size_t>(row)].value.load(std::memory_order_seq_cst) >= done;
}

void RowProgress::wait_for(int row, int done) const {
    const std::atomic<int>& d = done_[static_cast<std::size_t>(row)].value;
    if (d.load(std::memory_order_acquire) >= done) {
        return;
    }
    // The row above is usually a macroblock away: falling asleep (or yielding, which on a
    // busy machine gives the processor away for a whole time slice) would cost more than the
    // wait, so spin for a while first.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int spin = 1;; ++spin) {
        if (d.load(std::memory_order_acquire) >= done) {
            return;
        }
        pause();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > give_up) {
            break;
        }
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    for (int seen = d.load(std::memory_order_seq_cst); seen < done; seen = d.load(std::memory_order_seq_cst)) {
        d.wait(seen, std::memory_order_acquire);
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vc1
