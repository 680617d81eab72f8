// The table choice's tallies: the three sets' bits and escapes of a block's events, looked up
// together, are each set's own count event by event; intra events through the event kernel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "coding_sets.h"
#include "dsp/dsp.h"
#include "entropy_coder.h"

namespace vc1 {
namespace {

// Events of every kind: short runs and small levels (the regular codes), long runs and large
// levels that escape in each mode, levels past the looked-up range, either sign, the last.
std::vector<AcEvent> random_events(std::mt19937& random, int count) {
    std::vector<AcEvent> events;
    for (int e = 0; e < count; ++e) {
        const int kind = static_cast<int>(random() % 4);
        const int run = kind == 0 ? static_cast<int>(random() % 4) : static_cast<int>(random() % 63);
        const int level = kind < 2    ? 1 + static_cast<int>(random() % 4)
                          : kind == 2 ? 1 + static_cast<int>(random() % 63)
                                      : 60 + static_cast<int>(random() % 200);
        events.push_back({static_cast<std::uint8_t>(run), e == count - 1,
                          static_cast<std::int16_t>(random() % 2 == 0 ? level : -level)});
    }
    return events;
}

TEST(Vc1CodingSets, ThreeSetsCountAsEachSetAlone) {
    std::mt19937 random(5);
    for (const int pqindex : {3, 8, 9, 20}) {
        for (const int kind : {0, 4, -1}) {  // intra luma, intra chroma, inter
            const ThreeSets& sets = kind < 0 ? inter_three_sets(pqindex) : intra_three_sets(kind, pqindex);
            for (int t = 0; t < 3; ++t) {
                const tables::AcCodingSet& expected =
                    kind < 0 ? inter_ac_set(t, pqindex) : intra_ac_set(kind, t, pqindex);
                EXPECT_EQ(sets.sets[t], &expected) << "table " << t;
            }
            for (int trial = 0; trial < 50; ++trial) {
                const Mode3Sizes sizes = mode3_sizes_for(2 * pqindex, 30, 200);
                const std::vector<AcEvent> events = random_events(random, 1 + trial % 63);
                std::int64_t bits[3] = {7, 7, 7};
                EscapeTally tallies[3];
                add_three_sets(sets, events.data(), static_cast<int>(events.size()), sizes, bits, tallies);
                for (int t = 0; t < 3; ++t) {
                    EscapeTally alone;
                    alone.add(*sets.sets[t], events.data(), static_cast<int>(events.size()));
                    SCOPED_TRACE(::testing::Message() << "pqindex " << pqindex << ", kind " << kind << ", table " << t);
                    EXPECT_EQ(bits[t],
                              7 + ac_events_bits(*sets.sets[t], events.data(), static_cast<int>(events.size()), sizes));
                    for (int mode = 0; mode < 4; ++mode) {
                        EXPECT_EQ(tallies[t].escapes[mode], alone.escapes[mode]) << "mode " << mode;
                    }
                    EXPECT_EQ(tallies[t].max_run, alone.max_run);
                    EXPECT_EQ(tallies[t].max_level, alone.max_level);
                }
            }
        }
    }
}

// Intra events through every variant of the event kernel: the AC levels along each 8x8 scan,
// the DC left out whatever it holds, as the scan walked from its second position gives them.
TEST(Vc1CodingSets, IntraEventsThroughTheKernelLeaveTheDcOut) {
    std::mt19937 random(9);
    std::vector<Dsp> variants{c_dsp};
    for (int level = 1; level <= static_cast<int>(detected_simd_level()); ++level) {
        variants.push_back(make_dsp(static_cast<SimdLevel>(level)));
    }
    const std::uint8_t* scans[] = {tables::scan_intra, tables::scan_acpred_top, tables::scan_acpred_left,
                                   tables::scan_inter_8x8};
    for (int trial = 0; trial < 400; ++trial) {
        std::int16_t levels[64];
        const int nonzero_in_8 = trial % 9;  // none, sparse .. every level
        for (std::int16_t& level : levels) {
            level = static_cast<int>(random() % 8) < nonzero_in_8
                        ? static_cast<std::int16_t>(static_cast<int>(random() % 4001) - 2000)
                        : std::int16_t{0};
        }
        for (const std::uint8_t* scan : scans) {
            AcEvent expected[63];
            const int count = collect_run_level_events(levels, scan, 1, 64, expected);
            for (const Dsp& dsp : variants) {
                AcEvent events[63];
                ASSERT_EQ(collect_ac_events(dsp.events.collect_inter, levels, scan, events), count);
                for (int e = 0; e < count; ++e) {
                    EXPECT_EQ(events[e].run, expected[e].run) << "event " << e;
                    EXPECT_EQ(events[e].level, expected[e].level) << "event " << e;
                    EXPECT_EQ(events[e].last, expected[e].last) << "event " << e;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vc1
