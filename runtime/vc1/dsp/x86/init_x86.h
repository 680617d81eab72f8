// The x86 variants: each file is built for its own instruction set and fills the entries it
// has; make_dsp calls a level's functions only after the CPU check.
#pragma once

#include "dsp/dsp.h"

namespace vc1 {

void init_pixel_sse2(PixelKernels& kernels);
void init_mc_sse2(McKernels& kernels);
void init_events_sse2(EventKernels& kernels);
void init_loop_filter_sse2(LoopFilterKernels& kernels);
void init_transform_sse2(TransformKernels& kernels);
void init_quant_sse41(QuantKernels& kernels);
void init_mc_avx2(McKernels& kernels);
void init_pixel_avx2(PixelKernels& kernels);
void init_transform_avx2(TransformKernels& kernels);
void init_quant_avx2(QuantKernels& kernels);
void init_loop_filter_avx2(LoopFilterKernels& kernels);

// The SSE2 interpolation, for the block sizes and fractions the AVX2 forms leave to it.
void bicubic_sse2(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                  std::uint8_t* out, std::ptrdiff_t stride);
void bilinear_sse2(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                   std::uint8_t* out, std::ptrdiff_t stride);

}  // namespace vc1
