// The C forms of the pixel and motion-compensation kernels (the transforms and quantisers
// have theirs in transform.h and quantizer.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy_coder.h"

namespace vc1 {

int sad16x16_c(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride);
int sad8x8_c(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride);
void sad16x16_x4_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
                   std::ptrdiff_t candidate_stride, int sads[4]);
void sad8x8_x4_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* const candidates[4],
                 std::ptrdiff_t candidate_stride, int sads[4]);
std::int64_t ssd8x8_c(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride);
void subtract8x8_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* prediction,
                   std::int16_t* residual);
void add_residual_c(const std::uint8_t* prediction, const std::int16_t* residual, std::uint8_t* out, int width,
                    int height);

int collect_inter_c(const std::int16_t* levels, const std::uint8_t* scan, const std::uint8_t* inverse_scan,
                    int scan_length, AcEvent* events);

// The size may be at most 16, which is what the two-dimensional pass has room for. In a direction
// with a non-zero fraction, src needs one readable sample before the block and two after it.
void bicubic_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd, std::uint8_t* out,
               std::ptrdiff_t stride);
// Tiles of 16 columns are written whole, so a width of 40 would write 48 columns; the height may
// end in a shorter tile.
void bicubic_area_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int width, int height, int fx, int fy, int rnd,
                    std::uint8_t* out, std::ptrdiff_t stride);
// Reads one more column when fx is non-zero and one more row when fy is. Only whether a fraction
// is zero matters here, so 1, 2 and 3 predict alike.
void bilinear_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int size, int fx, int fy, int rnd,
                std::uint8_t* out, std::ptrdiff_t stride);
// Reads a 9x9 area of src whatever the fractions, since samples with a weight of zero are still
// loaded.
void chroma_c(const std::uint8_t* src, std::ptrdiff_t src_stride, int fx, int fy, int rnd, std::uint8_t* out,
              std::ptrdiff_t stride);
int bilinear_sad16_c(const std::uint8_t* source, std::ptrdiff_t source_stride, const std::uint8_t* src,
                     std::ptrdiff_t src_stride, int fx, int fy, int rnd);

}  // namespace vc1
