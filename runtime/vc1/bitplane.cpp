/*
 * Chooses and writes the cheapest coding of a one-bit-per-macroblock plane. The choice makes the
 * plain and differential planes with and without INVERT, and data_bits() prices them without
 * writing anything. The writer then makes the chosen plane again and sends it through the matching
 * tile or skip coder. The layouts in data_bits() and in the coders must agree bit for bit: a
 * change to one alone makes the reported cost wrong and can change which mode wins.
 */
#include "bitplane.h"

#include <algorithm>

namespace vc1 {
namespace {

using tables::Imode;

// The plane as the mode's data codes it: inverted, or the residual of the differential modes
// (the left bit on the top row, the one above in the left column, elsewhere the left where it
// equals the one above, else INVERT).
Bitplane transmitted_plane(const Bitplane& plane, Imode mode, bool invert) {
    Bitplane r = plane;
    const std::uint8_t i = invert ? 1 : 0;
    const std::uint8_t* b = plane.bits.data();
    std::uint8_t* out = r.bits.data();
    // The non-differential modes share one plane, and so do diff2 and diff6.
    // cheapest_bitplane_coding() relies on this when it makes one plane for each group.
    if (mode != Imode::diff2 && mode != Imode::diff6) {
        for (std::size_t k = 0; k < plane.bits.size(); ++k) {
            out[k] = b[k] ^ i;
        }
        return r;
    }
    const int w = plane.width;
    for (int y = 0; y < plane.height; ++y) {
        const std::uint8_t* row = b + static_cast<std::ptrdiff_t>(y) * w;
        std::uint8_t* to = out + static_cast<std::ptrdiff_t>(y) * w;
        if (y == 0) {
            to[0] = row[0] ^ i;
            for (int x = 1; x < w; ++x) {
                // On the top row INVERT touches the corner alone; the other bits are predicted
                // from the left whatever its value.
                to[x] = row[x] ^ row[x - 1];
            }
            continue;
        }
        const std::uint8_t* above = row - w;
        to[0] = row[0] ^ above[0];
        for (int x = 1; x < w; ++x) {
            const std::uint8_t left = row[x - 1];
            // Where left and above agree, the first term gives their common value; where they
            // differ, the second gives INVERT. With left 1, above 0 and INVERT set, the prediction
            // is 1, so a source bit of 1 is sent as 0. Both neighbours come from the source plane,
            // not from the residual being written.
            const auto prediction = static_cast<std::uint8_t>((left & above[x]) | ((left ^ above[x]) & i));
            to[x] = row[x] ^ prediction;
        }
    }
    return r;
}

// Covers columns x0 to x1-1 of rows y0 to y1-1: a flag per row, then the row's bits if one is set.
// A range without columns still sends a zero flag for each row.
template <typename Out>
void row_skip(Out& out, const Bitplane& p, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        bool any = false;
        for (int x = x0; x < x1; ++x) {
            any = any || p.at(x, y) != 0;
        }
        out.put(any ? 1 : 0, 1);
        for (int x = x0; any && x < x1; ++x) {
            out.put(static_cast<std::uint32_t>(p.at(x, y)), 1);
        }
    }
}

// The same with the roles swapped: a flag per column, then its bits from top to bottom. An empty
// column range writes nothing, which lets norm6() call it without testing whether columns are left
// over.
template <typename Out>
void column_skip(Out& out, const Bitplane& p, int x0, int x1, int y0, int y1) {
    for (int x = x0; x < x1; ++x) {
        bool any = false;
        for (int y = y0; y < y1; ++y) {
            any = any || p.at(x, y) != 0;
        }
        out.put(any ? 1 : 0, 1);
        for (int y = y0; any && y < y1; ++y) {
            out.put(static_cast<std::uint32_t>(p.at(x, y)), 1);
        }
    }
}

template <typename Out>
void norm2(Out& out, const Bitplane& p) {
    const std::size_t n = p.bits.size();
    std::size_t i = 0;
    // With an odd number of bits the first goes out bare, so that the rest pair up. Pairs follow
    // raster order and may run from the end of one row into the next.
    if ((n & 1) != 0) {
        out.put(p.bits[0], 1);
        i = 1;
    }
    for (; i < n; i += 2) {
        out.put(tables::bitplane_norm2[p.bits[i] + 2 * p.bits[i + 1]]);
    }
}

template <typename Out>
void norm6(Out& out, const Bitplane& p) {
    const int w = p.width;
    const int h = p.height;
    // Upright tiles are used only when they fit the height and flat ones would not fit the width.
    // A 5 by 3 plane takes two upright tiles in columns 1 to 4 and sends column 0 apart; a 6 by 6
    // plane takes flat ones.
    if (h % 3 == 0 && w % 3 != 0) {
        // 2 wide, 3 tall; an odd column 0 goes out on its own.
        for (int y = 0; y < h; y += 3) {
            for (int x = w & 1; x < w; x += 2) {
                const int tile = p.at(x, y) | p.at(x + 1, y) << 1 | p.at(x, y + 1) << 2 | p.at(x + 1, y + 1) << 3 |
                                 p.at(x, y + 2) << 4 | p.at(x + 1, y + 2) << 5;
                out.put(tables::bitplane_norm6[tile]);
            }
        }
        column_skip(out, p, 0, w & 1, 0, h);
        return;
    }
    // 3 wide, 2 tall; the first w % 3 columns and an odd row 0 go out on their own.
    const int x0 = w % 3;
    for (int y = h & 1; y < h; y += 2) {
        for (int x = x0; x < w; x += 3) {
            const int tile = p.at(x, y) | p.at(x + 1, y) << 1 | p.at(x + 2, y) << 2 | p.at(x, y + 1) << 3 |
                             p.at(x + 1, y + 1) << 4 | p.at(x + 2, y + 1) << 5;
            out.put(tables::bitplane_norm6[tile]);
        }
    }
    // The leftover columns run the full height, so the odd row starts at x0 and no bit goes out
    // twice. In a 5 by 5 plane, columns 0 and 1 go here, row 0 then sends columns 2 to 4, and two
    // tiles have already covered the rest.
    column_skip(out, p, 0, x0, 0, h);
    if ((h & 1) != 0) {
        row_skip(out, p, x0, w, 0, 1);
    }
}

template <typename Out>
void write_data(Out& out, const Bitplane& plane, Imode mode, bool invert) {
    out.put(invert ? 1 : 0, 1);
    out.put(tables::bitplane_imode[static_cast<int>(mode)]);
    if (mode == Imode::raw) {
        return;
    }
    const Bitplane p = transmitted_plane(plane, mode, invert);
    // The residual is already in p, so each differential mode shares the coder of its plain
    // counterpart.
    switch (mode) {
    case Imode::norm2:
    case Imode::diff2:
        norm2(out, p);
        break;
    case Imode::norm6:
    case Imode::diff6:
        norm6(out, p);
        break;
    case Imode::rowskip:
        row_skip(out, p, 0, p.width, 0, p.height);
        break;
    case Imode::colskip:
        column_skip(out, p, 0, p.width, 0, p.height);
        break;
    case Imode::raw:
        break;
    }
}

// What each mode's data costs on a plane already as the mode codes it, counted as norm2(),
// norm6(), row_skip() and column_skip() write it, a row at a time.
struct DataBits {
    // Counts here leave out INVERT and IMODE, which the caller adds. On a differential plane norm2
    // and norm6 stand for diff2 and diff6.
    std::int64_t norm2 = 0;
    std::int64_t norm6 = 0;
    std::int64_t rowskip = 0;
    std::int64_t colskip = 0;
};

// Skip-coded columns x0..x1-1 over rows y0..y1-1: a flag per column, the column after it if set.
std::int64_t column_skip_bits(const Bitplane& p, int x0, int x1, int y0, int y1) {
    std::int64_t bits = 0;
    for (int x = x0; x < x1; ++x) {
        bool any = false;
        // One set bit settles the cost of a column, so the scan stops there.
        for (int y = y0; y < y1 && !any; ++y) {
            any = p.at(x, y) != 0;
        }
        bits += 1 + (any ? y1 - y0 : 0);
    }
    return bits;
}

DataBits data_bits(const Bitplane& p) {
    const int w = p.width;
    const int h = p.height;
    const std::uint8_t* bits = p.bits.data();
    const std::size_t n = p.bits.size();
    DataBits d;
    for (std::size_t i = n & 1; i < n; i += 2) {
        d.norm2 += tables::bitplane_norm2[bits[i] + 2 * bits[i + 1]].length;
    }
    d.norm2 += static_cast<std::int64_t>(n & 1);
    // This condition and the tile bit order must stay those of norm6(); r[x + w] is the bit one
    // row below r[x].
    if (h % 3 == 0 && w % 3 != 0) {
        for (int y = 0; y < h; y += 3) {
            const std::uint8_t* r = bits + static_cast<std::ptrdiff_t>(y) * w;
            for (int x = w & 1; x < w; x += 2) {
                const int tile = r[x] | r[x + 1] << 1 | r[x + w] << 2 | r[x + w + 1] << 3 | r[x + 2 * w] << 4 |
                                 r[x + 2 * w + 1] << 5;
                d.norm6 += tables::bitplane_norm6[tile].length;
            }
        }
        d.norm6 += column_skip_bits(p, 0, w & 1, 0, h);
    } else {
        const int x0 = w % 3;
        for (int y = h & 1; y < h; y += 2) {
            const std::uint8_t* r = bits + static_cast<std::ptrdiff_t>(y) * w;
            for (int x = x0; x < w; x += 3) {
                const int tile =
                    r[x] | r[x + 1] << 1 | r[x + 2] << 2 | r[x + w] << 3 | r[x + w + 1] << 4 | r[x + w + 2] << 5;
                d.norm6 += tables::bitplane_norm6[tile].length;
            }
        }
        d.norm6 += column_skip_bits(p, 0, x0, 0, h);
        // The flag is counted even when x0 equals w and no bits follow, as row_skip() sends it
        // then too.
        if ((h & 1) != 0) {
            const bool any = std::any_of(bits + x0, bits + w, [](std::uint8_t b) { return b != 0; });
            d.norm6 += 1 + (any ? w - x0 : 0);
        }
    }
    // One pass over the rows gathers both the row and the column flags, sparing a second walk down
    // the columns.
    std::vector<std::uint8_t> column_any(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* r = bits + static_cast<std::ptrdiff_t>(y) * w;
        std::uint8_t row_any = 0;
        for (int x = 0; x < w; ++x) {
            row_any |= r[x];
            column_any[static_cast<std::size_t>(x)] |= r[x];
        }
        d.rowskip += 1 + (row_any != 0 ? w : 0);
    }
    for (const std::uint8_t any : column_any) {
        d.colskip += 1 + (any != 0 ? h : 0);
    }
    return d;
}

}  // namespace

