#include "adaptive_quantization.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace vc1 {

std::int32_t log2_q8(std::uint64_t x) {
    if (x == 0) {
        return 0;
    }
    const int whole = static_cast<int>(std::bit_width(x)) - 1;
    // The mantissa in [2^15, 2^16).
    std::uint64_t m = whole >= 15 ? x >> (whole - 15) : x << (15 - whole);
    std::int32_t fraction = 0;
    for (int bit = 0; bit < 8; ++bit) {
        m = (m * m) >> 15;
        fraction <<= 1;
        if (m >= (std::uint64_t{1} << 16)) {
            m >>= 1;
            fraction |= 1;
        }
    }
    return whole * 256 + fraction;
}

namespace {

// Flat macroblocks all count as this busy: finer steps gain nothing below sensor noise.
constexpr std::uint64_t least_energy = 256 * 4;
// At most a factor of two finer or coarser than the picture's quantiser.
constexpr std::int32_t largest_offset_q8 = 256;

}  // namespace

void macroblock_log_energy(const AlignedPlane& luma, const BlockGrid& grid, std::vector<std::int32_t>& log_energy) {
    log_energy.resize(static_cast<std::size_t>(grid.mb_width) * static_cast<std::size_t>(grid.mb_height));
    for (int mby = 0; mby < grid.mb_height; ++mby) {
        for (int mbx = 0; mbx < grid.mb_width; ++mbx) {
            std::uint64_t sum = 0;
            std::uint64_t squares = 0;
            for (int y = 0; y < 16; ++y) {
                const std::uint8_t* row =
                    luma.samples.data() + static_cast<std::ptrdiff_t>(16 * mby + y) * luma.width + 16 * mbx;
                for (int x = 0; x < 16; ++x) {
                    sum += row[x];
                    squares += std::uint64_t{row[x]} * row[x];
                }
            }
            // 256 times the variance is the energy.
            const std::uint64_t energy = squares - sum * sum / 256;
            log_energy[static_cast<std::size_t>(mby * grid.mb_width + mbx)] = log2_q8(std::max(energy, least_energy));
        }
    }
}

std::vector<std::int32_t> adaptive_offsets(const std::vector<std::int32_t>& log_energy, int strength_percent) {
    std::vector<std::int32_t> offsets(log_energy.size());
    if (log_energy.empty()) {
        return offsets;
    }
    std::int64_t total = 0;
    for (const std::int32_t e : log_energy) {
        total += e;
    }
    const std::int64_t mean = total / static_cast<std::int64_t>(log_energy.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::int64_t offset = (log_energy[i] - mean) * strength_percent / 600;
        offsets[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, -largest_offset_q8, largest_offset_q8));
    }
    return offsets;
}

std::vector<std::uint8_t> offset_quantizers(const std::vector<std::int32_t>& offsets_q8, int quant_q2) {
    std::vector<std::uint8_t> q(offsets_q8.size());
    // log2 of each whole quantiser in half steps, to pick the nearest to the wanted step.
    std::int32_t log_quant[32] = {};
    for (int m = 1; m <= 31; ++m) {
        log_quant[m] = log2_q8(static_cast<std::uint64_t>(2 * m));
    }
    const std::int32_t base = log2_q8(static_cast<std::uint64_t>(quant_q2));
    // Below twice the picture's step, so that the finest picture quantiser codes every
    // macroblock at 1: the rate control can still reach the bitrates it reaches without.
    const int coarsest = std::clamp(quant_q2 - 1, 1, 31);
    for (std::size_t i = 0; i < q.size(); ++i) {
        const std::int32_t wanted = base + std::clamp(offsets_q8[i], -largest_offset_q8, largest_offset_q8);
        int best = 1;
        for (int m = 2; m <= coarsest; ++m) {
            if (std::abs(log_quant[m] - wanted) < std::abs(log_quant[best] - wanted)) {
                best = m;
            }
        }
        q[i] = static_cast<std::uint8_t>(best);
    }
    return q;
}

std::vector<std::uint8_t> adaptive_quantizers(const std::vector<std::int32_t>& log_energy, int quant_q2,
                                              int strength_percent) {
    return offset_quantizers(adaptive_offsets(log_energy, strength_percent), quant_q2);
}

}  // namespace vc1
