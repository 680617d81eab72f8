#include "temporal_propagation.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "adaptive_quantization.h"

namespace vc1 {

namespace {

constexpr int block = 8;
// The search reaches this far from its candidates (half-resolution samples), and no further
// than the full-resolution vector range's smallest window.
constexpr int search_range = 32;
constexpr int refine_steps = 8;
constexpr std::pair<int, int> one_sample_steps[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
// What any macroblock costs to code besides its residual, in the SAD's units: a flat block is
// still worth something, so the ratio of reuse to cost stays bounded.
constexpr std::int32_t block_overhead = 64;
// A picture whose prediction costs more than this share of its intra cost (in percent) is cut
// from the one before.
constexpr std::int64_t cut_inter_percent = 80;
// No macroblock takes less than a quarter of the step.
constexpr std::int32_t finest_offset_q8 = -512;

// The block's absolute deviation from its mean, by SADs: against zeros for the sum, then
// against the mean.
std::int32_t intra_cost(const HalfLuma& p, int x0, int y0, const PixelKernels& pixel) {
    alignas(16) std::uint8_t flat[block * block] = {};
    const std::uint8_t* samples = p.samples.data() + static_cast<std::ptrdiff_t>(y0) * p.width + x0;
    const int mean = (pixel.sad8x8(samples, p.width, flat, block) + 32) / 64;
    std::fill(std::begin(flat), std::end(flat), static_cast<std::uint8_t>(mean));
    return pixel.sad8x8(samples, p.width, flat, block) + block_overhead;
}

struct Search {
    const HalfLuma& current;
    const HalfLuma& previous;
    const PixelKernels& pixel;
    int x0;
    int y0;

    // The vector kept within the picture, so the prediction never reads outside it.
    void clamp(int& vx, int& vy) const {
        vx = std::clamp(vx, std::max(-x0, -search_range), std::min(previous.width - block - x0, search_range));
        vy = std::clamp(vy, std::max(-y0, -search_range), std::min(previous.height - block - y0, search_range));
    }
    std::int32_t cost(int vx, int vy) const {
        const std::uint8_t* source = current.samples.data() + static_cast<std::ptrdiff_t>(y0) * current.width + x0;
        const std::uint8_t* reference =
            previous.samples.data() + static_cast<std::ptrdiff_t>(y0 + vy) * previous.width + x0 + vx;
        // Longer vectors cost a little, so that ties go to the still prediction.
        return pixel.sad8x8(source, current.width, reference, previous.width) + 2 * (std::abs(vx) + std::abs(vy)) +
               block_overhead / 2;
    }
};

}  // namespace

HalfLuma half_luma(const PlaneView& luma, int width, int height) {
    HalfLuma h;
    h.width = block * ((width + 15) / 16);
    h.height = block * ((height + 15) / 16);
    h.samples.resize(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height));
    // Where both samples of a pair lie inside the picture; beyond, the edge repeats.
    const int inside = std::min(h.width, width / 2);
    for (int y = 0; y < h.height; ++y) {
        const std::uint8_t* top = luma.data + std::min(2 * y, height - 1) * luma.stride;
        const std::uint8_t* bottom = luma.data + std::min(2 * y + 1, height - 1) * luma.stride;
        std::uint8_t* out = h.samples.data() + static_cast<std::ptrdiff_t>(y) * h.width;
        for (int x = 0; x < inside; ++x)
            out[x] =
                static_cast<std::uint8_t>((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
        for (int x = inside; x < h.width; ++x) {
            const int left = std::min(2 * x, width - 1);
            const int right = std::min(2 * x + 1, width - 1);
            out[x] = static_cast<std::uint8_t>((top[left] + top[right] + bottom[left] + bottom[right] + 2) >> 2);
        }
    }
    return h;
}

LookaheadCosts lookahead_costs(const HalfLuma& current, const HalfLuma* previous, const PixelKernels& pixel) {
    LookaheadCosts c;
    c.mb_width = current.width / block;
    c.mb_height = current.height / block;
    const auto count = static_cast<std::size_t>(c.mb_width) * static_cast<std::size_t>(c.mb_height);
    c.intra.resize(count);
    c.inter.resize(count);
    c.vectors.assign(2 * count, 0);
    c.reuse_q16.assign(count, 0);
    const bool predicted =
        previous != nullptr && previous->width == current.width && previous->height == current.height;
    std::int64_t intra_sum = 0;
    std::int64_t inter_sum = 0;
    for (int mby = 0; mby < c.mb_height; ++mby) {
        for (int mbx = 0; mbx < c.mb_width; ++mbx) {
            const auto i = static_cast<std::size_t>(mby * c.mb_width + mbx);
            c.intra[i] = intra_cost(current, block * mbx, block * mby, pixel);
            c.inter[i] = c.intra[i];
            intra_sum += c.intra[i];
            if (!predicted) continue;
            const Search search{current, *previous, pixel, block * mbx, block * mby};
            // Still, and the vectors of the neighbours already searched.
            int best_x = 0;
            int best_y = 0;
            std::int32_t best = search.cost(0, 0);
            const auto try_candidate = [&](int vx, int vy) {
                search.clamp(vx, vy);
                if (vx == best_x && vy == best_y) return false;
                const std::int32_t cost = search.cost(vx, vy);
                if (cost >= best) return false;
                best = cost;
                best_x = vx;
                best_y = vy;
                return true;
            };
            const auto neighbour = [&](int nx, int ny) {
                if (nx < 0 || ny < 0 || nx >= c.mb_width) return;
                const auto n = static_cast<std::size_t>(ny * c.mb_width + nx);
                try_candidate(c.vectors[2 * n], c.vectors[2 * n + 1]);
            };
            neighbour(mbx - 1, mby);
            neighbour(mbx, mby - 1);
            neighbour(mbx + 1, mby - 1);
            for (int step = 0; step < refine_steps; ++step) {
                const int x = best_x;
                const int y = best_y;
                // All four tried, each against the best so far.
                bool moved = false;
                for (const auto& [dx, dy] : one_sample_steps)
                    moved = try_candidate(x + dx, y + dy) || moved;
                if (!moved) break;
            }
            c.inter[i] = std::min(best, c.intra[i]);
            c.reuse_q16[i] = static_cast<std::uint32_t>((std::int64_t{c.intra[i] - c.inter[i]} << 16) / c.intra[i]);
            c.vectors[2 * i] = static_cast<std::int16_t>(best_x);
            c.vectors[2 * i + 1] = static_cast<std::int16_t>(best_y);
            inter_sum += c.inter[i];
        }
    }
    c.cut_before = !predicted || 100 * inter_sum > cut_inter_percent * intra_sum;
    return c;
}

std::vector<std::int32_t> propagation_offsets(std::span<const LookaheadCosts* const> chain, int cut_at, int strength) {
    if (chain.empty()) return {};
    const LookaheadCosts& first = *chain.front();
    const int mb_width = first.mb_width;
    const int mb_height = first.mb_height;
    const auto count = static_cast<std::size_t>(mb_width) * static_cast<std::size_t>(mb_height);
    // What each macroblock of the picture in hand passes on to the pictures after it.
    std::vector<std::uint64_t> inherited(count, 0);
    std::vector<std::uint64_t> passed(count, 0);
    for (std::size_t k = chain.size() - 1; k >= 1; --k) {
        const LookaheadCosts& here = *chain[k];
        std::fill(passed.begin(), passed.end(), 0);
        const bool linked = static_cast<int>(k) != cut_at && !here.cut_before && here.mb_width == mb_width &&
                            here.mb_height == mb_height;
        if (linked) {
            for (int mby = 0; mby < mb_height; ++mby) {
                for (int mbx = 0; mbx < mb_width; ++mbx) {
                    const auto i = static_cast<std::size_t>(mby * mb_width + mbx);
                    if (here.reuse_q16[i] == 0) continue;
                    const std::uint64_t amount =
                        (static_cast<std::uint64_t>(here.intra[i]) + inherited[i]) * here.reuse_q16[i] >> 16;
                    const int px = block * mbx + here.vectors[2 * i];
                    const int py = block * mby + here.vectors[2 * i + 1];
                    const int bx = px / block;  // the vectors keep px, py within the picture
                    const int by = py / block;
                    const int fx = px % block;
                    const int fy = py % block;
                    const auto at = static_cast<std::size_t>(by * mb_width + bx);
                    if (fx == 0 && fy == 0) {
                        passed[at] += amount;
                        continue;
                    }
                    // The block overlaps four macroblocks (those past the picture's edge by nothing).
                    const auto share = [&](int weight) { return amount * static_cast<std::uint64_t>(weight) >> 6; };
                    passed[at] += share((block - fx) * (block - fy));
                    if (fx > 0) passed[at + 1] += share(fx * (block - fy));
                    if (fy > 0) passed[at + static_cast<std::size_t>(mb_width)] += share((block - fx) * fy);
                    if (fx > 0 && fy > 0) passed[at + static_cast<std::size_t>(mb_width) + 1] += share(fx * fy);
                }
            }
        }
        std::swap(inherited, passed);
    }
    std::vector<std::int32_t> offsets(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto intra = static_cast<std::uint64_t>(first.intra[i]);
        const std::int64_t gain = std::int64_t{log2_q8(intra + inherited[i])} - log2_q8(intra);
        offsets[i] = std::max(finest_offset_q8, static_cast<std::int32_t>(-gain * strength / 600));
    }
    return offsets;
}

}  // namespace vc1
