#include "bitplane.h"

namespace vc1 {
namespace {

using tables::Imode;

// The plane as the mode's data codes it: inverted, or the residual of the differential modes.
Bitplane transmitted_plane(const Bitplane& plane, Imode mode, bool invert) {
    Bitplane r = plane;
    const int i = invert ? 1 : 0;
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            const int b = plane.at(x, y);
            int prediction = i;
            if (mode == Imode::diff2 || mode == Imode::diff6) {
                if (y == 0 && x > 0) {
                    prediction = plane.at(x - 1, 0);
                } else if (x == 0 && y > 0) {
                    prediction = plane.at(0, y - 1);
                } else if (x > 0 && y > 0) {
                    const int left = plane.at(x - 1, y);
                    prediction = left != plane.at(x, y - 1) ? i : left;
                }
            }
            r.bits[static_cast<std::size_t>(y * plane.width + x)] = static_cast<std::uint8_t>(b ^ prediction);
        }
    }
    return r;
}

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

}  // namespace

BitplaneCoding bitplane_way(const Bitplane& plane, int way) {
    // Way 0 is raw; then each other mode without and with INVERT.
    const auto mode = static_cast<Imode>(way == 0 ? 0 : (way + 1) / 2);
    const bool invert = way > 0 && way % 2 == 0;
    BitCounter counter;
    write_data(counter, plane, mode, invert);
    const std::int64_t extra = mode == Imode::raw ? static_cast<std::int64_t>(plane.bits.size()) : 0;
    return {mode, invert, counter.bit_count() + extra};
}

BitplaneCoding cheapest_of(const BitplaneCoding* ways, int count) {
    BitplaneCoding best = ways[0];
    for (int w = 1; w < count; ++w) {
        if (ways[w].bits < best.bits) {
            best = ways[w];
        }
    }
    return best;
}

BitplaneCoding cheapest_bitplane_coding(const Bitplane& plane) {
    BitplaneCoding ways[bitplane_way_count];
    for (int w = 0; w < bitplane_way_count; ++w) {
        ways[w] = bitplane_way(plane, w);
    }
    return cheapest_of(ways, bitplane_way_count);
}

void write_bitplane(BitWriter& out, const Bitplane& plane, const BitplaneCoding& coding) {
    write_data(out, plane, coding.mode, coding.invert);
}

}  // namespace vc1
