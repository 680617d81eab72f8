// The trellis's levels: the least cost of an exhaustive search over the same choices, the
// nearest levels when bits cost nothing, and a lower cost than the dead zone's levels when the
// error is measured on the reconstructed samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "coding_sets.h"
#include "dsp/dsp.h"
#include "entropy_coder.h"
#include "quantizer.h"
#include "rd_cost.h"
#include "transform.h"
#include "transform_type.h"
#include "trellis_quantizer.h"

namespace vc1 {
namespace {

// One row of the quantiser parameters that the tests hand to make_picture_quantizer.
struct Setting {
    int pqindex;
    bool half_qp;
    bool non_uniform;
};

// Covers indices from 1 to 31, uniform and non-uniform reconstruction, and half_qp on and off, so
// that both small and large steps are met.
constexpr Setting settings[] = {{1, false, false}, {2, false, true},   {3, true, false},  {5, false, true},
                                {8, true, true},   {12, false, false}, {20, false, true}, {31, false, false}};

constexpr TransformType sizes[] = {TransformType::t8x8, TransformType::t8x4, TransformType::t4x8, TransformType::t4x4};

// What one block is: its scan, the positions the trellis decides (intra blocks leave the DC).
struct Shape {
    TransformType size;
    const std::uint8_t* scan;
    // Index into scan, not a coefficient position. The value 1 also tells run_trellis to take the
    // intra path.
    int first;
    // One past the last scan index.
    int end;
};

// Inter blocks have no separately coded DC, so the scan is decided from its first position on.
Shape inter_shape(TransformType size) {
    const SubBlockLayout& layout = sub_block_layout(size);
    return {size, layout.scan, 0, layout.scan_length};
}

const Shape intra_shape{TransformType::t8x8, tables::scan_intra, 1, 64};

// Magnitudes only: callers pass the absolute level. With ac_step 10 and pquant 5, level 2 gives 20
// when uniform and 25 when non-uniform; level 0 stays 0 and takes no offset.
int reconstruction(const PictureQuantizer& q, int level) {
    return level == 0 ? 0 : level * q.ac_step + (q.non_uniform ? q.pquant : 0);
}

// The squared norm of basis function k of the 8- or 4-point transform.
std::int64_t norm(int points, int k) {
    // The basis functions differ in length, so equal errors in two coefficients do not weigh the
    // same in samples. This sum provides the weight.
    std::int64_t sum = 0;
    for (int x = 0; x < points; ++x) {
        const int t = points == 8 ? tables::transform_t8[k][x] : tables::transform_t4[k][x];
        sum += t * t;
    }
    return sum;
}

// The trellis's cost of levels for coefficients: the weighted error plus lambda times the bits.
std::int64_t trellis_cost(const PictureQuantizer& q, const TrellisCosts& costs, const Shape& shape,
                          const std::int16_t* coefficients, const std::int16_t* levels) {
    // The type names width before height: t8x4 is 8 samples wide and 4 high.
    const int width = shape.size == TransformType::t8x8 || shape.size == TransformType::t8x4 ? 8 : 4;
    const int height = shape.size == TransformType::t8x8 || shape.size == TransformType::t4x8 ? 8 : 4;
    std::int64_t error = 0;
    for (int i = shape.first; i < shape.end; ++i) {
        const int k = shape.scan[i];
        // Signs are dropped on both sides, so a level with the wrong sign would cost no more here;
        // the search test checks signs separately.
        const std::int64_t e = std::abs(int{coefficients[k]}) - reconstruction(q, std::abs(int{levels[k]}));
        // Coefficients lie in rows of 8 whatever the transform size, so k / 8 picks the vertical
        // function and k % 8 the horizontal one. The weight of the two-dimensional function is the
        // product of both norms.
        error += norm(height, k / 8) * norm(width, k % 8) * e * e;
    }
    AcEvent events[64];
    // Bits are counted over the whole block, since zeroing one level lengthens the run before the
    // next one. That coupling is why levels cannot be chosen one by one.
    const int count = collect_run_level_events(levels, shape.scan, shape.first, shape.end, events);
    return error + costs.lambda * ac_events_bits(*costs.set, events, count, costs.sizes);
}

void run_trellis(const PictureQuantizer& q, const TrellisCosts& costs, const Shape& shape,
                 const std::int16_t* coefficients, std::int16_t* levels) {
    // Both paths take the same costs; they differ in being given a scan or a transform size.
    if (shape.first == 1) {
        trellis_quantize_intra(q, costs, coefficients, levels, shape.scan);
    } else {
        trellis_quantize_inter(q, costs, coefficients, levels, shape.size);
    }
}

// Coefficients with a few that a level comes near, the rest in the dead zone or outside the block.
void sparse_block(const PictureQuantizer& q, const Shape& shape, int candidates, std::mt19937& random,
                  std::int16_t* coefficients) {
    // Clears all 64 positions, including those outside a smaller sub-block, which the scan does
    // not reach.
    std::fill_n(coefficients, 64, std::int16_t{0});
    std::uniform_int_distribution<int> position(shape.first, shape.end - 1);
    // At most half a step from zero, so these coefficients have zero as their nearest level. With
    // ac_step 10 and pquant 5 they span -5 to 5, and the large ones below have magnitudes from 6
    // to 55.
    std::uniform_int_distribution<int> small(-q.ac_step / 2, q.ac_step / 2);
    std::uniform_int_distribution<int> large(q.ac_step / 2 + 1, 5 * q.ac_step + q.pquant);
    // Filling every third scan position leaves runs of zeros of different lengths between the
    // candidates.
    for (int i = shape.first; i < shape.end; i += 3) {
        coefficients[shape.scan[i]] = static_cast<std::int16_t>(small(random));
    }
    // Positions may repeat, and a later draw replaces an earlier one, so candidates is an upper
    // limit. It bounds the exhaustive search, which grows by up to three times per candidate.
    for (int c = 0; c < candidates; ++c) {
        const int magnitude = large(random);
        coefficients[shape.scan[position(random)]] = static_cast<std::int16_t>(random() % 2 ? magnitude : -magnitude);
    }
}

// Runs the trellis on sparse blocks, then tries every combination of the permitted levels and
// demands that none costs less.
TEST(Vc1Trellis, FindsTheLeastCostOfEveryChoice) {
    std::mt19937 random(11);
    for (const Setting& s : settings) {
        const PictureQuantizer q = make_picture_quantizer(s.pqindex, s.half_qp, s.non_uniform);
        // The trellis and trellis_cost share this one object, so both weigh bits against error
        // alike, for the intra shape too.
        const TrellisCosts costs{&inter_ac_set(1, q.pqindex), largest_mode3_sizes(q.pquant),
                                 trellis_lambda(rd_lambda(q), 100)};
        std::vector<Shape> shapes = {intra_shape};
        for (const TransformType size : sizes) {
            shapes.push_back(inter_shape(size));
        }
        for (const Shape& shape : shapes) {
            for (int trial = 0; trial < 30; ++trial) {
                SCOPED_TRACE(::testing::Message()
                             << "pqindex " << s.pqindex << " halfqp " << s.half_qp << " non-uniform " << s.non_uniform
                             << " size " << static_cast<int>(shape.size) << (shape.first == 1 ? " intra" : " inter")
                             << " trial " << trial);
                std::int16_t coefficients[64];
                // One to six candidates, hence at most 3^6 = 729 combinations per block.
                sparse_block(q, shape, 1 + trial % 6, random, coefficients);
                std::int16_t levels[64];
                run_trellis(q, costs, shape, coefficients, levels);

                // Every position nearer a level than zero may take that level, the one below or none
                // (halfway between two levels, the higher is the nearer; halfway to zero, zero).
                std::vector<int> positions;
                // Runs parallel to positions: choices[p] holds the magnitudes allowed at
                // positions[p].
                std::vector<std::vector<int>> choices;
                for (int i = shape.first; i < shape.end; ++i) {
                    const int m = std::abs(int{coefficients[shape.scan[i]]});
                    int nearest = 0;
                    for (int level = 1; level <= max_ac_level(q); ++level) {
                        const int to_level = std::abs(m - reconstruction(q, level));
                        const int to_nearest = std::abs(m - reconstruction(q, nearest));
                        // With uniform steps of 10, magnitude 15 is 5 away from levels 1 and 2,
                        // and the tie moves up to 2. Magnitude 5 is as far from 0 as from level 1
                        // and stays at 0, because ties count only once nearest is above zero.
                        if (to_level < to_nearest || (nearest > 0 && to_level == to_nearest)) {
                            nearest = level;
                        }
                    }
                    if (nearest > 0) {
                        positions.push_back(shape.scan[i]);
                        // Level 1 has only two choices, as the level below it is already zero.
                        choices.push_back(nearest > 1 ? std::vector<int>{0, nearest - 1, nearest}
                                                      : std::vector<int>{0, 1});
                    }
                }
                std::int16_t tried[64];
                std::copy_n(levels, 64, tried);
                std::int64_t least = std::numeric_limits<std::int64_t>::max();
                // One digit per candidate, counted like an odometer. All digits start at zero, so
                // the first combination tried sets every candidate to level 0.
                std::vector<std::size_t> pick(positions.size(), 0);
                for (;;) {
                    for (std::size_t p = 0; p < positions.size(); ++p) {
                        const int level = choices[p][pick[p]];
                        // Choices are magnitudes; the coefficient supplies the sign.
                        tried[positions[p]] =
                            static_cast<std::int16_t>(coefficients[positions[p]] < 0 ? -level : level);
                    }
                    least = std::min(least, trellis_cost(q, costs, shape, coefficients, tried));
                    std::size_t p = 0;
                    // A digit that runs out of choices returns to zero and carries into the next:
                    // with three choices each, (2, 0) is followed by (0, 1). Once the last digit
                    // carries, p equals pick.size() and the search ends. With no candidates that
                    // happens after a single try.
                    while (p < pick.size() && ++pick[p] == choices[p].size()) {
                        pick[p++] = 0;
                    }
                    if (p == pick.size()) {
                        break;
                    }
                }
                // Costs are compared rather than levels, since different levels may tie for the
                // least cost.
                EXPECT_EQ(trellis_cost(q, costs, shape, coefficients, levels), least);
                for (int k = 0; k < 64; ++k) {
                    if (levels[k] != 0) {
                        EXPECT_EQ(levels[k] < 0, coefficients[k] < 0) << "sign at " << k;
                    }
                }
            }
        }
    }
}

// With lambda at zero only the error counts, so each level must come as near its coefficient as
// any level can.
TEST(Vc1Trellis, FreeBitsGiveTheNearestLevels) {
    std::mt19937 random(5);
    for (const Setting& s : settings) {
        const PictureQuantizer q = make_picture_quantizer(s.pqindex, s.half_qp, s.non_uniform);
        const TrellisCosts costs{&inter_ac_set(0, q.pqindex), largest_mode3_sizes(q.pquant), 0};
        // Spans about eight steps either way, so ordinary levels of several sizes occur.
        std::uniform_int_distribution<int> value(-8 * q.ac_step, 8 * q.ac_step);
        std::uniform_int_distribution<int> any(-32768, 32767);
        for (const TransformType size : sizes) {
            std::int16_t coefficients[64];
            for (int k = 0; k < 64; ++k) {
                // Every ninth position is the diagonal of the 8x8 block. It draws from the full
                // 16-bit range, so that coefficients beyond the reach of max_ac_level are also
                // met.
                coefficients[k] = static_cast<std::int16_t>(k % 9 == 0 ? any(random) : value(random));
            }
            std::int16_t levels[64];
            trellis_quantize_inter(q, costs, coefficients, levels, size);
            const SubBlockLayout& layout = sub_block_layout(size);
            for (int k = 0; k < 64; ++k) {
                // All 64 coefficients are filled even for smaller sizes, which shows that the
                // trellis ignores those outside the sub-block and writes zeros there.
                const bool inside = k / 8 < layout.height && k % 8 < layout.width;
                if (!inside) {
                    EXPECT_EQ(levels[k], 0) << "outside the sub-block at " << k;
                    continue;
                }
                // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
                const int m = std::abs(int{coefficients[k]});
                // The least distance over all levels is compared, not the level itself, so either
                // of two equally near levels passes. For a coefficient past the highest level, it
                // is the distance to that level.
                int least = std::numeric_limits<int>::max();
                for (int level = 0; level <= max_ac_level(q); ++level) {
                    least = std::min(least, std::abs(m - reconstruction(q, level)));
                }
                EXPECT_EQ(std::abs(m - reconstruction(q, std::abs(int{levels[k]}))), least)
                    << "pqindex " << s.pqindex << " at " << k << " coefficient " << coefficients[k];
            }
        }
    }
}

// The error measured where it counts, on the decoder's samples, with the mode decision's
// lambda: the trellis's levels cost less in sum than the dead zone's.
TEST(Vc1Trellis, CostsLessThanTheDeadZoneOnTheSamples) {
    std::mt19937 random(7);
    for (const Setting& s : settings) {
        if (s.pqindex <= 2) {
            continue;  // steps as small as the inverse transform's rounding: the weights no longer hold
        }
        const PictureQuantizer q = make_picture_quantizer(s.pqindex, s.half_qp, s.non_uniform);
        const RdLambda lambda = rd_lambda(q);
        const tables::AcCodingSet& set = inter_ac_set(0, q.pqindex);
        const Mode3Sizes mode3 = largest_mode3_sizes(q.pquant);
        // Derived from the same lambda that sample_cost passes to rd_cost, so the trellis
        // optimises for the trade-off it is then judged by.
        const TrellisCosts costs{&set, mode3, trellis_lambda(lambda, 100)};
        for (const TransformType size : sizes) {
            const SubBlockLayout& layout = sub_block_layout(size);
            // Summed over 200 blocks because the trellis minimises an estimate made on
            // coefficients; after the rounding of the inverse transform, a single block may still
            // come out dearer.
            double dead_zone_cost = 0;
            double trellis_cost = 0;
            for (int trial = 0; trial < 200; ++trial) {
                // A residual of smooth gradients and noise, as motion leaves them.
                std::int16_t residual[64];
                // The deviation runs from 2 to 2 + 4 * pquant, so the noise grows with the
                // quantiser and levels other than zero keep occurring at coarse settings.
                std::normal_distribution<double> noise(0, 2.0 + trial % 5 * q.pquant);
                // Slopes from -3 to 3 per sample, rising across and falling down the block, or the
                // reverse.
                const double slope = static_cast<double>(trial % 7) - 3;
                for (int k = 0; k < 64; ++k) {
                    // The clamp keeps to the range that the difference of two 8-bit samples can
                    // have.
                    residual[k] = static_cast<std::int16_t>(
                        std::clamp(static_cast<int>(std::lround(noise(random) + slope * (k % 8 - k / 8))), -255, 255));
                }
                std::int16_t coefficients[64];
                c_dsp.forward_transform(layout.width, layout.height, residual, coefficients);
                // Decodes the levels as far as the residual, then adds the squared sample error
                // and the price of the bits. Both quantisers go through it, so they are judged by
                // the same measure.
                const auto sample_cost = [&](const std::int16_t* levels) {
                    std::int16_t dequantized[64];
                    std::int16_t samples[64];
                    dequantize_inter_block(q, levels, dequantized, layout.width, layout.height);
                    c_dsp.inverse_transform(layout.width, layout.height, dequantized, samples);
                    std::int64_t ssd = 0;
                    for (int y = 0; y < layout.height; ++y) {
                        // Blocks keep a stride of 8 at all sizes; only the sub-block's own samples
                        // count.
                        for (int x = 0; x < layout.width; ++x) {
                            const int d = samples[8 * y + x] - residual[8 * y + x];
                            ssd += d * d;
                        }
                    }
                    AcEvent events[64];
                    const int count = collect_run_level_events(levels, layout.scan, 0, layout.scan_length, events);
                    return rd_cost(ssd, ac_events_bits(set, events, count, mode3), lambda);
                };
                // One buffer serves both quantisers, so the first cost has to be taken before the
                // trellis overwrites the levels.
                std::int16_t levels[64];
                quantize_inter_block(q, coefficients, levels, layout.width, layout.height);
                dead_zone_cost += sample_cost(levels);
                trellis_quantize_inter(q, costs, coefficients, levels, size);
                trellis_cost += sample_cost(levels);
            }
            EXPECT_LT(trellis_cost, dead_zone_cost) << "pqindex " << s.pqindex << " size " << static_cast<int>(size);
        }
    }
}

// The trellis does not decide an intra block's DC; it has to come out as quantize_block rounds it,
// whatever happens to the AC levels.
TEST(Vc1Trellis, IntraKeepsTheDcOfTheRounding) {
    const PictureQuantizer q = make_picture_quantizer(6, false, false);
    const TrellisCosts costs{&intra_ac_set(0, 0, q.pqindex), largest_mode3_sizes(q.pquant),
                             trellis_lambda(rd_lambda(q), 100)};
    // Both signs, zero, and magnitudes from small to large.
    for (const int dc : {-2000, -37, 0, 5, 29, 1500}) {
        std::int16_t coefficients[64] = {};
        coefficients[0] = static_cast<std::int16_t>(dc);
        // One strong AC coefficient gives the trellis a level worth its bits, so the check below
        // that it survives shows that the AC part was processed too.
        coefficients[1] = 300;
        std::int16_t rounded[64];
        std::int16_t levels[64];
        quantize_block(q, coefficients, rounded);
        trellis_quantize_intra(q, costs, coefficients, levels, tables::scan_intra);
        EXPECT_EQ(levels[0], rounded[0]) << "DC " << dc;
        EXPECT_NE(levels[1], 0);
    }
}

}  // namespace
}  // namespace vc1
