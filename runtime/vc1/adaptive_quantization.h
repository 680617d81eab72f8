// Spatial adaptive quantisation of P pictures: macroblocks whose luma is busier than the
// picture's average take a coarser quantiser, flat ones a finer one, where errors show (and
// SSIM counts them). Integer arithmetic only, so the quantisers are the same on every CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "picture_planes.h"

namespace vc1 {

// log2 of each macroblock's luma AC energy (its squared deviations from its mean), in 1/256.
void macroblock_log_energy(const AlignedPlane& luma, const BlockGrid& grid, std::vector<std::int32_t>& log_energy);

// The quantiser of each macroblock around the picture's: quant_q2 (its PQUANT in half steps)
// times 2^(strength / 100 * (log energy - picture mean) / 6), at most half and below twice
// the picture's, within 1..31.
std::vector<std::uint8_t> adaptive_quantizers(const std::vector<std::int32_t>& log_energy, int quant_q2,
                                              int strength_percent);

}  // namespace vc1
