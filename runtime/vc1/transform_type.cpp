/*
 * Describes how each transform size splits an 8x8 block and prices the syntax that signals the
 * sizes. The layouts are static tables built on first use, each pairing a scan with its inverse.
 * For the cost, every coded block's size and pattern become a code, whose lengths are summed for
 * both signalling levels before the cheaper is returned.
 */
#include "transform_type.h"

#include <algorithm>

namespace vc1 {

namespace {

struct InverseScan {
    std::uint8_t position[64];
};

// A 4x4 scan overwrites 16 entries and leaves 48 at 255, which no real position can equal, as
// those end at 63.
InverseScan invert(const std::uint8_t* scan, int length) {
    InverseScan inverse{};
    std::fill_n(inverse.position, 64, std::uint8_t{255});
    for (int i = 0; i < length; ++i) {
        inverse.position[scan[i]] = static_cast<std::uint8_t>(i);
    }
    return inverse;
}

}  // namespace

const SubBlockLayout& sub_block_layout(TransformType size) {
    // The layouts point into this array, so it must be static and initialised before them. Both
    // follow the order of TransformType, which indexes them.
    static const InverseScan inverse[4] = {invert(tables::scan_inter_8x8, 64), invert(tables::scan_8x4, 32),
                                           invert(tables::scan_4x8, 32), invert(tables::scan_4x4, 16)};
    static const SubBlockLayout layouts[4] = {
        {8, 8, 1, {0}, {0}, tables::scan_inter_8x8, 64, inverse[0].position},
        {8, 4, 2, {0, 0}, {0, 4}, tables::scan_8x4, 32, inverse[1].position},
        {4, 8, 2, {0, 4}, {0, 0}, tables::scan_4x8, 32, inverse[2].position},
        {4, 4, 4, {0, 4, 0, 4}, {0, 0, 4, 4}, tables::scan_4x4, 16, inverse[3].position},
    };
    return layouts[static_cast<int>(size)];
}

tables::TransformCode transform_code(TransformType size, int pattern) {
    using tables::TransformCode;
    // Any pattern but 3 or 2 falls to the second half. A 4x4 block has one code whatever its
    // pattern, which is priced separately.
    switch (size) {
    case TransformType::t8x8:
        return TransformCode::t8x8;
    case TransformType::t8x4:
        return pattern == 3   ? TransformCode::t8x4_both
               : pattern == 2 ? TransformCode::t8x4_top
                              : TransformCode::t8x4_bottom;
    case TransformType::t4x8:
        return pattern == 3   ? TransformCode::t4x8_both
               : pattern == 2 ? TransformCode::t4x8_left
                              : TransformCode::t4x8_right;
    case TransformType::t4x4:
        break;
    }
    return TransformCode::t4x4;
}

// Quantisers up to 4 use set 0, 5 to 12 set 1, and 13 upwards set 2.
int transform_table_index(int pquant) { return pquant <= 4 ? 0 : pquant <= 12 ? 1 : 2; }

TransformSignalling transform_signalling(int table, const CodedTransform* blocks, int count) {
    if (count == 0) {
        return {};
    }
    int patterns = 0;  // SUBBLKPAT: at both levels
    bool same_size = true;
    int halves = 0;  // at the macroblock level, later 8x4 / 4x8 blocks send their halves
    int block_level = 0;
    for (int i = 0; i < count; ++i) {
        const CodedTransform& b = blocks[i];
        const int code = static_cast<int>(transform_code(b.size, b.pattern));
        if (b.size == TransformType::t4x4) {
            patterns += tables::subblkpat[table][b.pattern].length;
        }
        // The first block's code is sent with the macroblock's, so it is priced from ttmb and adds
        // nothing to halves.
        if (i == 0) {
            block_level += tables::ttmb[table][code].length;
            continue;
        }
        block_level += tables::ttblk[table][code].length;
        same_size = same_size && b.size == blocks[0].size;
        if (b.size == TransformType::t8x4 || b.size == TransformType::t4x8) {
            halves += tables::two_half_pattern[b.pattern].length;
        }
    }
    TransformSignalling best{false, block_level + patterns};
    // One size for the whole macroblock can be signalled only if the blocks agree. The eight
    // macroblock-level codes follow the eight block-level ones in ttmb, hence 8 + code; a tie
    // keeps the block level.
    if (same_size) {
        const int code = static_cast<int>(transform_code(blocks[0].size, blocks[0].pattern));
        const int macroblock_level = tables::ttmb[table][8 + code].length + halves + patterns;
        if (macroblock_level < best.bits) {
            best = {true, macroblock_level};
        }
    }
    return best;
}

}  // namespace vc1
