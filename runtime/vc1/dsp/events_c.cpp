#include "dsp/kernels_c.h"

namespace vc1 {

// Walks the whole scan; the inverse scan serves the variants that visit the non-zero levels only.
int collect_inter_c(const std::int16_t* levels, const std::uint8_t* scan, const std::uint8_t*, int scan_length,
                    AcEvent* events) {
    return collect_run_level_events(levels, scan, 0, scan_length, events);
}

}  // namespace vc1
