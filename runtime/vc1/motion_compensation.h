// Motion-compensated prediction of P pictures from the previous reconstruction: bicubic or
// bilinear luma, bilinear chroma, the picture's rounding control, and the decoder's edge
// replication of the whole coded area.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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

// The bicubic luma of a reference at the three half-sample fractions (2, 0), (0, 2) and
// (2, 2) of one rounding control, at every block position a prediction clips to (-16 ..
// the coded size), made a tile at a time where a search first reads it: a macroblock's
// search weighs eight half-sample points, which read these instead of interpolating each,
// and get the same samples.
class HalfSamplePlanes {
public:
    static constexpr int border = 16;
    static constexpr int tile_width = 128;
    static constexpr int tile_height = 16;

    // Starts over for a reference of this size at `rnd`, with no tile made.
    void prepare(const PaddedPlane& reference, int rnd);
    // Whether prepare() was called for this rounding control since forget().
    bool prepared(int rnd) const { return prepared_ && rnd_ == rnd; }
    void forget() { prepared_ = false; }

    // The size x size block at full-sample position (x, y), fraction (fx, fy) each 0 or 2 but
    // not both 0; makes the tiles it lies on first, from `reference` (the one prepared for,
    // unchanged since). Threads may ask at the same time.
    const std::uint8_t* block(const McKernels& mc, const PaddedPlane& reference, int fx, int fy, int x, int y,
                              int size);
    // The same block where its tiles are made already, else null: for a prediction that is made
    // anyway, which should not make tiles no search reads.
    const std::uint8_t* made_block(int fx, int fy, int x, int y, int size) const;
    std::ptrdiff_t stride() const { return stride_; }
    // Makes the first tile of tile row `ty`, columns [first_tx, last_tx), that no thread has
    // started, ahead of the searches that will read it; false when there is none.
    bool make_ahead(const McKernels& mc, const PaddedPlane& reference, int ty, int first_tx, int last_tx);

private:
    void make_tile(const McKernels& mc, const PaddedPlane& reference, int tx, int ty);
    const std::uint8_t* plane_block(int fx, int fy, int x, int y) const;
    // Interpolates a tile this thread has claimed, and marks it made.
    void fill_tile(const McKernels& mc, const PaddedPlane& reference, int tx, int ty);

    int rows_ = 0;
    int stride_ = 0;
    int rnd_ = 0;
    bool prepared_ = false;
    int tiles_across_ = 0;
    std::unique_ptr<std::uint8_t[]> planes_[3];
    std::size_t plane_size_ = 0;
    // Per tile: 0 not made, 1 being made, 2 made.
    std::unique_ptr<std::atomic<std::uint8_t>[]> tiles_;
    std::size_t tile_count_ = 0;
};

struct ReferencePicture {
    PaddedPlane planes[3];
    // The luma's half-sample planes, prepared by the first picture coder that wants them (for
    // its rounding control) and forgotten by assign: a cache that travels with the samples.
    mutable HalfSamplePlanes half_samples;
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
