/*
 * Turns run/level/last events and DC differentials into variable-length codes, and counts the same
 * bits without writing them. choose_ac_code decides how an event is sent; its answers for levels
 * below ac_max_level are worked out once for every coding set into one static table, which the
 * cost functions, AcEventCosts and AcWriter::write all read. Larger levels go through the search
 * again. Counting and writing must agree bit for bit, except for the mode-3 size codes, which the
 * counts leave out. An AcWriter remembers whether those sizes have gone out, so events must be
 * written in stream order.
 */
#include "entropy_coder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace vc1 {
namespace {

// The run is checked before it indexes max_level, because the run-offset trial can hand in a run
// past the table's end.
bool has_entry(const tables::AcCodingSet& set, int last, int run, int level) {
    return run >= 0 && run < tables::ac_max_run && level >= 1 && level <= set.max_level[last][run];
}

// The codes of one (last, run) pair lie next to each other by rising level, so level 1 is at
// run_start and level 3 two further on. Valid only where has_entry holds.
const tables::Vlc& entry_code(const tables::AcCodingSet& set, int last, int run, int level) {
    return set.codes[set.run_start[last][run] + level - 1];
}

// 5 and 7 take 3 bits, 8 takes 4. Zero and negative values take none, so callers that need a
// minimum width apply it themselves.
int bit_length(int value) { return value <= 0 ? 0 : static_cast<int>(std::bit_width(static_cast<unsigned>(value))); }

struct DcSymbol {
    int symbol = 0;  // tables::dc_escape_symbol for the escape
    std::uint32_t extra = 0;
    int extra_bits = 0;
};

// Each symbol covers 1 << m neighbouring magnitudes, and the extra bits say which one. At PQUANT
// 1, m is 2: magnitude 6 gives symbol (5 >> 2) + 1 = 2 with extra 5 & 3 = 1 in 2 bits. The
// magnitude must be at least 1; callers send zero as symbol 0.
DcSymbol dc_symbol(int magnitude, int pquant) {
    const int m = dc_extra_bits(pquant);
    const int symbol = ((magnitude - 1) >> m) + 1;
    // The escape carries the whole magnitude, not one less, in 8 + m bits, so it must fit that
    // width: 10 bits at PQUANT 1, 8 from PQUANT 3 on.
    if (symbol >= tables::dc_escape_symbol) {
        return {tables::dc_escape_symbol, static_cast<std::uint32_t>(magnitude), 8 + m};
    }
    return {symbol, static_cast<std::uint32_t>((magnitude - 1) & ((1 << m) - 1)), m};
}

}  // namespace

namespace {

// 8 * row + column -> position along each 8x8 scan.
struct InverseScans {
    const std::uint8_t* scans[4];
    std::uint8_t inverse[4][64];
};

// Built on the first call and constant afterwards; C++ makes the initialisation of a local static
// happen once even with several threads.
const InverseScans& inverse_scans() {
    static const InverseScans all = [] {
        InverseScans made{
            {tables::scan_intra, tables::scan_acpred_top, tables::scan_acpred_left, tables::scan_inter_8x8}, {}};
        for (int s = 0; s < 4; ++s) {
            for (int position = 0; position < 64; ++position) {
                made.inverse[s][made.scans[s][position]] = static_cast<std::uint8_t>(position);
            }
        }
        return made;
    }();
    return all;
}

}  // namespace

int collect_ac_events(CollectEvents collect, const std::int16_t transmitted[64], const std::uint8_t scan[64],
                      AcEvent* events) {
    const InverseScans& inverse = inverse_scans();
    // One of the four scans: the lookup stops at the last whatever it is handed.
    int s = 0;
    // The scan is recognised by its address, not its contents, so a caller must pass the table
    // array itself and not a copy.
    while (s < 3 && inverse.scans[s] != scan) {
        ++s;
    }
    assert(inverse.scans[s] == scan);
    // The DC as a zero at the scan's first position: the events are the AC ones, the first
    // run one longer.
    std::int16_t levels[64];
    // Works on a copy, since the caller's DC has to stay as it is while the kernel sees a zero
    // there.
    std::copy(transmitted, transmitted + 64, levels);
    levels[0] = 0;
    const int count = collect(levels, scan, inverse.inverse[s], 64, events);
    // With no events, events[0] was not filled in. Otherwise the zeroed DC has been counted in the
    // first run, which is therefore at least 1 and cannot wrap: a level at scan position 1 arrives
    // with run 1 and leaves with run 0.
    if (count > 0) {
        --events[0].run;
    }
    return count;
}

