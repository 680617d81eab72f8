/*
 * Splits whole-picture copies into bands of rows for the pool. Each function lists how many rows
 * each of its parts has, and run_in_bands() calls back with a part and a row range. All output
 * buffers that need sizing get their size on the calling thread beforehand, so the bands only
 * write into separate rows.
 */
#include "picture_copies.h"

#include <array>

namespace vc1 {
namespace {

// Rows per task: enough to make a task's cost worth its hand-over, few enough that a 720p
// plane still spreads over eight threads.
constexpr int band_rows = 32;

}  // namespace

void fill_source(const PlaneView* const planes[3], int width, int height, AlignedPicture& source, WorkerPool& pool) {
    // Rows of the aligned planes, not of the picture: a 1080-row picture in a 1088-row plane has
    // its last 8 rows filled here too. The source must already be allocated.
    const std::array<int, 3> rows = {source.planes[0].height, source.planes[1].height, source.planes[2].height};
    run_in_bands(pool, rows, band_rows, [&](int p, int first, int last) {
        // Chroma rounds up, so a width of 5 has 3 chroma samples.
        fill_with_edge_replication(planes[p]->data, planes[p]->stride, p == 0 ? width : (width + 1) / 2,
                                   p == 0 ? height : (height + 1) / 2, source.planes[p], first, last);
    });
}

void copy_reconstruction(const AlignedPicture& reconstructed, int width, int height, Picture* cropped,
                         ReferencePicture* reference, WorkerPool& pool) {
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    std::vector<std::uint8_t>* outputs[3] = {};
    if (cropped != nullptr) {
        cropped->width = width;
        cropped->height = height;
        // Must come before the bands run, as crop_rows() writes by position and never grows its
        // output.
        cropped->y.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const std::size_t chroma = static_cast<std::size_t>(chroma_width) * static_cast<std::size_t>(chroma_height);
        cropped->u.resize(chroma);
        cropped->v.resize(chroma);
        outputs[0] = &cropped->y;
        outputs[1] = &cropped->u;
        outputs[2] = &cropped->v;
    }
    if (reference != nullptr) {
        reference->size_for(reconstructed);
    }
    // Parts 0-2 crop a plane, parts 3-5 pad one; an absent output has no rows.
    std::array<int, 6> rows = {};
    for (int p = 0; p < 3; ++p) {
        rows[static_cast<std::size_t>(p)] = cropped != nullptr ? (p == 0 ? height : chroma_height) : 0;
        const PaddedPlane* padded = reference != nullptr ? &reference->planes[p] : nullptr;
        // The border rows above and below count as well: a height of 368 with a border of 32 makes
        // 432 rows.
        rows[static_cast<std::size_t>(p + 3)] = padded != nullptr ? padded->height + 2 * padded->border : 0;
    }
    run_in_bands(pool, rows, band_rows, [&](int part, int first, int last) {
        if (part < 3) {
            crop_rows(reconstructed.planes[part], part == 0 ? width : chroma_width, first, last, *outputs[part]);
        } else {
            // Reached only with a reference, since parts 3-5 have zero rows without one.
            reference->assign_rows(reconstructed, part - 3, first, last);
        }
    });
}

}  // namespace vc1
