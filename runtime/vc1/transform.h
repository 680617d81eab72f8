// The transform pairs: 8x8 for intra and inter blocks, and the 8x4, 4x8 and 4x4 sub-block
// transforms of inter blocks. Blocks are 64 values in natural order: index 8*row + col,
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

// A width x height sub-block in the top-left of 8-wide arrays: values at 8 * row + column.
// The forward ones invert the inverse ones up to rounding, as above. These are the C forms
// of the dsp table's transforms.
void forward_transform_8x4(const std::int16_t* samples, std::int16_t* coefficients);
void forward_transform_4x8(const std::int16_t* samples, std::int16_t* coefficients);
void forward_transform_4x4(const std::int16_t* samples, std::int16_t* coefficients);
void inverse_transform_8x4(const std::int16_t* coefficients, std::int16_t* samples);
void inverse_transform_4x8(const std::int16_t* coefficients, std::int16_t* samples);
void inverse_transform_4x4(const std::int16_t* coefficients, std::int16_t* samples);

}  // namespace vc1
