// Bitplanes (one bit per macroblock, e.g. SKIPMB): the seven coding modes with INVERT, and
// the choice of the cheapest.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "code_tables.h"

namespace vc1 {

struct Bitplane {
    int width = 0;  // macroblocks
    int height = 0;
    std::vector<std::uint8_t> bits;  // raster order, 0 or 1

    int at(int x, int y) const { return bits[static_cast<std::size_t>(y * width + x)]; }
};

struct BitplaneCoding {
    tables::Imode mode = tables::Imode::raw;
    bool invert = false;
    // INVERT, IMODE and the data; for the raw mode including the bit every macroblock sends.
    std::int64_t bits = 0;
};

// Of the raw mode and the six others without and with INVERT, the one of fewest bits (the
// first in that order on equal bits).
BitplaneCoding cheapest_bitplane_coding(const Bitplane& plane);

// INVERT, IMODE and the data (nothing more in the raw mode: the macroblocks send the bits).
void write_bitplane(BitWriter& out, const Bitplane& plane, const BitplaneCoding& coding);

}  // namespace vc1
