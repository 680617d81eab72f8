// Whole-picture block passes: forward transform, quantisation, and the decoder's
// reconstruction from the final levels.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsp.h"
#include "picture_coder.h"
#include "picture_planes.h"
#include "quantizer.h"

namespace vc1 {

// 64 coefficients per block, indexed as BlockGrid.
void transform_picture(const AlignedPicture& source, const BlockGrid& grid, std::vector<std::int16_t>& coefficients,
                       const TransformKernels& kernels);

void quantize_picture(const PictureQuantizer& q, const std::vector<std::int16_t>& coefficients,
                      PictureLevels& levels);

// What the decoder shows for the levels, over the whole macroblock-aligned area.
void reconstruct_picture(const PictureQuantizer& q, const PictureLevels& levels, AlignedPicture& out,
                         const TransformKernels& kernels);

}  // namespace vc1
