// The kernels of the encoder's hot loops: one table of function pointers per family, filled
// once per encoder from the CPU's features up to a cap. Every variant gives exactly the
// integers of its C form, so the bytes written never depend on the instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/simd_level.h"
#include "entropy_coder.h"
#include "quantizer.h"

namespace vc1 {

struct PixelKernels {
    using Sad = int (*)(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride);
    using Ssd = std::int64_t (*)(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b,
                                 std::ptrdiff_t b_stride);
    // The SADs of one source block against four candidates `candidate_stride` apart.
    using SadX4 = void (*)(const std::uint8_t* source, std::ptrdiff_t source_stride,
                           const std::uint8_t* const candidates[4], std::ptrdiff_t candidate_stride, int sads[4]);
    // The residual of an 8x8 block against its prediction (8 wide), 8 wide.
    using Subtract = void (*)(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* prediction,
                              std::int16_t* residual);
    // out = clip(prediction + residual) over a width x height sub-block, all 8 wide.
    using AddResidual = void (*)(const std::uint8_t* prediction, const std::int16_t* residual, std::uint8_t* out,
                                 int width, int height);
    Sad sad16x16;
    Sad sad8x8;
    SadX4 sad16x16_x4;
    SadX4 sad8x8_x4;
    Ssd ssd8x8;
    Subtract subtract8x8;
    AddResidual add_residual;
};

struct McKernels {
    // The size x size (16 or 8) luma prediction from `src`, its full-sample position, at the
    // quarter-sample fraction (fx, fy), each 0..3.
    using Luma = void (*)(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                          std::uint8_t* out, std::ptrdiff_t stride);
    // The 8x8 chroma prediction at the eighth-sample fraction (fx, fy), each 0..7.
    using Chroma = void (*)(const std::uint8_t* src, std::ptrdiff_t src_stride, int fx, int fy, int rnd,
                            std::uint8_t* out, std::ptrdiff_t stride);
    // The bicubic prediction of a width x height area (width a multiple of 16) from `src`, all
    // at one fraction: what `bicubic` gives for each 16x16 block of it, for a whole plane.
    using LumaArea = void (*)(const std::uint8_t* src, std::ptrdiff_t src_stride, int width, int height, int fx, int fy,
                              int rnd, std::uint8_t* out, std::ptrdiff_t stride);
    // The SAD of a 16x16 source block against `bilinear`'s prediction from `src`, unstored: the
    // bilinear mode's sub-sample search points.
    using BilinearSad = int (*)(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* src,
                                std::ptrdiff_t src_stride, int fx, int fy, int rnd);
    Luma bicubic;
    Luma bilinear;
    Chroma chroma;
    LumaArea bicubic_area;
    BilinearSad bilinear_sad16;
};

// Sizes in TransformType's order: 8x8, 8x4, 4x8, 4x4. Blocks are 8 wide; a sub-block sits in
// the top-left and nothing outside it is read or written.
struct TransformKernels {
    using Transform = void (*)(const std::int16_t* in, std::int16_t* out);
    // Residual samples (-255..255, as 8-bit pictures give) to coefficients.
    Transform forward[4];
    // Coefficients (as dequantisation gives them) to residual samples, the decoder's integers.
    Transform inverse[4];
};

struct QuantKernels {
    // Only the width x height sub-block is read; every level outside it is written zero.
    // Returns the count of non-zero levels.
    using QuantizeInter = int (*)(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels,
                                  int width, int height);
    // Writes the width x height sub-block of coefficients only.
    using DequantizeInter = void (*)(const PictureQuantizer& q, const std::int16_t* levels, std::int16_t* coefficients,
                                     int width, int height);
    // Intra 8x8 blocks: levels[0] the DC's (quantizer.h's quantize_block, dequantize_block).
    using QuantizeIntra = void (*)(const PictureQuantizer& q, const std::int16_t* coefficients, std::int16_t* levels);
    using DequantizeIntra = void (*)(const PictureQuantizer& q, const std::int16_t* levels, std::int16_t* coefficients);
    QuantizeInter quantize_inter;
    DequantizeInter dequantize_inter;
    QuantizeIntra quantize_intra;
    DequantizeIntra dequantize_intra;
};

struct EventKernels {
    // The run/level/last events of an inter block's or sub-block's levels (natural order, 8
    // wide) along a scan of scan_length positions; `inverse_scan` maps 8 * row + column to its
    // position (SubBlockLayout's). The first coefficient is an ordinary event. Returns the
    // count; events must hold scan_length.
    using CollectInter = int (*)(const std::int16_t* levels, const std::uint8_t* scan, const std::uint8_t* inverse_scan,
                                 int scan_length, AcEvent* events);
    CollectInter collect_inter;
};

struct LoopFilterKernels {
    // Two block edges of one orientation, 8 lines each in two 4-line segments (loop_filter.h's
    // filter_segment): `first` and `second` the samples just past each edge on its first line,
    // `stride` the plane's; bits 0-1 of `segments` the first edge's segments to filter, bits 2-3
    // the second's. The two touch different samples, so the order between them is free: two
    // blocks in line, or the two chroma blocks.
    using Edges = void (*)(std::uint8_t* first, std::uint8_t* second, std::ptrdiff_t stride, int pquant,
                           unsigned segments);
    Edges across_rows;     // horizontal edges; the lines are columns
    Edges across_columns;  // vertical edges; the lines are rows
};

struct Dsp {
    SimdLevel level = SimdLevel::none;
    PixelKernels pixel;
    McKernels mc;
    TransformKernels transform;
    QuantKernels quant;
    EventKernels events;
    LoopFilterKernels loop_filter;

    int sad(int size, const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b,
            std::ptrdiff_t b_stride) const {
        return size == 16 ? pixel.sad16x16(a, a_stride, b, b_stride) : pixel.sad8x8(a, a_stride, b, b_stride);
    }
    static int transform_index(int width, int height) { return (width == 8 ? 0 : 2) + (height == 8 ? 0 : 1); }
    void forward_transform(int width, int height, const std::int16_t* samples, std::int16_t* coefficients) const {
        transform.forward[transform_index(width, height)](samples, coefficients);
    }
    void inverse_transform(int width, int height, const std::int16_t* coefficients, std::int16_t* samples) const {
        transform.inverse[transform_index(width, height)](coefficients, samples);
    }
};

// The best kernels up to `cap` that this CPU runs.
Dsp make_dsp(SimdLevel cap);

// The C forms alone: the reference every variant equals.
extern const Dsp c_dsp;

}  // namespace vc1
