#include "transform.h"

#include <cmath>

#include "code_tables.h"

namespace vc1 {
namespace {

using tables::transform_t8;

// Squared norms of the rows of the 8-point basis.
int basis_norm(int k) {
    int sum = 0;
    for (int x = 0; x < 8; ++x) {
        sum += transform_t8[k][x] * transform_t8[k][x];
    }
    return sum;
}

struct ForwardScale {
    double value[8][8];
};

ForwardScale make_forward_scale() {
    ForwardScale scale{};
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            scale.value[u][v] = 1024.0 / (static_cast<double>(basis_norm(u)) * basis_norm(v));
        }
    }
    return scale;
}

}  // namespace

void forward_transform_8x8(const Block samples, Block coefficients) {
    static const ForwardScale scale = make_forward_scale();
    int columns[8][8];  // [u][x] = sum over y of T[u][y] * P[y][x]
    for (int u = 0; u < 8; ++u) {
        for (int x = 0; x < 8; ++x) {
            int sum = 0;
            for (int y = 0; y < 8; ++y) {
                sum += transform_t8[u][y] * samples[8 * y + x];
            }
            columns[u][x] = sum;
        }
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            int sum = 0;
            for (int x = 0; x < 8; ++x) {
                sum += columns[u][x] * transform_t8[v][x];
            }
            coefficients[8 * u + v] = static_cast<std::int16_t>(std::lround(sum * scale.value[u][v]));
        }
    }
}

void inverse_transform_8x8(const Block coefficients, Block samples) {
    int rows[8][8];  // [r][x], the first (horizontal) stage
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < 8; ++x) {
            int sum = 4;
            for (int c = 0; c < 8; ++c) {
                sum += transform_t8[c][x] * coefficients[8 * r + c];
            }
            // The decoder keeps this stage in 16 bits.
            rows[r][x] = static_cast<std::int16_t>(sum >> 3);
        }
    }
    for (int y = 0; y < 8; ++y) {
        const int rounding = 64 + (y >= 4 ? 1 : 0);
        for (int x = 0; x < 8; ++x) {
            int sum = rounding;
            for (int r = 0; r < 8; ++r) {
                sum += transform_t8[r][y] * rows[r][x];
            }
            samples[8 * y + x] = static_cast<std::int16_t>(sum >> 7);
        }
    }
}

}  // namespace vc1
