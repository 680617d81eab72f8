// How far each macroblock row of a picture has got, so that rows coded on different threads
// can wait for what they depend on in the row above.
#pragma once

#include <atomic>
#include <memory>

namespace vc1 {

class RowProgress {
public:
    // Every row back at 0.
    void reset(int rows);
    // Row `row` has finished its first `done` steps (macroblocks, or stages of the row); a
    // smaller count than published before changes nothing.
    void publish(int row, int done);
    // Returns once row `row` has published `done` or more.
    void wait_for(int row, int done) const;

private:
    std::unique_ptr<std::atomic<int>[]> done_;
    int rows_ = 0;
};

}  // namespace vc1