Mode3Sizes largest_mode3_sizes(int pquant, bool macroblock_quantizers) {
    const bool small = pquant <= 7 || macroblock_quantizers;
    return {small, small ? 11 : 8, 6};
}

// The floors of 3 run bits and 1 or 2 level bits are the smallest sizes used here. At PQUANT 10
// without macroblock quantisers, a largest run of 2 and level of 5 give 3 run bits, raised from 2,
// and 3 level bits.
Mode3Sizes mode3_sizes_for(int pquant, int max_run, int max_level, bool macroblock_quantizers) {
    const bool small = pquant <= 7 || macroblock_quantizers;
    const int level_bits = std::max(bit_length(max_level), small ? 1 : 2);
    const int run_bits = std::max(bit_length(max_run), 3);
    return {small, level_bits, run_bits};
}

// Takes the first form that fits, in the order plain code, level offset, run offset, fixed length;
// it does not compare their lengths. The event's run must be below ac_max_run, as it indexes the
// tables.
AcCodeChoice choose_ac_code(const tables::AcCodingSet& set, const AcEvent& event) {
    const int last = event.last ? 1 : 0;
    const int run = event.run;
    const int level = std::abs(event.level);
    if (has_entry(set, last, run, level)) {
        return {EscapeMode::none, run, level};
    }
    // If the largest level coded for this run were 10, level 13 would be sent as the code of level
    // 3 behind the escape.
    const int max_level = set.max_level[last][run];
    if (max_level > 0 && has_entry(set, last, run, level - max_level)) {
        return {EscapeMode::level_offset, run, level - max_level};
    }
    // The bound on the level keeps the max_run lookup inside its table; a negative max_run rules
    // the run offset out.
    if (level < tables::ac_max_level && set.max_run[last][level] >= 0) {
        // The further 1 makes the first run past the longest coded one map to table run 0: with a
        // longest run of 5, run 6 becomes 0 and run 8 becomes 2.
        const int table_run = run - set.max_run[last][level] - 1;
        if (has_entry(set, last, table_run, level)) {
            return {EscapeMode::run_offset, table_run, level};
        }
    }
    return {EscapeMode::fixed_length, 0, 0};
}

