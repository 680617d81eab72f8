// The variable-size transform of inter blocks: the sub-block layout of each size, its scan,
// and the cost of signalling a macroblock's types at the block or the macroblock level.
#pragma once

#include <cstdint>

#include "code_tables.h"

namespace vc1 {

// The transform sizes of inter blocks.
enum class TransformType : std::uint8_t { t8x8, t8x4, t4x8, t4x4 };

struct SubBlockLayout {
    int width;
    int height;
    int count;
    int x[4];
    int y[4];
    const std::uint8_t* scan;  // position -> 8 * row + column inside the sub-block
    int scan_length;
    const std::uint8_t* inverse_scan;  // 8 * row + column -> position; 255 outside the sub-block
};

const SubBlockLayout& sub_block_layout(TransformType size);

// Which sub-blocks carry coefficients: 1 for 8x8; bit 1 first and bit 0 second half for
// 8x4 and 4x8; bit 3 top-left .. bit 0 bottom-right for 4x4. Sub-block i has bit count-1-i.
tables::TransformCode transform_code(TransformType size, int pattern);

// The TTMB / TTBLK / SUBBLKPAT table set of a quantiser.
int transform_table_index(int pquant);

// A coded inter block as the transform syntax sees it.
struct CodedTransform {
    TransformType size = TransformType::t8x8;
    std::uint8_t pattern = 1;
};

// Bits of TTMB, TTBLK, SUBBLKPAT and the half patterns for the coded inter blocks of one
// macroblock, in block order, at the cheaper signalling level.
struct TransformSignalling {
    bool macroblock_level = false;
    int bits = 0;
};
TransformSignalling transform_signalling(int table, const CodedTransform* blocks, int count);

}  // namespace vc1
