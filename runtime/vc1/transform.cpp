#include "transform.h"

#include <cmath>

#include "code_tables.h"

namespace vc1 {
namespace {

using tables::transform_t8;

constexpr bool basis_has_even_odd_symmetry() {
    for (int k = 0; k < 8; ++k) {
        for (int x = 0; x < 4; ++x) {
            const int mirrored = (k % 2 == 0 ? 1 : -1) * transform_t8[k][7 - x];
            if (transform_t8[k][x] != mirrored) {
                return false;
            }
        }
    }
    return true;
}
// Both directions fold sample x with sample 7 - x, which this symmetry makes exact.
static_assert(basis_has_even_odd_symmetry());

constexpr int basis_norm(int k) {
    int sum = 0;
    for (int x = 0; x < 8; ++x) {
        sum += transform_t8[k][x] * transform_t8[k][x];
    }
    return sum;
}

constexpr int scale_bits = 32;

// 1024 / (n_u * n_v) in fixed point with scale_bits fraction bits.
struct ForwardScale {
    std::int64_t value[8][8];
};

ForwardScale make_forward_scale() {
    ForwardScale scale{};
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            const double exact = std::ldexp(1024.0, scale_bits) / (static_cast<double>(basis_norm(u)) * basis_norm(v));
            scale.value[u][v] = std::llround(exact);
        }
    }
    return scale;
}

// out[k] = sum over x of T[k][x] * in[x * in_step].
void forward_1d(const int* in, int in_step, int out[8]) {
    int sum[4];
    int difference[4];
    for (int x = 0; x < 4; ++x) {
        sum[x] = in[x * in_step] + in[(7 - x) * in_step];
        difference[x] = in[x * in_step] - in[(7 - x) * in_step];
    }
    for (int k = 0; k < 8; ++k) {
        const int* folded = k % 2 == 0 ? sum : difference;
        int total = 0;
        for (int x = 0; x < 4; ++x) {
            total += transform_t8[k][x] * folded[x];
        }
        out[k] = total;
    }
}

// out[x] = sum over k of T[k][x] * in[k * in_step].
void inverse_1d(const int* in, int in_step, int out[8]) {
    for (int x = 0; x < 4; ++x) {
        int even = 0;
        int odd = 0;
        for (int k = 0; k < 8; k += 2) {
            even += transform_t8[k][x] * in[k * in_step];
            odd += transform_t8[k + 1][x] * in[(k + 1) * in_step];
        }
        out[x] = even + odd;
        out[7 - x] = even - odd;
    }
}

std::int16_t scaled(int sum, std::int64_t scale) {
    const std::int64_t half = std::int64_t{1} << (scale_bits - 1);
    const std::int64_t magnitude = (std::int64_t{sum < 0 ? -sum : sum} * scale + half) >> scale_bits;
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

}  // namespace

void forward_transform_8x8(const Block samples, Block coefficients) {
    static const ForwardScale scale = make_forward_scale();
    int input[64];
    for (int i = 0; i < 64; ++i) {
        input[i] = samples[i];
    }
    int columns[64];  // [u][x]: each sample column transformed
    for (int x = 0; x < 8; ++x) {
        int out[8];
        forward_1d(input + x, 8, out);
        for (int u = 0; u < 8; ++u) {
            columns[8 * u + x] = out[u];
        }
    }
    for (int u = 0; u < 8; ++u) {
        int out[8];
        forward_1d(columns + 8 * u, 1, out);
        for (int v = 0; v < 8; ++v) {
            coefficients[8 * u + v] = scaled(out[v], scale.value[u][v]);
        }
    }
}

void inverse_transform_8x8(const Block coefficients, Block samples) {
    int input[64];
    for (int i = 0; i < 64; ++i) {
        input[i] = coefficients[i];
    }
    int rows[64];  // [r][x], the first (horizontal) stage
    for (int r = 0; r < 8; ++r) {
        int out[8];
        inverse_1d(input + 8 * r, 1, out);
        for (int x = 0; x < 8; ++x) {
            // The decoder keeps this stage in 16 bits.
            rows[8 * r + x] = static_cast<std::int16_t>((out[x] + 4) >> 3);
        }
    }
    for (int x = 0; x < 8; ++x) {
        int out[8];
        inverse_1d(rows + x, 8, out);
        for (int y = 0; y < 8; ++y) {
            const int rounding = 64 + (y >= 4 ? 1 : 0);
            samples[8 * y + x] = static_cast<std::int16_t>((out[y] + rounding) >> 7);
        }
    }
}

}  // namespace vc1
