// The forward 8x8 transform's scale that the SSE2 and AVX2 files share. Internal to each
// file that includes it (an unnamed namespace): each copy is built for its file's instruction
// set, and none may stand in for another at link time.
#pragma once

#include <cstdint>

#include "code_tables.h"

namespace vc1 {
namespace {

using tables::transform_t8;

constexpr int norm8(int k) {
    int sum = 0;
    for (int x = 0; x < 8; ++x) {
        sum += transform_t8[k][x] * transform_t8[k][x];
    }
    return sum;
}

// The 8x8 scale: (|sum| * scale + 2^31) >> 32 with scale = round(2^42 / (n_u * n_v)).
struct Scales8x8 {
    std::int32_t value[64];
};

constexpr Scales8x8 make_scales_8x8() {
    Scales8x8 s{};
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            const std::int64_t n = std::int64_t{norm8(u)} * norm8(v);
            s.value[8 * u + v] = static_cast<std::int32_t>(((std::int64_t{1} << 42) + n / 2) / n);
        }
    }
    return s;
}
constexpr Scales8x8 scales_8x8 = make_scales_8x8();

}  // namespace
}  // namespace vc1
