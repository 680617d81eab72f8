// The 8x8 intra transform pair. Blocks are 64 values in natural order: index 8*row + col,
// row = vertical frequency (coefficients) or sample row (samples).
#pragma once

#include <cstdint>

namespace vc1 {

using Block = std::int16_t[64];

// Samples (any range that fits int16) to coefficients. The exact least-squares inverse of
// inverse_transform_8x8 up to rounding; it need not match anything bit for bit.
void forward_transform_8x8(const Block samples, Block coefficients);

// The decoder's integer inverse, bit for bit. Output is not clamped.
void inverse_transform_8x8(const Block coefficients, Block samples);

}  // namespace vc1
