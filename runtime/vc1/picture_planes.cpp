/*
 * Moves samples between tightly sized display planes and planes rounded up to whole macroblocks.
 * Each aligned plane is one vector whose width is also its stride, so row y starts at y * width.
 * The row-range functions touch only the rows they are given, and the whole-plane forms call them
 * with the full range.
 */
#include "picture_planes.h"

#include <algorithm>
#include <cstring>

namespace vc1 {

// A grid of 120 x 68 macroblocks gives 1920 x 1088 luma and 960 x 544 chroma.
void AlignedPicture::allocate(const BlockGrid& grid) {
    for (int p = 0; p < 3; ++p) {
        const int size = p == 0 ? 16 : 8;
        AlignedPlane& plane = planes[p];
        plane.width = grid.mb_width * size;
        plane.height = grid.mb_height * size;
        plane.samples.assign(static_cast<std::size_t>(plane.width) * static_cast<std::size_t>(plane.height), 0);
    }
}

void fill_with_edge_replication(const std::uint8_t* data, std::ptrdiff_t stride, int width, int height,
                                AlignedPlane& plane) {
    fill_with_edge_replication(data, stride, width, height, plane, 0, plane.height);
}

// Width and height must be at least 1 and width no more than the plane's, since the last column
// and row are read back to fill the rest.
void fill_with_edge_replication(const std::uint8_t* data, std::ptrdiff_t stride, int width, int height,
                                AlignedPlane& plane, int first_row, int last_row) {
    for (int y = first_row; y < last_row; ++y) {
        // Rows below the picture repeat its last row, read again from the source so that
        // no band waits for another.
        const std::uint8_t* source = data + static_cast<std::ptrdiff_t>(std::min(y, height - 1)) * stride;
        std::uint8_t* out = plane.samples.data() + static_cast<std::ptrdiff_t>(y) * plane.width;
        std::memcpy(out, source, static_cast<std::size_t>(width));
        // Repeats the sample just copied, so a row 5 wide ending in 90 continues with 90 up to the
        // plane's width. With equal widths nothing is filled.
        std::fill(out + width, out + plane.width, out[width - 1]);
    }
}

void copy_macroblock_samples(const std::uint8_t (&blocks)[6][64], int mbx, int mby, AlignedPicture& picture) {
    // Pointers stepped row by row: indexing each row from the plane made this a visible share
    // of a fast picture.
    const AlignedPlane& luma = picture.planes[0];
    std::uint8_t* out =
        picture.planes[0].samples.data() + static_cast<std::ptrdiff_t>(16 * mby) * luma.width + 16 * mbx;
    for (int half = 0; half < 2; ++half) {
        // Blocks 0 and 1 form the upper half and 2 and 3 the lower. out is not reset between
        // halves: after 8 rows it already stands at the lower one.
        const std::uint8_t* left = blocks[2 * half];
        const std::uint8_t* right = blocks[2 * half + 1];
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y, out += luma.width) {
            std::memcpy(out, left + 8 * y, 8);
            std::memcpy(out + 8, right + 8 * y, 8);
        }
    }
    for (int p = 1; p < 3; ++p) {
        AlignedPlane& chroma = picture.planes[p];
        out = chroma.samples.data() + static_cast<std::ptrdiff_t>(8 * mby) * chroma.width + 8 * mbx;
        // Planes 1 and 2 take blocks 4 and 5.
        const std::uint8_t* in = blocks[3 + p];
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y, out += chroma.width, in += 8) {
            std::memcpy(out, in, 8);
        }
    }
}

void crop(const AlignedPlane& plane, int width, int height, std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    crop_rows(plane, width, 0, height, out);
}

// out is addressed by the picture's row number, not from first_row, so bands can share one vector.
// Its rows are width apart while the source's are plane.width apart.
void crop_rows(const AlignedPlane& plane, int width, int first_row, int last_row, std::vector<std::uint8_t>& out) {
    for (int y = first_row; y < last_row; ++y) {
        std::memcpy(out.data() + static_cast<std::ptrdiff_t>(y) * width,
                    plane.samples.data() + static_cast<std::ptrdiff_t>(y) * plane.width,
                    static_cast<std::size_t>(width));
    }
}

}  // namespace vc1
