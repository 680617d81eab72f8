#include "dsp/kernels_c.h"

namespace vc1 {

// Walks the whole scan; the inverse scan serves the variants that visit the non-zero levels only.
int collect_inter_c(const std::int16_t* levels, const std::uint8_t* scan, const std::uint8_t*, int scan_length,
                    AcEvent* events) {
    int count = 0;
    int run = 0;
    for (int i = 0; i < scan_length; ++i) {
        const int level = levels[scan[i]];
        if (level == 0) {
            ++run;
            continue;
        }
        events[count++] = {static_cast<std::uint8_t>(run), false, static_cast<std::int16_t>(level)};
        run = 0;
    }
    if (count > 0) {
        events[count - 1].last = true;
    }
    return count;
}

}  // namespace vc1
