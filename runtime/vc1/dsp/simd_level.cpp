/*
 * Finds the highest kernel level the machine runs, and turns level names into levels and back. The
 * environment gives only a cap. Since make_dsp takes the lower of cap and detected level, asking
 * for more than the CPU has just yields the CPU's level.
 */
#include "dsp/simd_level.h"

#include <cstdlib>

namespace vc1 {

// Tested from the highest level down, since a CPU with AVX2 passes the lower checks too.
SimdLevel detected_simd_level() {
#if defined(ASFW_X86_SIMD)
    // The compiler's CPU check also asks the operating system whether it saves the AVX state.
    if (__builtin_cpu_supports("avx2")) {
        return SimdLevel::avx2;
    }
    if (__builtin_cpu_supports("sse4.1")) {
        return SimdLevel::sse41;
    }
    if (__builtin_cpu_supports("ssse3")) {
        return SimdLevel::ssse3;
    }
    // Every x86-64 processor has SSE2.
    return SimdLevel::sse2;
#else
    return SimdLevel::none;
#endif
}

// Compares with simd_level_name's own text, so both directions share one spelling. The match is
// exact: "AVX2" or "sse41" gives nothing.
std::optional<SimdLevel> parse_simd_level(std::string_view name) {
    for (const SimdLevel level :
         {SimdLevel::none, SimdLevel::sse2, SimdLevel::ssse3, SimdLevel::sse41, SimdLevel::avx2}) {
        if (name == simd_level_name(level)) {
            return level;
        }
    }
    return std::nullopt;
}

const char* simd_level_name(SimdLevel level) {
    switch (level) {
    case SimdLevel::none:
        return "none";
    case SimdLevel::sse2:
        return "sse2";
    case SimdLevel::ssse3:
        return "ssse3";
    case SimdLevel::sse41:
        return "sse4.1";
    case SimdLevel::avx2:
        return "avx2";
    }
    return "?";
}

std::optional<SimdLevel> simd_cap_from_environment() {
    const char* value = std::getenv("ASFW_SIMD");
    if (value == nullptr || *value == '\0') {
        return best_simd_level;
    }
    return parse_simd_level(value);
}

}  // namespace vc1
