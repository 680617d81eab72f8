// Whole-picture block passes of I pictures: forward transform, quantisation, and the
// decoder's reconstruction from the final levels (with the loop filter behind it). Each
// spreads the macroblock rows over the pool's threads.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsp.h"
#include "picture_coder.h"
#include "picture_planes.h"
#include "quantizer.h"
#include "row_progress.h"
#include "worker_pool.h"

namespace vc1 {

// 64 coefficients per block, indexed as BlockGrid.
void transform_picture(const AlignedPicture& source, const BlockGrid& grid, std::vector<std::int16_t>& coefficients,
                       const TransformKernels& kernels, WorkerPool& pool);

void quantize_picture(const PictureQuantizer& q, const std::vector<std::int16_t>& coefficients, PictureLevels& levels,
                      const QuantKernels& kernels, WorkerPool& pool);

// What the decoder shows for the levels, over the whole macroblock-aligned area; with
// `filter_edges` (i_picture_edges) also loop-filtered at the picture's PQUANT.
class PictureReconstruction {
public:
    void run(const PictureQuantizer& q, const PictureLevels& levels, const std::vector<std::uint8_t>* filter_edges,
             AlignedPicture& out, const Dsp& dsp, WorkerPool& pool);

private:
    RowProgress rows_;
    InOrderRows filtered_;
};

}  // namespace vc1
