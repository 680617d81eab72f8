// The macroblock-aligned planes the encoder works on, and the moves between them and the
// caller's display-size planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "prediction.h"

namespace vc1 {

struct AlignedPlane {
    int width = 0;  // a multiple of 16 (luma) or 8 (chroma); also the stride
    int height = 0;
    std::vector<std::uint8_t> samples;
};

struct AlignedPicture {
    AlignedPlane planes[3];  // Y, Cb, Cr
    void allocate(const BlockGrid& grid);
};

// Copies a width x height plane read with `stride` into the top-left of `plane` and fills
// the rest by repeating the last column and row.
void fill_with_edge_replication(const std::uint8_t* data, std::ptrdiff_t stride, int width, int height,
                                AlignedPlane& plane);
// The same for rows [first_row, last_row) of `plane` only, so that bands of rows can be
// filled side by side.
void fill_with_edge_replication(const std::uint8_t* data, std::ptrdiff_t stride, int width, int height,
                                AlignedPlane& plane, int first_row, int last_row);

// Copies the top-left width x height of `plane` into `out`, tightly packed.
void crop(const AlignedPlane& plane, int width, int height, std::vector<std::uint8_t>& out);
// Rows [first_row, last_row) of that, into an `out` already of the cropped size.
void crop_rows(const AlignedPlane& plane, int width, int first_row, int last_row, std::vector<std::uint8_t>& out);

// Where block `block` of a macroblock lies: its plane and top-left sample.
struct BlockPosition {
    int plane = 0;
    int x = 0;
    int y = 0;
};
// Inline: the loop filter and the picture coders ask for every block.
inline BlockPosition block_position(int mbx, int mby, int block) {
    if (block >= 4) {
        return {block - 3, 8 * mbx, 8 * mby};
    }
    return {0, 16 * mbx + 8 * (block & 1), 16 * mby + 8 * (block >> 1)};
}

// Writes a macroblock's six 8x8 blocks (four luma, Cb, Cr) into place in `picture`.
void copy_macroblock_samples(const std::uint8_t (&blocks)[6][64], int mbx, int mby, AlignedPicture& picture);

}  // namespace vc1
