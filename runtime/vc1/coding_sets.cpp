/*
 * Selects the AC and DC code tables for a block and prices its events under three candidate AC
 * sets at once. A table built on first use holds, for each last flag, run and level, the three
 * code lengths packed into one integer, or a mark that at least one set needs an escape.
 * add_three_sets() sums the packed lengths and prices marked events set by set, while EscapeTally
 * counts the modes used and the extremes of fixed-length escapes.
 */
#include "coding_sets.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vc1 {

// Blocks 0 to 3 take the luma sets and later ones the chroma sets; the second index is 1 at
// PQINDEX 8 and below.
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
        // The mode table ends below ac_max_level, so larger levels must go through
        // choose_ac_code() instead of indexing past it.
        const EscapeMode mode = level < tables::ac_max_level ? modes[event.last ? 1 : 0][event.run][level]
                                                             : choose_ac_code(set, event).mode;
        ++escapes[static_cast<int>(mode)];
        if (mode == EscapeMode::fixed_length) {
            max_run = std::max(max_run, int{event.run});
            max_level = std::max(max_level, std::abs(int{event.level}));
        }
    }
}

namespace {

// The four kinds: intra luma and chroma (the inter blocks of P pictures use the chroma sets),
// each at PQINDEX above 8 and at 8 and below.
struct AllThreeSets {
    std::uint32_t entries[4][2][tables::ac_max_run][tables::ac_max_level];
    // Each kind points into entries of this same object, so a copy would still point at the
    // original's table.
    ThreeSets kinds[4];
};

const AllThreeSets& all_three_sets() {
    // Built once, on the first call; the language makes concurrent first calls wait. Returning the
    // unique_ptr moves only the pointer, so the addresses stored inside stay valid.
    static const std::unique_ptr<const AllThreeSets> all = [] {
        auto built = std::make_unique<AllThreeSets>();
        for (int kind = 0; kind < 4; ++kind) {
            ThreeSets& three = built->kinds[kind];
            for (int t = 0; t < 3; ++t) {
                const tables::AcSetId id =
                    kind < 2 ? tables::luma_ac_set[t][kind & 1] : tables::chroma_ac_set[t][kind & 1];
                three.sets[t] = &tables::ac_sets[static_cast<int>(id)];
            }
            three.entries = built->entries[kind];
            for (int last = 0; last < 2; ++last) {
                for (int run = 0; run < tables::ac_max_run; ++run) {
                    for (int level = 0; level < tables::ac_max_level; ++level) {
                        const AcEvent event{static_cast<std::uint8_t>(run), last == 1,
                                            static_cast<std::int16_t>(level)};
                        std::uint32_t entry = 0;
                        // Level 0 skips the loop and keeps an entry of 0.
                        for (int t = 0; t < 3 && level > 0; ++t) {
                            // A single set that needs an escape marks the entry for all three,
                            // because the packed form has no room for a mixed case.
                            if (ac_escape_modes(*three.sets[t])[last][run][level] != EscapeMode::none) {
                                entry = ThreeSets::escape_entry;
                                break;
                            }
                            const int bits = ac_event_bits(*three.sets[t], event, Mode3Sizes{});
                            // One byte per set: lengths 5, 7 and 6 pack to 0x060705.
                            entry |= static_cast<std::uint32_t>(bits) << (8 * t);
                        }
                        built->entries[kind][last][run][level] = entry;
                    }
                }
            }
        }
        return built;
    }();
    return *all;
}

}  // namespace

const ThreeSets& intra_three_sets(int block, int pqindex) {
    // Kinds 0 and 1 are luma, 2 and 3 chroma, the odd ones for PQINDEX up to 8: block 5 at PQINDEX
    // 8 takes kind 3.
    return all_three_sets().kinds[(block < 4 ? 0 : 2) + (pqindex <= 8 ? 1 : 0)];
}

const ThreeSets& inter_three_sets(int pqindex) { return all_three_sets().kinds[2 + (pqindex <= 8 ? 1 : 0)]; }

// Adds to bits and tallies without clearing them, so calls accumulate over blocks.
void add_three_sets(const ThreeSets& sets, const AcEvent* events, int count, const Mode3Sizes& sizes,
                    std::int64_t bits[3], EscapeTally tallies[3]) {
    // The three sums side by side, 16 bits each: a block's events cost far less than 2^16 bits.
    std::uint64_t lanes = 0;
    int regular = 0;
    for (int e = 0; e < count; ++e) {
        const AcEvent& event = events[e];
        const int level = std::abs(int{event.level});
        const std::uint32_t entry =
            level < tables::ac_max_level ? sets.entries[event.last ? 1 : 0][event.run][level] : ThreeSets::escape_entry;
        if (entry != ThreeSets::escape_entry) {
            // Spreads the bytes to 16-bit lanes so that sums do not carry into a neighbour:
            // 0x060705 becomes 0x000600070005.
            lanes += (entry & 0xFFu) | (std::uint64_t{entry & 0xFF00u} << 8) | (std::uint64_t{entry & 0xFF0000u} << 16);
            ++regular;
            continue;
        }
        for (int t = 0; t < 3; ++t) {
            bits[t] += ac_event_bits(*sets.sets[t], event, sizes);
            tallies[t].add(*sets.sets[t], &event, 1);
        }
    }
    for (int t = 0; t < 3; ++t) {
        bits[t] += static_cast<std::int64_t>(lanes >> (16 * t) & 0xFFFFu);
        // An unmarked entry means no escape in any of the sets, so one count serves all three
        // tallies.
        tallies[t].escapes[static_cast<int>(EscapeMode::none)] += regular;
    }
}

// Merges another tally: counts add up, while the run and level extremes take the larger value.
void EscapeTally::add(const EscapeTally& other) {
    for (int m = 0; m < 4; ++m) {
        escapes[m] += other.escapes[m];
    }
    max_run = std::max(max_run, other.max_run);
    max_level = std::max(max_level, other.max_level);
}

}  // namespace vc1
