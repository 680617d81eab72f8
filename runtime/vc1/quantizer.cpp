#include "quantizer.h"

#include <algorithm>
#include <cstdlib>

#include "code_tables.h"

namespace vc1 {
namespace {

int quantize_ac(const PictureQuantizer& q, int coefficient, int dead_zone_twelfths) {
    int magnitude = std::abs(coefficient);
    if (q.non_uniform) {
        // The decoder puts level L at L * step + PQUANT.
        magnitude = std::max(0, magnitude - q.pquant);
    }
    // Most residual coefficients fall in the dead zone: no division for them.
    if (12 * magnitude < (6 + dead_zone_twelfths) * q.ac_step) {
        return 0;
    }
    int level = (12 * magnitude + (6 - dead_zone_twelfths) * q.ac_step) / (12 * q.ac_step);
    level = std::min(level, max_ac_level(q));
    return coefficient < 0 ? -level : level;
}

// The smallest coefficient magnitude quantize_ac gives a non-zero level.
int first_nonzero_magnitude(const PictureQuantizer& q, int dead_zone_twelfths) {
    const int below = ((6 + dead_zone_twelfths) * q.ac_step + 11) / 12;
    return below + (q.non_uniform ? q.pquant : 0);
}

}  // namespace

PictureQuantizer make_picture_quantizer(int pqindex, bool half_qp, bool non_uniform) {
    PictureQuantizer q;
    q.pqindex = pqindex;
    q.pquant = pqindex;
    q.half_qp = half_qp && pqindex <= 8;
    q.non_uniform = non_uniform;
    q.dc_step = tables::dc_step[pqindex];
    q.ac_step = 2 * q.pquant + (q.half_qp ? 1 : 0);
    return q;
}

int max_ac_level(const PictureQuantizer& q) {
    // Mode-3 levels carry up to 11 bits below PQUANT 8 and 8 bits from there on; half of
    // that leaves room for the difference to an AC predictor. Real pictures stay far below.
    return q.pquant <= 7 ? 1023 : 127;
}

void quantize_block(const PictureQuantizer& q, const Block coefficients, Block levels) {
    levels[0] = quantize_dc(q, coefficients[0]);
    for (int k = 1; k < 64; ++k) {
        levels[k] = static_cast<std::int16_t>(quantize_ac(q, coefficients[k], intra_dead_zone_twelfths));
    }
}

int quantize_inter_block(const PictureQuantizer& q, const Block coefficients, Block levels, int width, int height) {
    std::fill_n(levels, 64, std::int16_t{0});
    const int threshold = first_nonzero_magnitude(q, inter_dead_zone_twelfths);
    // quantize_ac's division as a multiplication: numerators stay below 2^20, where a 40-bit
    // reciprocal rounded up divides exactly.
    const int offset = (6 - inter_dead_zone_twelfths) * q.ac_step;
    const std::uint64_t divisor = 12 * static_cast<std::uint64_t>(q.ac_step);
    const std::uint64_t reciprocal = ((std::uint64_t{1} << 40) + divisor - 1) / divisor;
    const int largest_level = max_ac_level(q);
    const int reconstruction_offset = q.non_uniform ? q.pquant : 0;
    int nonzero = 0;
    for (int y = 0; y < height; ++y) {
        // Rows wholly in the dead zone, the common case, need no per-coefficient work.
        int largest = 0;
        for (int x = 0; x < width; ++x) {
            largest = std::max(largest, std::abs(int{coefficients[8 * y + x]}));
        }
        if (largest < threshold) {
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const int k = 8 * y + x;
            const int coefficient = coefficients[k];
            const int magnitude = std::abs(coefficient);
            if (magnitude < threshold) {
                continue;
            }
            const auto numerator = static_cast<std::uint64_t>(12 * (magnitude - reconstruction_offset) + offset);
            const int level = std::min(static_cast<int>((numerator * reciprocal) >> 40), largest_level);
            levels[k] = static_cast<std::int16_t>(coefficient < 0 ? -level : level);
            ++nonzero;
        }
    }
    return nonzero;
}

namespace {

void dequantize_from(const PictureQuantizer& q, int first, const Block levels, Block coefficients) {
    for (int k = first; k < 64; ++k) {
        const int level = levels[k];
        int value = level * q.ac_step;
        if (q.non_uniform && level != 0) {
            value += level > 0 ? q.pquant : -q.pquant;
        }
        coefficients[k] = static_cast<std::int16_t>(value);
    }
}

}  // namespace

void dequantize_block(const PictureQuantizer& q, const Block levels, Block coefficients) {
    coefficients[0] = static_cast<std::int16_t>(levels[0] * q.dc_step);
    dequantize_from(q, 1, levels, coefficients);
}

void dequantize_inter_block(const PictureQuantizer& q, const Block levels, Block coefficients, int width, int height) {
    if (width == 8 && height == 8) {
        dequantize_from(q, 0, levels, coefficients);
        return;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int k = 8 * y + x;
            const int level = levels[k];
            int value = level * q.ac_step;
            if (q.non_uniform && level != 0) {
                value += level > 0 ? q.pquant : -q.pquant;
            }
            coefficients[k] = static_cast<std::int16_t>(value);
        }
    }
}

}  // namespace vc1
