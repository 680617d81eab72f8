// Motion-compensated prediction of P pictures from the previous reconstruction: bicubic or
// bilinear luma, bilinear chroma, the picture's rounding control, and the decoder's edge
// replication of the whole coded area.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsp.h"
#include "motion_vector.h"
#include "picture_planes.h"

namespace vc1 {

// A plane of the reference with a replicated border, so prediction reads need no clipping.
struct PaddedPlane {
    int width = 0;  // the coded area
    int height = 0;
    int border = 0;
    int stride = 0;
    std::vector<std::uint8_t> samples;

    const std::uint8_t* at(int x, int y) const {
        return samples.data() + static_cast<std::ptrdiff_t>(y + border) * stride + (x + border);
    }
};

struct ReferencePicture {
    PaddedPlane planes[3];
    void assign(const AlignedPicture& picture);
    // assign in parts: size every plane, then fill rows [first_row, last_row) of plane
    // `plane`, counted in the padded plane (border rows included), bands side by side.
    void size_for(const AlignedPicture& picture);
    void assign_rows(const AlignedPicture& picture, int plane, int first_row, int last_row);
};

enum class LumaFilter : std::uint8_t { bicubic, bilinear };

// The size x size luma prediction (size 16 or 8) of the block at (x0, y0), `stride` apart.
void predict_luma(const McKernels& mc, const PaddedPlane& reference, int x0, int y0, int size, MotionVector mv,
                  LumaFilter filter, int rnd, std::uint8_t* out, int stride);

// The chroma vector of a luma vector: quarter chroma samples, rounded to halves (FASTUVMC).
MotionVector chroma_vector(MotionVector luma);
// The same before the rounding to halves, which the loop filter compares.
MotionVector unrounded_chroma_vector(MotionVector luma);

// The 8x8 prediction of the chroma block at (x0, y0) with a chroma vector.
void predict_chroma(const McKernels& mc, const PaddedPlane& reference, int x0, int y0, MotionVector chroma, int rnd,
                    std::uint8_t* out, int stride);

}  // namespace vc1