BitplaneCoding cheapest_bitplane_coding(const Bitplane& plane) {
    // The four planes the modes code, each made once: plain and differential, without and with
    // INVERT (making one per way took most of the weighing).
    DataBits data[2][2];
    for (const bool differential : {false, true}) {
        for (const bool invert : {false, true}) {
            data[differential ? 1 : 0][invert ? 1 : 0] =
                data_bits(transmitted_plane(plane, differential ? Imode::diff2 : Imode::norm2, invert));
        }
    }
    // Raw first, then each other mode without and with INVERT; of equal costs the first.
    BitplaneCoding best{
        Imode::raw, false,
        1 + tables::bitplane_imode[static_cast<int>(Imode::raw)].length + static_cast<std::int64_t>(plane.bits.size())};
    // Relies on the enum values from norm2 to colskip being the six modes other than raw; another
    // value in the range would be priced as colskip.
    for (int m = static_cast<int>(Imode::norm2); m <= static_cast<int>(Imode::colskip); ++m) {
        const auto mode = static_cast<Imode>(m);
        const bool differential = mode == Imode::diff2 || mode == Imode::diff6;
        for (const bool invert : {false, true}) {
            const DataBits& d = data[differential ? 1 : 0][invert ? 1 : 0];
            const std::int64_t bits = mode == Imode::norm2 || mode == Imode::diff2   ? d.norm2
                                      : mode == Imode::norm6 || mode == Imode::diff6 ? d.norm6
                                      : mode == Imode::rowskip                       ? d.rowskip
                                                                                     : d.colskip;
            // The leading 1 is the INVERT bit.
            const std::int64_t total = 1 + tables::bitplane_imode[m].length + bits;
            if (total < best.bits) {
                best = {mode, invert, total};
            }
        }
    }
    return best;
}

// Takes mode and INVERT from the coding and ignores its bit count. In raw mode fewer bits are
// written here than coding.bits says, since that includes those the macroblocks send.
void write_bitplane(BitWriter& out, const Bitplane& plane, const BitplaneCoding& coding) {
    write_data(out, plane, coding.mode, coding.invert);
}

}  // namespace vc1
