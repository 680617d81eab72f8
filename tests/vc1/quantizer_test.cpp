// Inter quantisation, with its shortcuts (rows in the dead zone, the division done as a
// multiplication), against the quantiser's rule computed directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "quantizer.h"

namespace vc1 {
namespace {

// floor(|X'| / step + 1/2 - 4/12), X' = |X| less PQUANT in the non-uniform mode, capped.
int expected_inter_level(const PictureQuantizer& q, int coefficient) {
    int magnitude = std::abs(coefficient);
    if (q.non_uniform) {
        magnitude = std::max(0, magnitude - q.pquant);
    }
    const int level = std::min((12 * magnitude + 2 * q.ac_step) / (12 * q.ac_step), max_ac_level(q));
    return coefficient < 0 ? -level : level;
}

TEST(Vc1Quantizer, InterLevelsFollowTheRuleAtEveryQuantizer) {
    std::mt19937 random(3);
    for (const bool non_uniform : {false, true}) {
        for (int pqindex = 1; pqindex <= 31; ++pqindex) {
            const PictureQuantizer q = make_picture_quantizer(pqindex, pqindex <= 8, non_uniform);
            // Small values around the dead zone's edge, and the full 16-bit range.
            std::uniform_int_distribution<int> small(-4 * q.ac_step, 4 * q.ac_step);
            std::uniform_int_distribution<int> large(-32768, 32767);
            for (int trial = 0; trial < 200; ++trial) {
                std::int16_t coefficients[64];
                for (int k = 0; k < 64; ++k) {
                    coefficients[k] = static_cast<std::int16_t>(trial % 4 == 0 ? large(random) : small(random));
                }
                for (const auto& [width, height] :
                     {std::pair{8, 8}, std::pair{8, 4}, std::pair{4, 8}, std::pair{4, 4}}) {
                    std::int16_t levels[64];
                    const int nonzero = quantize_inter_block(q, coefficients, levels, width, height);
                    int expected_nonzero = 0;
                    for (int k = 0; k < 64; ++k) {
                        const bool inside = k % 8 < width && k / 8 < height;
                        const int expected = inside ? expected_inter_level(q, coefficients[k]) : 0;
                        ASSERT_EQ(levels[k], expected) << "pqindex " << pqindex << " coefficient " << coefficients[k];
                        expected_nonzero += expected != 0 ? 1 : 0;
                    }
                    EXPECT_EQ(nonzero, expected_nonzero);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vc1
