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

// What the trellis (trellis_quantizer.h) decides an I picture's levels with: its lambda and
// the picture's AC tables (TRANSACFRM2 for luma, TRANSACFRM for chroma).
struct IntraTrellis {
    std::int64_t lambda = 0;
    int luma_table = 0;
    int chroma_table = 0;
};

// The dead zone's levels, or with `trellis` the trellis's.
void quantize_picture(const PictureQuantizer& q, const std::vector<std::int16_t>& coefficients, PictureLevels& levels,
                      const QuantKernels& kernels, const IntraTrellis* trellis, WorkerPool& pool);

// What the decoder shows for the levels, over the whole macroblock-aligned area; with
// `filter_edges` (i_picture_edges) also loop-filtered at the picture's PQUANT.
class PictureReconstruction {
public:
    void run(const PictureQuantizer& q, const PictureLevels& levels, const std::vector<std::uint8_t>* filter_edges,
             AlignedPicture& out, const Dsp& dsp, WorkerPool& pool);

    // The same as tasks of a job that does other work too: prepare, then row(mby) for every
    // macroblock row, on any threads, the rows' tasks taken in order. The arguments stay alive
    // until the last row ends.
    void prepare(const PictureQuantizer& q, const PictureLevels& levels, const std::vector<std::uint8_t>* filter_edges,
                 AlignedPicture& out, const Dsp& dsp, bool shared);
    void row(int mby);

private:
    PictureQuantizer q_;
    const PictureLevels* levels_ = nullptr;
    const std::vector<std::uint8_t>* filter_edges_ = nullptr;
    AlignedPicture* out_ = nullptr;
    const Dsp* dsp_ = nullptr;
    RowProgress rows_;
    InOrderRows filtered_;
};

}  // namespace vc1