namespace {

constexpr int set_count = static_cast<int>(std::size(tables::ac_sets));

// Bits of the events with levels below ac_max_level under every coding set, looked up
// instead of searched during the cost passes. A mode-3 entry counts only the escape and
// mode codes; the fixed-length fields depend on the picture's sizes.
struct AcCostTable {
    std::uint8_t bits[2][tables::ac_max_run][tables::ac_max_level];
    bool fixed_length[2][tables::ac_max_run][tables::ac_max_level];
    AcEscapeModes modes;
};

// The 1 added to a table code's length is the sign bit. A fixed-length event returns its prefix
// alone, and the caller adds the fields, whose widths vary by picture.
int searched_event_bits(const tables::AcCodingSet& set, const AcEvent& event, bool& fixed_length) {
    const AcCodeChoice choice = choose_ac_code(set, event);
    const int last = event.last ? 1 : 0;
    fixed_length = choice.mode == EscapeMode::fixed_length;
    if (choice.mode == EscapeMode::none) {
        return entry_code(set, last, choice.table_run, choice.table_level).length + 1;
    }
    const int prefix = set.escape.length + tables::escape_mode[static_cast<int>(choice.mode)].length;
    if (fixed_length) {
        return prefix;
    }
    return prefix + entry_code(set, last, choice.table_run, choice.table_level).length + 1;
}

// Fills all sets on the first call. The vector never changes after that, so references and
// pointers into it stay valid. Level 0 is left out because no event has it.
const AcCostTable& cost_table(int set_index) {
    static const std::vector<AcCostTable> all = [] {
        std::vector<AcCostTable> built(set_count);
        for (int s = 0; s < set_count; ++s) {
            for (int last = 0; last < 2; ++last) {
                for (int run = 0; run < tables::ac_max_run; ++run) {
                    for (int level = 1; level < tables::ac_max_level; ++level) {
                        const AcEvent event{static_cast<std::uint8_t>(run), last == 1,
                                            static_cast<std::int16_t>(level)};
                        bool fixed = false;
                        built[static_cast<std::size_t>(s)].bits[last][run][level] =
                            static_cast<std::uint8_t>(searched_event_bits(tables::ac_sets[s], event, fixed));
                        built[static_cast<std::size_t>(s)].fixed_length[last][run][level] = fixed;
                        built[static_cast<std::size_t>(s)].modes[last][run][level] =
                            choose_ac_code(tables::ac_sets[s], event).mode;
                    }
                }
            }
        }
        return built;
    }();
    return all[static_cast<std::size_t>(set_index)];
}

// choose_ac_code from the set's modes.
AcCodeChoice looked_up_code(const tables::AcCodingSet& set, const AcEscapeModes& modes, const AcEvent& event) {
    const int level = std::abs(int{event.level});
    if (level >= tables::ac_max_level) {
        return choose_ac_code(set, event);
    }
    const int last = event.last ? 1 : 0;
    const int run = event.run;
    // Only the mode is stored, so the table run and level are derived again here. These
    // subtractions must stay the same as those in choose_ac_code.
    switch (modes[last][run][level]) {
    case EscapeMode::none:
        return {EscapeMode::none, run, level};
    case EscapeMode::level_offset:
        return {EscapeMode::level_offset, run, level - set.max_level[last][run]};
    case EscapeMode::run_offset:
        return {EscapeMode::run_offset, run - set.max_run[last][level] - 1, level};
    case EscapeMode::fixed_length:
        break;
    }
    return {EscapeMode::fixed_length, 0, 0};
}

}  // namespace

const AcEscapeModes& ac_escape_modes(const tables::AcCodingSet& set) {
    // The index comes from the set's address, so the set must be an element of tables::ac_sets; a
    // copy would give a meaningless index.
    return cost_table(static_cast<int>(&set - tables::ac_sets)).modes;
}

int ac_event_bits(const tables::AcCodingSet& set, const AcEvent& event, const Mode3Sizes& sizes) {
    const int level = std::abs(int{event.level});
    const int last = event.last ? 1 : 0;
    bool fixed_length = false;
    int bits = 0;
    if (level < tables::ac_max_level) {
        const AcCostTable& table = cost_table(static_cast<int>(&set - tables::ac_sets));
        bits = table.bits[last][event.run][level];
        fixed_length = table.fixed_length[last][event.run][level];
    } else {
        bits = searched_event_bits(set, event, fixed_length);
    }
    // The fields are the last flag, the run, the sign and the level, in the widths
    // write_fixed_length uses. With 6 run bits and 11 level bits they add 19 bits to the prefix.
    return fixed_length ? bits + 1 + sizes.run_bits + 1 + sizes.level_bits : bits;
}

int ac_events_bits(const tables::AcCodingSet& set, const AcEvent* events, int count, const Mode3Sizes& sizes) {
    if (count == 0) {
        return 0;
    }
    const AcCostTable& table = cost_table(static_cast<int>(&set - tables::ac_sets));
    const int fixed_fields = 1 + sizes.run_bits + 1 + sizes.level_bits;
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        const AcEvent& event = events[i];
        const int level = std::abs(int{event.level});
        // The table ends below ac_max_level, so a larger level is costed by the search, with its
        // fixed fields already included.
        if (level >= tables::ac_max_level) {
            bits += ac_event_bits(set, event, sizes);
            continue;
        }
        const int last = event.last ? 1 : 0;
        bits += table.bits[last][event.run][level] + (table.fixed_length[last][event.run][level] ? fixed_fields : 0);
    }
    return bits;
}

