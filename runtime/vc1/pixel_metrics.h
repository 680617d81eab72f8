// Block distortion measures: the sum of absolute differences (motion search) and of squared
// differences (mode decisions). SSE2 kernels serve widths 8 and 16 on x86-64; the scalar
// forms are the reference they must equal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vc1 {

int sad(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride, int width,
        int height);
std::int64_t ssd(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride,
                 int width, int height);

int sad_scalar(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b, std::ptrdiff_t b_stride,
               int width, int height);
std::int64_t ssd_scalar(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b,
                        std::ptrdiff_t b_stride, int width, int height);

}  // namespace vc1
