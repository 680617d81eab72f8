// Loads and sums of 16-wide blocks two rows a register, shared by the AVX2 SAD kernels. Internal
// to each file that includes it (an unnamed namespace), as every copy is built for AVX2 only.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace vc1 {
namespace {

// Rows y and y + 1 of a 16-wide block in one register.
[[gnu::always_inline]] inline __m256i two_rows(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}

// The sum of the four 64-bit lanes that _mm256_sad_epu8 leaves.
[[gnu::always_inline]] inline int sum_of_quarters(__m256i v) {
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_srli_si128(half, 8));
}

}  // namespace
}  // namespace vc1
