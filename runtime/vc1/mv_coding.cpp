#include "mv_coding.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "code_tables.h"

namespace vc1 {
namespace {

struct Component {
    int mv_class = 0;  // 0..5, 6 when only the escape can carry it
    std::uint32_t field = 0;
    int bits = 0;
};

// Of d, d - 2^k and d + 2^k (all equivalent after the wrap), the one of least magnitude.
int shortest(int d, int k) {
    const int period = 1 << k;
    d &= period - 1;
    return d >= period / 2 ? d - period : d;
}

// The first class whose field carries the magnitude. Classes 1-4 (base 2^c - 1, c + 1 bits
// with the sign) hold 2^c - 1 .. 2^(c+1) - 2, so the magnitude's bit width names the class;
// the motion search asks for every point it weighs, so no search over the classes.
Component component(int d, bool half) {
    const int magnitude = std::abs(d);
    if (magnitude == 0) {
        return {};
    }
    const int c = std::min(static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude) + 1)) - 1, 5);
    const int base = tables::mv_class_base[c];
    const int bits = tables::mv_class_bits[half ? 1 : 0][c];
    if (magnitude - base >= (1 << (bits - 1))) {
        return {6, 0, 0};
    }
    return {c, static_cast<std::uint32_t>(((magnitude - base) << 1) | (d < 0 ? 1 : 0)), bits};
}

}  // namespace

MvData mv_data(const MvCodingContext& context, MotionVector differential) {
    const int h = context.half ? 1 : 0;
    const int kx = context.range.kx - h;
    const int ky = context.range.ky - h;
    const int dx = shortest(differential.x >> h, kx);
    const int dy = shortest(differential.y >> h, ky);
    const Component x = component(dx, context.half);
    const Component y = component(dy, context.half);
    if (x.mv_class == 6 || y.mv_class == 6 || (x.mv_class == 5 && y.mv_class == 5)) {
        const auto field = [](int d, int k) { return static_cast<std::uint32_t>(d) & ((1u << k) - 1); };
        return {tables::mv_escape_symbol, field(dx, kx), field(dy, ky), kx, ky};
    }
    return {6 * y.mv_class + x.mv_class - 1, x.field, y.field, x.bits, y.bits};
}

MvData intra_mv_data() { return {tables::mv_intra_symbol, 0, 0, 0, 0}; }

int mv_data_bits(const MvCodingContext& context, const MvData& data, bool more) {
    return tables::mvdiff[context.table][data.symbol + (more ? tables::mv_more_offset : 0)].length + data.x_bits +
           data.y_bits;
}

void write_mv_data(BitWriter& out, const MvCodingContext& context, const MvData& data, bool more) {
    out.put(tables::mvdiff[context.table][data.symbol + (more ? tables::mv_more_offset : 0)]);
    out.put(data.x_field, data.x_bits);
    out.put(data.y_field, data.y_bits);
}

int mv_differential_bits(const MvCodingContext& context, MotionVector differential) {
    return mv_data_bits(context, mv_data(context, differential), true);
}

void MvDifferentialBits::reset(const MvCodingContext& context) {
    // Pictures mostly keep the last one's context; its tables took 60 us a 1080p picture,
    // on the one thread between the picture's jobs.
    if (made_ && context.table == made_for_.table && context.half == made_for_.half &&
        context.range.kx == made_for_.range.kx && context.range.ky == made_for_.range.ky) {
        return;
    }
    made_ = true;
    made_for_ = context;
    half_ = context.half ? 1 : 0;
    const int kx = context.range.kx - half_;
    const int ky = context.range.ky - half_;
    x_mask_ = (1u << kx) - 1;
    y_mask_ = (1u << ky) - 1;
    const auto fill = [&context](std::vector<Component>& table, int k) {
        table.resize(std::size_t{1} << k);
        for (int field = 0; field < (1 << k); ++field) {
            const auto c = component(shortest(field, k), context.half);
            table[static_cast<std::size_t>(field)] = {static_cast<std::uint8_t>(c.mv_class),
                                                      static_cast<std::uint8_t>(c.bits)};
        }
    };
    fill(x_, kx);
    fill(y_, ky);
    const tables::Vlc* codes = tables::mvdiff[context.table];
    escape_bits_ = codes[tables::mv_escape_symbol + tables::mv_more_offset].length + kx + ky;
    for (int pair = 0; pair < 36; ++pair) {
        joint_[pair] = codes[pair - 1 + tables::mv_more_offset].length;
    }
}

}  // namespace vc1
