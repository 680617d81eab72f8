// The instruction sets the kernels come in, the best one this CPU runs, and the cap a user
// sets with ASFW_SIMD.
#pragma once

#include <optional>
#include <string_view>

namespace vc1 {

// Ordered: each level runs on every CPU that runs the next one.
enum class SimdLevel : int { none, sse2, ssse3, sse41, avx2 };

inline constexpr SimdLevel best_simd_level = SimdLevel::avx2;

// The highest level this CPU (and its operating system) supports; `none` when the build
// has no SIMD kernels.
SimdLevel detected_simd_level();

// "none", "sse2", "ssse3", "sse4.1" or "avx2"; nothing for any other text.
std::optional<SimdLevel> parse_simd_level(std::string_view name);
const char* simd_level_name(SimdLevel level);

// The cap ASFW_SIMD sets (best_simd_level when it is unset or empty); nothing when it names
// no level.
std::optional<SimdLevel> simd_cap_from_environment();

}  // namespace vc1
