#include "picture_planes.h"

#include <algorithm>
#include <cstring>

namespace vc1 {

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
    const auto row = [&](int y) { return plane.samples.data() + static_cast<std::ptrdiff_t>(y) * plane.width; };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = row(y);
        std::memcpy(out, data + y * stride, static_cast<std::size_t>(width));
        std::fill(out + width, out + plane.width, out[width - 1]);
    }
    for (int y = height; y < plane.height; ++y) {
        std::memcpy(row(y), row(height - 1), static_cast<std::size_t>(plane.width));
    }
}

void crop(const AlignedPlane& plane, int width, int height, std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.data() + static_cast<std::ptrdiff_t>(y) * width,
                    plane.samples.data() + static_cast<std::ptrdiff_t>(y) * plane.width,
                    static_cast<std::size_t>(width));
    }
}

}  // namespace vc1
