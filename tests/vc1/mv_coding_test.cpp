// The motion search's table of differential bits against the coding's own count, over every
// range, both vector resolutions and every MVTAB.
#include <gtest/gtest.h>

#include "mv_coding.h"

namespace vc1 {
namespace {

TEST(Vc1MvDifferentialBits, TableGivesTheCodingsBitsForEveryDifferential) {
    // One value of every class, the escape's magnitudes and the wrap's edges, in quarter samples.
    const int others[] = {0, 1, -1, 2, -2, 3, -5, 8, 17, -33, 70, 140, -300, 600, 1200, -2047, 2047, 4095, -4096};
    // One object reset from context to context, as the picture coder keeps it: it must make
    // its tables again whenever the context changes.
    MvDifferentialBits bits;
    for (int mvrange = 0; mvrange < 4; ++mvrange) {
        for (const bool half : {false, true}) {
            for (int table = 0; table < 4; ++table) {
                const MvCodingContext context{table, half, mv_range(mvrange)};
                bits.reset(context);
                const int span = (1 << context.range.kx) + 8;  // past the wrap on both sides
                for (int d = -span; d <= span; ++d) {
                    for (const int other : others) {
                        for (const MotionVector v : {MotionVector{d, other}, MotionVector{other, d}}) {
                            ASSERT_EQ(bits(v), mv_differential_bits(context, v))
                                << "(" << v.x << ", " << v.y << ") MVRANGE " << mvrange << (half ? " half" : "")
                                << " MVTAB " << table;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vc1
