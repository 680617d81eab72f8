// Entropy coding of blocks: the DC differential with its escape, and AC run/level/last
// events with the coding sets and the three escape modes.
#pragma once

#include <cstdint>

#include "bit_writer.h"
#include "code_tables.h"

namespace vc1 {

// The bit of block 0..5 in a CBPCY pattern: block 0 is the most significant of six.
constexpr int cbpcy_bit(int block) { return 1 << (5 - block); }

struct AcEvent {
    std::uint8_t run = 0;  // zeros skipped before this level, in scan order
    bool last = false;
    std::int16_t level = 0;  // non-zero
};

// The events of the non-zero levels at scan positions first..end-1 (levels in natural order),
// the last one marked; returns their count.
template <class Level>
int collect_run_level_events(const Level* levels, const std::uint8_t* scan, int first, int end, AcEvent* events) {
    int count = 0;
    int run = 0;
    for (int i = first; i < end; ++i) {
        const int level = levels[scan[i]];
        if (level == 0) {
            ++run;
            continue;
        }
        events[count++] = {static_cast<std::uint8_t>(run), false, static_cast<std::int16_t>(level)};
        run = 0;
    }
    if (count > 0) events[count - 1].last = true;
    return count;
}

// Turns transmitted levels (natural order; position 0 ignored) into events along one of the
// four 8x8 scans (intra, AC-predicted from the top or left, inter), whose first position is
// the DC, through the dsp table's event kernel (collect_inter, which inter blocks and
// sub-blocks use directly). Returns the count (0 when every AC level is zero); events must
// hold 63.
using CollectEvents = int (*)(const std::int16_t* levels, const std::uint8_t* scan, const std::uint8_t* inverse_scan,
                              int scan_length, AcEvent* events);
int collect_ac_events(CollectEvents collect, const std::int16_t transmitted[64], const std::uint8_t scan[64],
                      AcEvent* events);

// Field sizes of mode-3 escapes, sent once per picture with the first mode-3 escape.
struct Mode3Sizes {
    // PQUANT <= 7, or macroblock quantisers in the picture (DQUANTFRM = 1): the 3-bit size
    // code, else the unary one.
    bool small_quantizer = true;
    int level_bits = 0;
    int run_bits = 0;
};

// The largest sizes the picture may use, for cost estimates before the real ones are known.
Mode3Sizes largest_mode3_sizes(int pquant, bool macroblock_quantizers = false);
// The smallest sizes that carry run and level magnitude up to the given maxima.
Mode3Sizes mode3_sizes_for(int pquant, int max_run, int max_level, bool macroblock_quantizers = false);

enum class EscapeMode : std::uint8_t { none, level_offset, run_offset, fixed_length };

// How an event is sent with a coding set: the mode, and for all but mode 3 the (run, level)
// looked up in the table.
struct AcCodeChoice {
    EscapeMode mode = EscapeMode::none;
    int table_run = 0;
    int table_level = 0;
};

AcCodeChoice choose_ac_code(const tables::AcCodingSet& set, const AcEvent& event);

// choose_ac_code's mode of every event with a level below ac_max_level under one set, looked
// up: tallies over a picture's events ask it of each under every set.
using AcEscapeModes = EscapeMode[2][tables::ac_max_run][tables::ac_max_level];
const AcEscapeModes& ac_escape_modes(const tables::AcCodingSet& set);

// Bits of one event; a mode-3 escape is counted without the size codes.
int ac_event_bits(const tables::AcCodingSet& set, const AcEvent& event, const Mode3Sizes& sizes);
// The sum over `count` events, the same as ac_event_bits on each.
int ac_events_bits(const tables::AcCodingSet& set, const AcEvent* events, int count, const Mode3Sizes& sizes);

// ac_event_bits of one set and one set of sizes, for searches that cost many events: the
// table is found once, not per event.
class AcEventCosts {
public:
    AcEventCosts(const tables::AcCodingSet& set, const Mode3Sizes& sizes);
    int bits(bool last, int run, int level) const {
        if (level >= tables::ac_max_level) {
            return ac_event_bits(*set_, {static_cast<std::uint8_t>(run), last, static_cast<std::int16_t>(level)},
                                 sizes_);
        }
        const int l = last ? 1 : 0;
        return bits_[l][run][level] + (fixed_length_[l][run][level] ? fixed_fields_ : 0);
    }

private:
    const tables::AcCodingSet* set_;
    Mode3Sizes sizes_;
    const std::uint8_t (*bits_)[tables::ac_max_run][tables::ac_max_level];
    const bool (*fixed_length_)[tables::ac_max_run][tables::ac_max_level];
    int fixed_fields_;
};

// Per-picture state of the AC writer: whether the mode-3 sizes went out yet.
class AcWriter {
public:
    // `sizes_sent`: an earlier part of the picture, written apart, sent them already.
    explicit AcWriter(const Mode3Sizes& sizes, bool sizes_sent = false) : sizes_(sizes), sizes_sent_(sizes_sent) {}
    void write(BitWriter& out, const tables::AcCodingSet& set, const AcEvent* events, int count);

private:
    void write_fixed_length(BitWriter& out, const AcEvent& event);

    Mode3Sizes sizes_;
    bool sizes_sent_ = false;
};

// The extra-bit count of DC differentials: 2 at PQUANT 1, 1 at PQUANT 2, else 0.
int dc_extra_bits(int pquant);
int dc_differential_bits(const tables::Vlc* table, int differential, int pquant);
void write_dc_differential(BitWriter& out, const tables::Vlc* table, int differential, int pquant);

}  // namespace vc1
