// What I and P pictures share in their table choice: the code tables a block uses under the
// picture's table indices, and the tally of AC escapes that fixes the mode-3 field sizes.
#pragma once

#include <cstdint>

#include "entropy_coder.h"

namespace vc1 {

// Intra blocks: the luma or chroma AC set of a table index. PQINDEX 8 and below take the
// sets for small quantisers.
const tables::AcCodingSet& intra_ac_set(int block, int table, int pqindex);
// Inter blocks of P pictures, luma and chroma alike, use the chroma sets.
const tables::AcCodingSet& inter_ac_set(int table, int pqindex);
const tables::Vlc* dc_differential_table(int block, int table);

// The events of a picture by how they go out with their sets, and the largest run and level
// among the mode-3 escapes. Tallies of parts of a picture add up to the picture's.
struct EscapeTally {
    int escapes[4] = {0, 0, 0, 0};  // by EscapeMode
    int max_run = 0;
    int max_level = 0;

    void add(const tables::AcCodingSet& set, const AcEvent* events, int count);
    void add(const EscapeTally& other);
    Mode3Sizes mode3_sizes(int pquant, bool macroblock_quantizers = false) const {
        return mode3_sizes_for(pquant, max_run, max_level, macroblock_quantizers);
    }
};

// The sets of TRANSACFRM 0..2 that one kind of block chooses among, and per event below
// ac_max_level its bits under all three in one entry (8 bits each from the lowest byte up),
// or escape_entry where one of them escapes: the table choice looks each event up once.
struct ThreeSets {
    static constexpr std::uint32_t escape_entry = 1u << 31;
    const tables::AcCodingSet* sets[3];
    const std::uint32_t (*entries)[tables::ac_max_run][tables::ac_max_level];  // [last][run][level]
};
// Intra blocks (luma or chroma sets by the block), and the inter blocks of P pictures.
const ThreeSets& intra_three_sets(int block, int pqindex);
const ThreeSets& inter_three_sets(int pqindex);

// For the table choice: the bits of a block's events under each of three sets (ac_events_bits
// of each, added to bits[t]) and each set's tally, in one pass over the events.
void add_three_sets(const ThreeSets& sets, const AcEvent* events, int count, const Mode3Sizes& sizes,
                    std::int64_t bits[3], EscapeTally tallies[3]);

}  // namespace vc1
