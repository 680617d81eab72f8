#include "picture_blocks.h"

#include <algorithm>


namespace vc1 {

void transform_picture(const AlignedPicture& source, const BlockGrid& grid, std::vector<std::int16_t>& coefficients,
                       const TransformKernels& kernels) {
    coefficients.resize(static_cast<std::size_t>(grid.index(grid.mb_width - 1, grid.mb_height - 1, 5) + 1) * 64);
    for (int mby = 0; mby < grid.mb_height; ++mby) {
        for (int mbx = 0; mbx < grid.mb_width; ++mbx) {
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                const BlockPosition at = block_position(mbx, mby, b);
                const AlignedPlane& plane = source.planes[at.plane];
                std::int16_t samples[64];
                for (int y = 0; y < 8; ++y) {
                    const std::uint8_t* row =
                        plane.samples.data() + static_cast<std::ptrdiff_t>(at.y + y) * plane.width + at.x;
                    for (int x = 0; x < 8; ++x) {
                        samples[8 * y + x] = row[x];
                    }
                }
                kernels.forward[0](samples, coefficients.data() + 64 * grid.index(mbx, mby, b));
            }
        }
    }
}

void quantize_picture(const PictureQuantizer& q, const std::vector<std::int16_t>& coefficients,
                      PictureLevels& levels) {
    levels.levels.resize(coefficients.size());
    for (std::size_t i = 0; i < coefficients.size(); i += 64) {
        quantize_block(q, coefficients.data() + i, levels.levels.data() + i);
    }
}

void reconstruct_picture(const PictureQuantizer& q, const PictureLevels& levels, AlignedPicture& out,
                         const TransformKernels& kernels) {
    const BlockGrid& grid = levels.grid;
    for (int mby = 0; mby < grid.mb_height; ++mby) {
        for (int mbx = 0; mbx < grid.mb_width; ++mbx) {
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                std::int16_t coefficients[64];
                std::int16_t samples[64];
                dequantize_block(q, levels.levels.data() + 64 * grid.index(mbx, mby, b), coefficients);
                kernels.inverse[0](coefficients, samples);
                const BlockPosition at = block_position(mbx, mby, b);
                AlignedPlane& plane = out.planes[at.plane];
                for (int y = 0; y < 8; ++y) {
                    std::uint8_t* row =
                        plane.samples.data() + static_cast<std::ptrdiff_t>(at.y + y) * plane.width + at.x;
                    for (int x = 0; x < 8; ++x) {
                        row[x] = static_cast<std::uint8_t>(std::clamp<int>(samples[8 * y + x], 0, 255));
                    }
                }
            }
        }
    }
}

}  // namespace vc1
