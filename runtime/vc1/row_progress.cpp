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

void RowProgress::reset(int rows, bool shared, std::chrono::microseconds spin) {
    shared_ = shared;
    spin_ = spin;
    if (rows > rows_) {
        done_ = std::make_unique<Count[]>(static_cast<std::size_t>(rows));
        rows_ = rows;
    }
    for (int r = 0; r < rows_; ++r) {
        done_[static_cast<std::size_t>(r)].value.store(0, std::memory_order_relaxed);
    }
}

void RowProgress::publish(int row, int done) {
    Count& count = done_[static_cast<std::size_t>(row)];
    // Never backwards, so that a row giving up can mark every row done.
    if (count.value.load(std::memory_order_relaxed) >= done) {
        return;
    }
    // A plain store: a locked exchange on the line the row below spins on cost about 5 % of
    // an 8-thread picture.
    count.value.store(done, std::memory_order_release);
    if (!shared_) {
        return;
    }
    // The fence orders the store before the look for sleepers; a sleeper counts itself
    // (seq_cst) before its last look at the row, so either it sees the new count or this
    // sees it and wakes it. Without the fence the look could pass the store and both miss.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (count.sleepers.load(std::memory_order_relaxed) > 0) {
        count.value.notify_all();
    }
}

bool RowProgress::reached(int row, int done) const {
    return done_[static_cast<std::size_t>(row)].value.load(std::memory_order_seq_cst) >= done;
}

void RowProgress::wait_for(int row, int done) const {
    const Count& count = done_[static_cast<std::size_t>(row)];
    const std::atomic<int>& d = count.value;
    if (d.load(std::memory_order_acquire) >= done) {
        return;
    }
    // The row above is usually a macroblock away: falling asleep (or yielding, which on a
    // busy machine gives the processor away for a whole time slice) would cost more than the
    // wait, so spin for a while first.
    const auto give_up = std::chrono::steady_clock::now() + spin_;
    for (int spin = 1;; ++spin) {
        if (d.load(std::memory_order_acquire) >= done) {
            return;
        }
        pause();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > give_up) {
            break;
        }
    }
    count.sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (int seen = d.load(std::memory_order_seq_cst); seen < done; seen = d.load(std::memory_order_seq_cst)) {
        d.wait(seen, std::memory_order_acquire);
    }
    count.sleepers.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vc1
