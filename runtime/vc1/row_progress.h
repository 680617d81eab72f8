// How far each macroblock row of a picture has got, so that rows coded on different threads
// can wait for what they depend on in the row above; and a step that must visit the rows
// strictly in order (the loop filter) without holding any thread up.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace vc1 {

class RowProgress {
public:
    // Every row back at 0. `shared`: other threads read the rows too; without them (a pool of
    // one thread) nobody can be waiting. `spin`: how long a waiter spins before it sleeps.
    void reset(int rows, bool shared, std::chrono::microseconds spin = std::chrono::microseconds(50));
    // Row `row` has finished its first `done` steps (macroblocks, or stages of the row); a
    // smaller count than published before changes nothing. Only the thread coding the row
    // publishes it, but for a row giving up, which may mark the rows below it done too (their
    // own threads then publish them done again as they give up).
    void publish(int row, int done);
    // Returns once row `row` has published `done` or more.
    void wait_for(int row, int done) const;
    // The same, calling idle() while the row is behind for as long as it finds work (each call
    // a few microseconds of it) that helps the row on.
    template <class Idle>
    void wait_for(int row, int done, const Idle& idle) const {
        while (!reached_relaxed(row, done) && idle()) {
        }
        wait_for(row, done);
    }
    bool reached(int row, int done) const;

private:
    bool reached_relaxed(int row, int done) const {
        return done_[static_cast<std::size_t>(row)].value.load(std::memory_order_relaxed) >= done;
    }

    // A cache line each, so that a row's progress does not disturb the threads reading the
    // rows beside it; the row's sleepers beside its count, so that the publisher finds them in
    // the line its store has just taken.
    struct alignas(64) Count {
        std::atomic<int> value{0};
        mutable std::atomic<int> sleepers{0};  // threads asleep waiting for this row
    };
    std::unique_ptr<Count[]> done_;
    int rows_ = 0;
    bool shared_ = true;
    std::chrono::microseconds spin_{50};
};

// One row of a wavefront: codes macroblocks 0 .. width - 1 of row `mby`, each once the row
// above has published its first mbx + `ahead` (how far right the macroblock reads it), and
// publishes each; while it waits, idle(mbx) may do work that helps the row above on (false:
// none left). Returns false, the row unfinished, once another row has failed. A row that
// throws marks the picture failed and releases the rows below, which give up rather than wait
// for ever, before the exception goes on.
template <class Code, class Idle>
bool code_wavefront_row(RowProgress& progress, std::atomic<bool>& failed, int mby, int width, int height, int ahead,
                        const Code& code, const Idle& idle) {
    try {
        for (int mbx = 0; mbx < width; ++mbx) {
            if (mby > 0) {
                progress.wait_for(mby - 1, std::min(mbx + ahead, width), [&] { return idle(mbx); });
            }
            if (failed.load(std::memory_order_relaxed)) {
                // The failing row marked this row done, and this thread's own last count may
                // have overwritten that: a row below could wait on it for ever.
                progress.publish(mby, width);
                return false;
            }
            code(mbx);
            progress.publish(mby, mbx + 1);
        }
    } catch (...) {
        failed.store(true, std::memory_order_relaxed);
        for (int r = mby; r < height; ++r) {
            progress.publish(r, width);
        }
        throw;
    }
    return true;
}

template <class Code>
bool code_wavefront_row(RowProgress& progress, std::atomic<bool>& failed, int mby, int width, int height, int ahead,
                        const Code& code) {
    return code_wavefront_row(progress, failed, mby, width, height, ahead, code, [](int) { return false; });
}

// Runs a step on rows 0, 1, 2, ... in turn, each once it is ready, on whichever thread finds
// the next one ready; a thread that finds another already at it goes on with its own work,
// and the other takes its row too.
class InOrderRows {
public:
    void reset() { next_.store(0, std::memory_order_relaxed); }

    // Call after anything that may have made the next row ready.
    template <class Ready, class Step>
    void advance(int rows, const Ready& ready, const Step& step) {
        for (;;) {
            if (busy_.exchange(true)) {
                return;  // the thread at it looks again before it lets go
            }
            int next = next_.load(std::memory_order_relaxed);
            while (next < rows && ready(next)) {
                step(next);
                next_.store(++next, std::memory_order_relaxed);
            }
            busy_.store(false);
            // A row that became ready just before the store above found the step busy.
            if (!(next < rows && ready(next))) {
                return;
            }
        }
    }

private:
    std::atomic<bool> busy_{false};
    std::atomic<int> next_{0};
};

}  // namespace vc1
