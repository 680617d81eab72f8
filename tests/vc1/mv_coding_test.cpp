// The motion search's table of vector rates against the rates of the coded differentials:
// every MVTAB, both sample modes, every range, each component over its whole reach (the
// wrap, the class edges and the escapes on the way), against the other at a few values.
#include <gtest/gtest.h>

#include <algorithm>

#include "mv_coding.h"

namespace vc1 {
namespace {

TEST(Vc1MvCoding, RateTableEqualsTheCodedDifferentials) {
    for (int table = 0; table < 4; ++table) {
        for (const bool half : {false, true}) {
            for (int mvrange = 0; mvrange < 4; ++mvrange) {
                const MvCodingContext context{table, half, mv_range(mvrange)};
                MvRates rates;
                rates.prepare(context);
                const int step = half ? 2 : 1;
                const int x_reach = 1 << context.range.kx;
                const int y_reach = 1 << context.range.ky;
                for (const int other : {0, step, -step, 4 * step, -30 * step, 160, -161, 2000}) {
                    for (int d = -x_reach + step; d < x_reach; d += step) {
                        const MotionVector v{d, std::clamp(other, -y_reach + step, y_reach - step)};
                        ASSERT_EQ(rates.bits(v), mv_differential_bits(context, v))
                            << "table " << table << " half " << half << " range " << mvrange << " (" << v.x << ","
                            << v.y << ")";
                    }
                    for (int d = -y_reach + step; d < y_reach; d += step) {
                        const MotionVector v{std::clamp(other, -x_reach + step, x_reach - step), d};
                        ASSERT_EQ(rates.bits(v), mv_differential_bits(context, v))
                            << "table " << table << " half " << half << " range " << mvrange << " (" << v.x << ","
                            << v.y << ")";
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vc1
