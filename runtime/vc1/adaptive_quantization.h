// Spatial adaptive quantisation of P pictures: macroblocks whose luma is busier than the
// picture's average take a coarser quantiser, flat ones a finer one, where errors show (and
// SSIM counts them). Integer arithmetic only, so the quantisers are the same on every CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "picture_planes.h"

namespace vc1 {

// log2(x) in 1/256 for x >= 1 (0 for 0): the integer part from the bit length, the fraction by squaring.
std::int32_t log2_q8(std::uint64_t x);

// log2 of each macroblock's luma AC energy (its squared deviations from its mean), in 1/256.
void macroblock_log_energy(const AlignedPlane& luma, const BlockGrid& grid, std::vector<std::int32_t>& log_energy);

// Each macroblock's log2 step factor in 1/256 from its energy against the picture's mean:
// strength / 100 * (log energy - mean) / 6, within a factor of two either way.
std::vector<std::int32_t> adaptive_offsets(const std::vector<std::int32_t>& log_energy, int strength_percent);

// The whole quantiser nearest quant_q2 (a PQUANT in half steps) times 2^(offset / 256) for each
// macroblock, at most half and below twice the picture's, within 1..31.
std::vector<std::uint8_t> offset_quantizers(const std::vector<std::int32_t>& offsets_q8, int quant_q2);

// The quantiser of each macroblock around the picture's: quant_q2 (its PQUANT in half steps)
// times 2^(strength / 100 * (log energy - picture mean) / 6), at most half and below twice
// the picture's, within 1..31.
std::vector<std::uint8_t> adaptive_quantizers(const std::vector<std::int32_t>& log_energy, int quant_q2,
                                              int strength_percent);

}  // namespace vc1
