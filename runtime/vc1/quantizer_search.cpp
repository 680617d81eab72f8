/*
 * Steps away from the guess in doubling strides until a fitting and a failing index enclose the
 * answer, then bisects between them.
 */
#include "quantizer_search.h"

#include <algorithm>

namespace vc1 {

int choose_pqindex(std::int64_t target_bits, int guess, const std::function<std::int64_t(int pqindex)>& bits_for) {
    const auto fits = [&](int pqindex) { return bits_for(pqindex) <= target_bits; };
    // Bracket the answer: `fitting` fits (or is 31), `failing` does not (or is 0).
    int fitting = std::clamp(guess, 1, 31);
    int failing = 0;
    if (fits(fitting)) {
        for (int step = 1; fitting > 1; step *= 2) {
            // From a guess of 20 the probes run 19, 17, 13, 5, 1 for as long as they fit.
            const int probe = std::max(1, fitting - step);
            if (!fits(probe)) {
                failing = probe;
                break;
            }
            fitting = probe;
        }
    } else {
        failing = fitting;
        fitting = 31;
        for (int step = 1; failing < 31; step *= 2) {
            const int probe = std::min(31, failing + step);
            // 31 is taken without a trial, being the answer even when nothing fits.
            if (probe == 31 || fits(probe)) {
                fitting = probe;
                break;
            }
            failing = probe;
        }
    }
    // A guess of 31 that fails leaves both bounds at 31, which skips this loop.
    while (fitting - failing > 1) {
        const int middle = (fitting + failing) / 2;
        if (fits(middle)) {
            fitting = middle;
        } else {
            failing = middle;
        }
    }
    return fitting;
}

}  // namespace vc1