// Keeps pointers into the static cost table, and to the set itself, which must outlive this
// object.
AcEventCosts::AcEventCosts(const tables::AcCodingSet& set, const Mode3Sizes& sizes)
    : set_(&set), sizes_(sizes), fixed_fields_(1 + sizes.run_bits + 1 + sizes.level_bits) {
    const AcCostTable& table = cost_table(static_cast<int>(&set - tables::ac_sets));
    bits_ = table.bits;
    fixed_length_ = table.fixed_length;
}

void AcWriter::write(BitWriter& out, const tables::AcCodingSet& set, const AcEvent* events, int count) {
    if (count == 0) {
        return;
    }
    const AcEscapeModes& modes = ac_escape_modes(set);
    for (int i = 0; i < count; ++i) {
        const AcEvent& event = events[i];
        const AcCodeChoice choice = looked_up_code(set, modes, event);
        const std::uint32_t sign = event.level < 0 ? 1 : 0;
        if (choice.mode == EscapeMode::fixed_length) {
            out.put(set.escape);
            out.put(tables::escape_mode[static_cast<int>(choice.mode)]);
            write_fixed_length(out, event);
            continue;
        }
        // The code and its sign in one put (no code reaches 31 bits).
        const tables::Vlc& code = entry_code(set, event.last ? 1 : 0, choice.table_run, choice.table_level);
        // Joins escape and mode into one put, the escape in the higher bits so that it goes out
        // first.
        if (choice.mode != EscapeMode::none) {
            const tables::Vlc& mode = tables::escape_mode[static_cast<int>(choice.mode)];
            out.put((set.escape.bits << mode.length) | mode.bits, set.escape.length + mode.length);
        }
        out.put((code.bits << 1) | sign, code.length + 1);
    }
}

// The size codes sit inside the picture's first fixed-length escape, between its last flag and its
// run. They hold for all later ones, so sizes_ must already cover the largest run and level that
// any mode-3 event of the picture will have.
void AcWriter::write_fixed_length(BitWriter& out, const AcEvent& event) {
    out.put(event.last ? 1 : 0, 1);
    if (!sizes_sent_) {
        // The same flag decided the limits on level_bits, so the sizes and the code table they
        // index belong together.
        out.put(sizes_.small_quantizer ? tables::esc3_level_size_a[sizes_.level_bits]
                                       : tables::esc3_level_size_b[sizes_.level_bits]);
        out.put(tables::esc3_run_size[sizes_.run_bits]);
        sizes_sent_ = true;
    }
    out.put(event.run, sizes_.run_bits);
    out.put(event.level < 0 ? 1 : 0, 1);
    out.put(static_cast<std::uint32_t>(std::abs(event.level)), sizes_.level_bits);
}

int dc_extra_bits(int pquant) { return pquant == 1 ? 2 : pquant == 2 ? 1 : 0; }

// Mirrors write_dc_differential: -6 at PQUANT 1 costs the code of symbol 2, 2 extra bits and 1
// sign bit.
int dc_differential_bits(const tables::Vlc* table, int differential, int pquant) {
    if (differential == 0) {
        return table[0].length;
    }
    const DcSymbol s = dc_symbol(std::abs(differential), pquant);
    return table[s.symbol].length + s.extra_bits + 1;
}

void write_dc_differential(BitWriter& out, const tables::Vlc* table, int differential, int pquant) {
    if (differential == 0) {
        out.put(table[0]);  // no sign bit follows a zero
        return;
    }
    const DcSymbol s = dc_symbol(std::abs(differential), pquant);
    out.put(table[s.symbol]);
    // The width is 0 for plain symbols from PQUANT 3 on, so this put then has to add nothing.
    out.put(s.extra, s.extra_bits);
    out.put(differential < 0 ? 1u : 0u, 1);
}

}  // namespace vc1
