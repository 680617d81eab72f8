#include "coding_sets.h"

#include <algorithm>
#include <cstdlib>

namespace vc1 {

const tables::AcCodingSet& intra_ac_set(int block, int table, int pqindex) {
    const int small = pqindex <= 8 ? 1 : 0;
    const tables::AcSetId id = block < 4 ? tables::luma_ac_set[table][small] : tables::chroma_ac_set[table][small];
    return tables::ac_sets[static_cast<int>(id)];
}

const tables::AcCodingSet& inter_ac_set(int table, int pqindex) {
    const int small = pqindex <= 8 ? 1 : 0;
    return tables::ac_sets[static_cast<int>(tables::chroma_ac_set[table][small])];
}

const tables::Vlc* dc_differential_table(int block, int table) {
    return tables::dc_differential[table][block < 4 ? 0 : 1];
}

void EscapeTally::add(const tables::AcCodingSet& set, const AcEvent* events, int count) {
    if (count == 0) {
        return;
    }
    const AcEscapeModes& modes = ac_escape_modes(set);
    for (int e = 0; e < count; ++e) {
        const AcEvent& event = events[e];
        const int level = std::abs(int{event.level});
        const EscapeMode mode = level < tables::ac_max_level ? modes[event.last ? 1 : 0][event.run][level]
                                                             : choose_ac_code(set, event).mode;
        ++escapes[static_cast<int>(mode)];
        if (mode == EscapeMode::fixed_length) {
            max_run = std::max(max_run, int{event.run});
            max_level = std::max(max_level, std::abs(int{event.level}));
        }
    }
}

void add_three_sets(const tables::AcCodingSet* const sets[3], const AcEvent* events, int count, const Mode3Sizes& sizes,
                    std::int64_t bits[3], EscapeTally tallies[3]) {
    if (count == 0) {
        return;
    }
    const AcEventCosts costs[3] = {{*sets[0], sizes}, {*sets[1], sizes}, {*sets[2], sizes}};
    const AcEscapeModes* modes[3] = {&ac_escape_modes(*sets[0]), &ac_escape_modes(*sets[1]),
                                     &ac_escape_modes(*sets[2])};
    for (int e = 0; e < count; ++e) {
        const AcEvent& event = events[e];
        const int level = std::abs(int{event.level});
        if (level >= tables::ac_max_level) {
            for (int t = 0; t < 3; ++t) {
                bits[t] += ac_event_bits(*sets[t], event, sizes);
                tallies[t].add(*sets[t], &event, 1);
            }
            continue;
        }
        const int last = event.last ? 1 : 0;
        for (int t = 0; t < 3; ++t) {
            bits[t] += costs[t].bits(event.last, event.run, level);
            const EscapeMode mode = (*modes[t])[last][event.run][level];
            EscapeTally& tally = tallies[t];
            ++tally.escapes[static_cast<int>(mode)];
            if (mode == EscapeMode::fixed_length) {
                tally.max_run = std::max(tally.max_run, int{event.run});
                tally.max_level = std::max(tally.max_level, level);
            }
        }
    }
}

void EscapeTally::add(const EscapeTally& other) {
    for (int m = 0; m < 4; ++m) {
        escapes[m] += other.escapes[m];
    }
    max_run = std::max(max_run, other.max_run);
    max_level = std::max(max_level, other.max_level);
}

}  // namespace vc1
