#include "row_progress.h"

namespace vc1 {

void RowProgress::reset(int rows) {
    if (rows > rows_) {
        done_ = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(rows));
        rows_ = rows;
    }
    for (int r = 0; r < rows_; ++r) {
        done_[static_cast<std::size_t>(r)].store(0, std::memory_order_relaxed);
    }
}

void RowProgress::publish(int row, int done) {
    std::atomic<int>& d = done_[static_cast<std::size_t>(row)];
    // Never backwards, so that a row giving up can mark every row done.
    int seen = d.load(std::memory_order_relaxed);
    while (seen < done && !d.compare_exchange_weak(seen, done, std::memory_order_seq_cst, std::memory_order_relaxed)) {
    }
    d.notify_all();
}

bool RowProgress::reached(int row, int done) const {
    return done_[static_cast<std::size_t>(row)].load(std::memory_order_seq_cst) >= done;
}

void RowProgress::wait_for(int row, int done) const {
    const std::atomic<int>& d = done_[static_cast<std::size_t>(row)];
    // A neighbour row is usually a macroblock or two away: spin a little before sleeping.
    for (int spin = 0; spin < 256; ++spin) {
        if (d.load(std::memory_order_acquire) >= done) {
            return;
        }
    }
    for (int seen = d.load(std::memory_order_acquire); seen < done; seen = d.load(std::memory_order_acquire)) {
        d.wait(seen, std::memory_order_acquire);
    }
}

}  // namespace vc1
