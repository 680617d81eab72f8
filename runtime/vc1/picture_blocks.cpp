#include "picture_blocks.h"

#include <algorithm>

#include "coding_sets.h"
#include "loop_filter.h"
#include "trellis_quantizer.h"

namespace vc1 {

void transform_picture(const AlignedPicture& source, const BlockGrid& grid, std::vector<std::int16_t>& coefficients,
                       const TransformKernels& kernels, WorkerPool& pool) {
    // The last block's index plus one is the block count: a grid of 2 by 2 macroblocks ends at
    // index 23, giving 24 blocks and 1536 coefficients.
    coefficients.resize(static_cast<std::size_t>(grid.index(grid.mb_width - 1, grid.mb_height - 1, 5) + 1) * 64);
    pool.run(grid.mb_height, [&](int mby, int) {
        for (int mbx = 0; mbx < grid.mb_width; ++mbx) {
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                const BlockPosition at = block_position(mbx, mby, b);
                const AlignedPlane& plane = source.planes[at.plane];
                std::int16_t samples[64];
                for (int y = 0; y < 8; ++y) {
                    // Blocks are read whole, so the planes have to cover the full
                    // macroblock-aligned area.
                    const std::uint8_t* row =
                        plane.samples.data() + static_cast<std::ptrdiff_t>(at.y + y) * plane.width + at.x;
                    for (int x = 0; x < 8; ++x) {
                        samples[8 * y + x] = row[x];
                    }
                }
                kernels.forward[0](samples, coefficients.data() + 64 * grid.index(mbx, mby, b));
            }
        }
    });
}

void quantize_picture(const PictureQuantizer& q, const std::vector<std::int16_t>& coefficients, PictureLevels& levels,
                      const QuantKernels& kernels, const IntraTrellis* trellis, WorkerPool& pool) {
    levels.levels.resize(coefficients.size());
    const int rows = levels.grid.mb_height;
    // Counted in coefficients, not blocks: 6 * 64 = 384 for each macroblock of a row.
    const std::size_t row_blocks = coefficients.size() / static_cast<std::size_t>(rows);
    pool.run(rows, [&](int mby, int) {
        const std::size_t end = row_blocks * static_cast<std::size_t>(mby + 1);
        const Mode3Sizes sizes = largest_mode3_sizes(q.pquant);
        for (std::size_t i = row_blocks * static_cast<std::size_t>(mby); i < end; i += 64) {
            if (trellis != nullptr) {
                // Recovers the block's place in its macroblock from the offset: i = 640 is block
                // 10, and 10 % 6 = 4, a chroma block.
                const int block = static_cast<int>(i / 64 % blocks_per_macroblock);
                const int table = block < 4 ? trellis->luma_table : trellis->chroma_table;
                const TrellisCosts costs{&intra_ac_set(block, table, q.pqindex), sizes, trellis->lambda};
                trellis_quantize_intra(q, costs, coefficients.data() + i, levels.levels.data() + i, tables::scan_intra);
            } else {
                kernels.quantize_intra(q, coefficients.data() + i, levels.levels.data() + i);
            }
        }
    });
}

void PictureReconstruction::run(const PictureQuantizer& q, const PictureLevels& levels,
                                const std::vector<std::uint8_t>* filter_edges, AlignedPicture& out, const Dsp& dsp,
                                WorkerPool& pool) {
    prepare(q, levels, filter_edges, out, dsp, pool.threads() > 1);
    pool.run(levels.grid.mb_height, [this](int mby, int) { row(mby); });
}

// Has to finish before the first row starts, as it resets the progress the rows report to. Apart
// from the quantiser, which is copied, only pointers are kept.
void PictureReconstruction::prepare(const PictureQuantizer& q, const PictureLevels& levels,
                                    const std::vector<std::uint8_t>* filter_edges, AlignedPicture& out, const Dsp& dsp,
                                    bool shared) {
    q_ = q;
    levels_ = &levels;
    filter_edges_ = filter_edges;
    out_ = &out;
    dsp_ = &dsp;
    rows_.reset(levels.grid.mb_height, shared);
    filtered_.reset();
}

void PictureReconstruction::row(int mby) {
    const BlockGrid& grid = levels_->grid;
    const Dsp& dsp = *dsp_;
    for (int mbx = 0; mbx < grid.mb_width; ++mbx) {
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            std::int16_t coefficients[64];
            std::int16_t samples[64];
            dsp.quant.dequantize_intra(q_, levels_->levels.data() + 64 * grid.index(mbx, mby, b), coefficients);
            dsp.transform.inverse[0](coefficients, samples);
            const BlockPosition at = block_position(mbx, mby, b);
            AlignedPlane& plane = out_->planes[at.plane];
            for (int y = 0; y < 8; ++y) {
                std::uint8_t* row = plane.samples.data() + static_cast<std::ptrdiff_t>(at.y + y) * plane.width + at.x;
                for (int x = 0; x < 8; ++x) {
                    // Quantisation error can push samples out of range; without the clamp 263
                    // would wrap to 7 instead of becoming 255.
                    row[x] = static_cast<std::uint8_t>(std::clamp<int>(samples[8 * y + x], 0, 255));
                }
            }
        }
    }
    if (filter_edges_ == nullptr) {
        return;
    }
    // Published only after all the row's samples are stored, since another thread may then filter
    // them. One step per row is enough, so 1 means rebuilt.
    rows_.publish(mby, 1);
    // A row's edges across rows at its foot reach into the row below.
    const int last = grid.mb_height - 1;
    // Filtering too early would let the row below overwrite filtered samples. The last row has
    // none below, so min makes it check itself.
    const auto ready = [this, last](int row) {
        return rows_.reached(row, 1) && rows_.reached(std::min(row + 1, last), 1);
    };
    const auto filter = [this, &grid, &dsp](int row) {
        filter_macroblock_row(grid, *filter_edges_, q_.pquant, *out_, row, dsp.loop_filter);
    };
    // Every finished row tries to move the filter on. If row 1 is done before row 2, it is not
    // ready yet and is left for a later call.
    filtered_.advance(grid.mb_height, ready, filter);
}

}  // namespace vc1
