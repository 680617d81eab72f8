/*
 * Turns sample blocks into coefficients and back with a separable integer transform, run as two
 * passes of one-dimensional kernels. The forward paths keep both passes exact in int and round
 * once, when they divide by the norms of the two basis rows; the inverse paths round after each
 * pass, by 3 and then 7 bits. Compile-time checks tie the fast kernels to the tabled basis. The
 * 8x8 pair has its own code, while the sub-block entry points instantiate shared templates.
 * Nothing is kept between calls but a constant scale table.
 */
#include "transform.h"

#include <cmath>

#include "code_tables.h"

namespace vc1 {
namespace {

using tables::transform_t8;

// out[k * step] = sum over x of T[k][x] * in[x * step], folding sample x with 7 - x.
constexpr void forward_1d(const int* in, int* out, int step) {
    // Even basis rows are symmetric about the middle and odd rows antisymmetric, so even outputs
    // need just the sums of mirrored samples and odd outputs just the differences. Nothing is
    // rounded here: an output can be 96 times the largest input (eight samples times 12), and two
    // passes on int16 samples still fit in int.
    const int s0 = in[0] + in[7 * step], d0 = in[0] - in[7 * step];
    const int s1 = in[step] + in[6 * step], d1 = in[step] - in[6 * step];
    const int s2 = in[2 * step] + in[5 * step], d2 = in[2 * step] - in[5 * step];
    const int s3 = in[3 * step] + in[4 * step], d3 = in[3 * step] - in[4 * step];
    out[0] = 12 * (s0 + s1 + s2 + s3);
    out[4 * step] = 12 * (s0 - s1 - s2 + s3);
    out[2 * step] = 16 * (s0 - s3) + 6 * (s1 - s2);
    out[6 * step] = 6 * (s0 - s3) - 16 * (s1 - s2);
    out[step] = 16 * d0 + 15 * d1 + 9 * d2 + 4 * d3;
    out[3 * step] = 15 * d0 - 4 * d1 - 16 * d2 - 9 * d3;
    out[5 * step] = 9 * d0 - 16 * d1 + 4 * d2 + 15 * d3;
    out[7 * step] = 4 * d0 - 9 * d1 + 15 * d2 - 16 * d3;
}

// out[x * step] = sum over k of T[k][x] * in[k * step]: an even and an odd half.
constexpr void inverse_1d(const int* in, int* out, int step) {
    // Outputs x and 7 - x differ in the sign of the odd half alone, so four even and four odd sums
    // serve all eight. A lone in[0] = 1 makes e0 and e1 both 12, and every output 12.
    const int e0 = 12 * (in[0] + in[4 * step]);
    const int e1 = 12 * (in[0] - in[4 * step]);
    const int e2 = 16 * in[2 * step] + 6 * in[6 * step];
    const int e3 = 6 * in[2 * step] - 16 * in[6 * step];
    const int even0 = e0 + e2, even1 = e1 + e3, even2 = e1 - e3, even3 = e0 - e2;
    const int c1 = in[step], c3 = in[3 * step], c5 = in[5 * step], c7 = in[7 * step];
    const int odd0 = 16 * c1 + 15 * c3 + 9 * c5 + 4 * c7;
    const int odd1 = 15 * c1 - 4 * c3 - 16 * c5 - 9 * c7;
    const int odd2 = 9 * c1 - 16 * c3 + 4 * c5 + 15 * c7;
    const int odd3 = 4 * c1 - 9 * c3 + 15 * c5 - 16 * c7;
    out[0] = even0 + odd0;
    out[step] = even1 + odd1;
    out[2 * step] = even2 + odd2;
    out[3 * step] = even3 + odd3;
    out[4 * step] = even3 - odd3;
    out[5 * step] = even2 - odd2;
    out[6 * step] = even1 - odd1;
    out[7 * step] = even0 - odd0;
}

// The factored forms above must be the tabled basis exactly.
constexpr bool factored_forms_match_table() {
    // The kernels are linear, so agreement on the eight unit vectors proves agreement on any
    // input. A unit at i picks out column i of the table going forward and row i going back, hence
    // the swapped indices below.
    for (int i = 0; i < 8; ++i) {
        int unit[8] = {};
        unit[i] = 1;
        int forward[8] = {};
        int inverse[8] = {};
        forward_1d(unit, forward, 1);
        inverse_1d(unit, inverse, 1);
        for (int j = 0; j < 8; ++j) {
            if (forward[j] != transform_t8[j][i] || inverse[j] != transform_t8[i][j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(factored_forms_match_table());

// Squared length of basis row k: 8 * 144 = 1152 for rows 0 and 4, 4 * (256 + 36) = 1168 for rows 2
// and 6, and 2 * (256 + 225 + 81 + 16) = 1156 for the odd rows. As the lengths differ, each
// coefficient needs its own scale.
constexpr int basis_norm(int k) {
    int sum = 0;
    for (int x = 0; x < 8; ++x) {
        sum += transform_t8[k][x] * transform_t8[k][x];
    }
    return sum;
}

// Rounding a scale to 32 fraction bits shifts it by at most 2^-33, so even a sum of 2^23 moves by
// no more than 2^-10 of a coefficient step.
constexpr int scale_bits = 32;

// 1024 / (n_u * n_v) in fixed point with scale_bits fraction bits.
struct ForwardScale {
    std::int64_t value[64];
};

ForwardScale make_forward_scale() {
    ForwardScale scale{};
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            // The 1024 is 2^10, the total shift of the inverse's two stages. The basis rows are
            // orthogonal, so dividing by both norms and multiplying by 1024 undoes the inverse.
            const double exact = std::ldexp(1024.0, scale_bits) / (static_cast<double>(basis_norm(u)) * basis_norm(v));
            scale.value[8 * u + v] = std::llround(exact);
        }
    }
    return scale;
}

// Rounds the magnitude and then restores the sign, so opposite sums give opposite coefficients. A
// flat 8x8 block of 100 arrives with a DC sum of 96 * 96 * 100 = 921600; times 1024 / 1152^2 that
// is 711.1, giving 711. The product needs 64 bits.
std::int16_t scaled(int sum, std::int64_t scale) {
    const std::int64_t half = std::int64_t{1} << (scale_bits - 1);
    const std::int64_t magnitude = (std::int64_t{sum < 0 ? -sum : sum} * scale + half) >> scale_bits;
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

template <int size>
constexpr int basis(int k, int x) {
    if constexpr (size == 8) {
        return transform_t8[k][x];
    } else {
        return tables::transform_t4[k][x];
    }
}

// The 4-point rows have norms 4 * 289 = 1156 and 2 * (484 + 100) = 1168, close to the 8-point
// ones, which lets every size share the same ten bits of inverse shift.
template <int size>
constexpr int norm(int k) {
    int sum = 0;
    for (int x = 0; x < size; ++x) {
        sum += basis<size>(k, x) * basis<size>(k, x);
    }
    return sum;
}

// The 4-point basis in butterflies, as forward_1d does the 8-point one.
constexpr void forward_4(const int* in, int* out, int step) {
    const int s0 = in[0] + in[3 * step], d0 = in[0] - in[3 * step];
    const int s1 = in[step] + in[2 * step], d1 = in[step] - in[2 * step];
    out[0] = 17 * (s0 + s1);
    out[2 * step] = 17 * (s0 - s1);
    out[step] = 22 * d0 + 10 * d1;
    out[3 * step] = 10 * d0 - 22 * d1;
}

constexpr bool four_point_butterflies_match_table() {
    for (int i = 0; i < 4; ++i) {
        int unit[4] = {};
        unit[i] = 1;
        int forward[4] = {};
        forward_4(unit, forward, 1);
        for (int j = 0; j < 4; ++j) {
            if (forward[j] != tables::transform_t4[j][i]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(four_point_butterflies_match_table());

template <int size>
constexpr void forward_points(const int* in, int* out, int step) {
    if constexpr (size == 8) {
        forward_1d(in, out, step);
    } else {
        forward_4(in, out, step);
    }
}

// lround(1024 * sum / n): half away from zero, in integers; n a constant, so no division.
template <int n>
std::int16_t round_scaled(int sum) {
    // Doubling numerator and denominator adds the half without a fraction. A flat 4x8 block of 100
    // has a DC sum of 68 * 96 * 100 = 652800; with n = 1152 * 1156 that is 501.96, giving 502.
    const std::int64_t magnitude = (2048 * std::int64_t{sum < 0 ? -sum : sum} + n) / (2 * n);
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

// The products of the 8- and 4-point basis norms (1152, 1156, 1168) that sub-blocks meet.
std::int16_t scale_sub_block_coefficient(int sum, int norm_product) {
    // A sub-block has at least one 4-point side, so 1152 * 1152 does not arise. The default
    // applies the same formula with a runtime division: a norm product not listed would cost
    // speed, not accuracy.
    switch (norm_product) {
    case 1152 * 1156:
        return round_scaled<1152 * 1156>(sum);
    case 1152 * 1168:
        return round_scaled<1152 * 1168>(sum);
    case 1156 * 1156:
        return round_scaled<1156 * 1156>(sum);
    case 1156 * 1168:
        return round_scaled<1156 * 1168>(sum);
    case 1168 * 1168:
        return round_scaled<1168 * 1168>(sum);
    default: {
        const std::int64_t magnitude = (2048 * std::int64_t{sum < 0 ? -sum : sum} + norm_product) / (2 * norm_product);
        return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
    }
    }
}

template <int width, int height>
void forward_sub_block(const std::int16_t* samples, std::int16_t* coefficients) {
    // The row stride stays 8 for every size. Entries beyond the sub-block's width or height are
    // left unset and must not be read.
    int rows[8 * 8];  // [y][v]: horizontal pass
    for (int y = 0; y < height; ++y) {
        int in[8];
        for (int x = 0; x < width; ++x) {
            in[x] = samples[8 * y + x];
        }
        forward_points<width>(in, rows + 8 * y, 1);
    }
    int columns[8 * 8];  // [u][v]
    for (int v = 0; v < width; ++v) {
        forward_points<height>(rows + v, columns + v, 8);
    }
    for (int u = 0; u < height; ++u) {
        for (int v = 0; v < width; ++v) {
            // Row u is a vertical frequency, so its norm comes from the height; exchanging the two
            // would misscale 8x4 and 4x8. Positions outside the sub-block are not written.
            coefficients[8 * u + v] = scale_sub_block_coefficient(columns[8 * u + v], norm<height>(u) * norm<width>(v));
        }
    }
}

// out[x * step] = sum over k of T4[k][x] * in[k * step].
constexpr void inverse_4(const int* in, int* out, int step) {
    const int even0 = 17 * (in[0] + in[2 * step]);
    const int even1 = 17 * (in[0] - in[2 * step]);
    const int odd0 = 22 * in[step] + 10 * in[3 * step];
    const int odd1 = 10 * in[step] - 22 * in[3 * step];
    out[0] = even0 + odd0;
    out[step] = even1 + odd1;
    out[2 * step] = even1 - odd1;
    out[3 * step] = even0 - odd0;
}

constexpr bool four_point_inverse_matches_table() {
    for (int i = 0; i < 4; ++i) {
        int unit[4] = {};
        unit[i] = 1;
        int inverse[4] = {};
        inverse_4(unit, inverse, 1);
        for (int j = 0; j < 4; ++j) {
            if (inverse[j] != tables::transform_t4[i][j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(four_point_inverse_matches_table());

template <int size>
constexpr void inverse_points(const int* in, int* out, int step) {
    if constexpr (size == 8) {
        inverse_1d(in, out, step);
    } else {
        inverse_4(in, out, step);
    }
}

template <int width, int height>
void inverse_sub_block(const std::int16_t* coefficients, std::int16_t* samples) {
    // Rows have to come before columns: each stage rounds, so the opposite order could give
    // samples that differ from the decoder's.
    int rows[64];  // [r][x], 8 apart
    for (int r = 0; r < height; ++r) {
        int in[8];
        for (int k = 0; k < width; ++k) {
            in[k] = coefficients[8 * r + k];
        }
        int out[8];
        inverse_points<width>(in, out, 1);
        for (int x = 0; x < width; ++x) {
            // The decoder keeps this stage in 16 bits.
            rows[8 * r + x] = static_cast<std::int16_t>((out[x] + 4) >> 3);
        }
    }
    int columns[64];  // [y][x]
    for (int x = 0; x < width; ++x) {
        inverse_points<height>(rows + x, columns + x, 8);
    }
    for (int y = 0; y < height; ++y) {
        // Only 8-point columns get the extra 1, in their lower half: a column sum of 63 gives 0 in
        // row 3 but (63 + 65) >> 7 = 1 in row 4.
        const int rounding = 64 + (height == 8 && y >= 4 ? 1 : 0);
        for (int x = 0; x < width; ++x) {
            samples[8 * y + x] = static_cast<std::int16_t>((columns[8 * y + x] + rounding) >> 7);
        }
    }
}

}  // namespace

void forward_transform_8x4(const std::int16_t* samples, std::int16_t* coefficients) {
    forward_sub_block<8, 4>(samples, coefficients);
}

void forward_transform_4x8(const std::int16_t* samples, std::int16_t* coefficients) {
    forward_sub_block<4, 8>(samples, coefficients);
}

void forward_transform_4x4(const std::int16_t* samples, std::int16_t* coefficients) {
    forward_sub_block<4, 4>(samples, coefficients);
}

void inverse_transform_8x4(const std::int16_t* coefficients, std::int16_t* samples) {
    inverse_sub_block<8, 4>(coefficients, samples);
}

void inverse_transform_4x8(const std::int16_t* coefficients, std::int16_t* samples) {
    inverse_sub_block<4, 8>(coefficients, samples);
}

void inverse_transform_4x4(const std::int16_t* coefficients, std::int16_t* samples) {
    inverse_sub_block<4, 4>(coefficients, samples);
}

void forward_transform_8x8(const Block samples, Block coefficients) {
    // Built on the first call and only read afterwards; C++ makes this initialisation thread-safe.
    static const ForwardScale scale = make_forward_scale();
    int work[64];
    for (int i = 0; i < 64; ++i) {
        work[i] = samples[i];
    }
    int vertical[64];  // [u][x]
    // Vertical first here, unlike the sub-blocks; with no rounding between the passes the order
    // does not affect the result.
    for (int x = 0; x < 8; ++x) {
        forward_1d(work + x, vertical + x, 8);
    }
    for (int u = 0; u < 8; ++u) {
        forward_1d(vertical + 8 * u, work + 8 * u, 1);
    }
    for (int i = 0; i < 64; ++i) {
        coefficients[i] = scaled(work[i], scale.value[i]);
    }
}

void inverse_transform_8x8(const Block coefficients, Block samples) {
    bool dc_only = true;
    for (int i = 1; i < 64 && dc_only; ++i) {
        dc_only = coefficients[i] == 0;
    }
    // Both stages reduce to a product by 12. The second is a multiple of 4, so adding 1 can never
    // carry it over a multiple of 128. A DC of 711 gives 1067, then 12868 >> 7 = 100.
    if (dc_only) {
        // What the two stages give for a lone DC; the +1 of the lower rows never changes it.
        const int value = (12 * ((12 * coefficients[0] + 4) >> 3) + 64) >> 7;
        for (int i = 0; i < 64; ++i) {
            samples[i] = static_cast<std::int16_t>(value);
        }
        return;
    }
    int work[64];
    for (int i = 0; i < 64; ++i) {
        work[i] = coefficients[i];
    }
    int rows[64];  // [r][x]
    for (int r = 0; r < 8; ++r) {
        inverse_1d(work + 8 * r, rows + 8 * r, 1);
    }
    for (int i = 0; i < 64; ++i) {
        // The decoder keeps this stage in 16 bits.
        rows[i] = static_cast<std::int16_t>((rows[i] + 4) >> 3);
    }
    // The second stage writes back into work, whose coefficients the row pass has already
    // consumed.
    for (int x = 0; x < 8; ++x) {
        inverse_1d(rows + x, work + x, 8);
    }
    for (int i = 0; i < 64; ++i) {
        // Indices from 32 on are rows 4 to 7.
        const int rounding = 64 + (i >= 32 ? 1 : 0);
        samples[i] = static_cast<std::int16_t>((work[i] + rounding) >> 7);
    }
}

}  // namespace vc1
