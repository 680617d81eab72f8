#include "trellis_quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "code_tables.h"

namespace vc1 {
namespace {

// The decoder's inverse transforms scale by 2^-10 in all sizes, so an error e in coefficient
// (row k, column l) puts e^2 * n(k) * n(l) / 2^20 of squared error into the samples, n being
// the squared norm of that basis function: the trellis measures in those 2^-20 units.
template <int size>
constexpr int basis_norm(int k) {
    int sum = 0;
    for (int x = 0; x < size; ++x) {
        const int t = size == 8 ? tables::transform_t8[k][x] : tables::transform_t4[k][x];
        sum += t * t;
    }
    return sum;
}

constexpr int basis_norm(int size, int k) { return size == 8 ? basis_norm<8>(k) : basis_norm<4>(k); }

// Per transform size (TransformType's order), the weight of each coefficient, 8 * row + column.
struct ErrorWeights {
    int weight[4][64];
};

constexpr ErrorWeights make_error_weights() {
    ErrorWeights w{};
    for (int t = 0; t < 4; ++t) {
        const int width = t < 2 ? 8 : 4;
        const int height = t % 2 == 0 ? 8 : 4;
        for (int k = 0; k < 64; ++k) {
            w.weight[t][k] = k / 8 < height && k % 8 < width ? basis_norm(height, k / 8) * basis_norm(width, k % 8) : 0;
        }
    }
    return w;
}

constexpr ErrorWeights error_weights = make_error_weights();

// A block's coefficients in scan order, with what an error in each costs.
struct ScanCoefficients {
    int count = 0;
    int magnitude[64];
    int weight[64];
};

// The positions up to the last one nearer a level than zero: the zeros after it are the same
// whatever the decision. False when there is none, and every level is zero.
bool gather(const PictureQuantizer& q, const std::int16_t* coefficients, const std::uint8_t* scan, int first, int end,
            TransformType size, ScanCoefficients& in) {
    const int* weights = error_weights.weight[static_cast<int>(size)];
    const int threshold = (q.ac_step + (q.non_uniform ? q.pquant : 0)) / 2;
    in.count = 0;
    for (int i = first; i < end; ++i) {
        const int k = scan[i];
        const int m = std::abs(int{coefficients[k]});
        in.magnitude[i - first] = m;
        in.weight[i - first] = weights[k];
        if (m > threshold) {
            in.count = i - first + 1;
        }
    }
    return in.count > 0;
}

constexpr std::int64_t unreachable = std::numeric_limits<std::int64_t>::max() / 4;
constexpr int predecessor_window = 8;

// The least-cost magnitudes of the positions (0 where no level is sent). A position may take
// the nearest level or the one below it, or none; the search runs over which position the
// previous level sits at, the run of every event fixed by it, and which level ends the block.
void choose_magnitudes(const PictureQuantizer& q, const TrellisCosts& costs, const ScanCoefficients& in, int* chosen) {
    const int step = q.ac_step;
    const int offset = q.non_uniform ? q.pquant : 0;
    const int largest_level = max_ac_level(q);
    const AcEventCosts events(*costs.set, costs.sizes);

    // zeros[i]: the error of sending nothing at positions 0..i-1.
    std::int64_t zeros[65];
    zeros[0] = 0;
    for (int i = 0; i < in.count; ++i) {
        const std::int64_t m = in.magnitude[i];
        zeros[i + 1] = zeros[i] + std::int64_t{in.weight[i]} * m * m;
    }

    // Positions whose nearest level is not zero, each with up to two candidate levels.
    struct Node {
        int position;
        int levels[2];
        std::int64_t error[2];
        int candidates;
        // Best cost up to and including this position when its level is not the last:
        // minus the zeros' prefix up to the next position, so that a later level adds its own.
        std::int64_t open_cost;
        int open_from;  // the node of the previous level, -1 for none
        int open_level;
    };
    Node nodes[64];
    int node_count = 0;
    for (int i = 0; i < in.count; ++i) {
        const int m = in.magnitude[i];
        if (2 * m <= step + offset) {
            continue;  // nearer zero than the first level
        }
        const int nearest = std::clamp((2 * (m - offset) + step) / (2 * step), 1, largest_level);
        Node& node = nodes[node_count++];
        node.position = i;
        node.candidates = 0;
        for (int level = nearest; level >= std::max(1, nearest - 1); --level) {
            const std::int64_t e = m - (std::int64_t{level} * step + offset);
            node.levels[node.candidates] = level;
            node.error[node.candidates] = in.weight[i] * e * e;
            ++node.candidates;
        }
    }

    std::int64_t best = zeros[in.count];  // every level zero
    int best_end = -1;
    int best_end_from = -1;
    int best_end_level = 0;
    for (int n = 0; n < node_count; ++n) {
        Node& node = nodes[n];
        const int position = node.position;
        node.open_cost = unreachable;
        // Zeroing more than a few levels in a row to keep a later one rarely pays: the search
        // looks that far back only, and to the block's start (-1).
        const int nearest_from = std::max(0, n - predecessor_window);
        for (int from = n - 1; from >= -1; from = from == nearest_from ? -1 : from - 1) {
            const std::int64_t before = from < 0 ? 0 : nodes[from].open_cost;
            const int previous = from < 0 ? -1 : nodes[from].position;
            const int run = position - previous - 1;
            // The zeros between the previous level and this one.
            const std::int64_t reach = before + zeros[position] - zeros[previous + 1];
            for (int c = 0; c < node.candidates; ++c) {
                const int level = node.levels[c];
                const std::int64_t here = reach + node.error[c];
                const std::int64_t open = here + costs.lambda * events.bits(false, run, level);
                if (open < node.open_cost) {
                    node.open_cost = open;
                    node.open_from = from;
                    node.open_level = level;
                }
                const std::int64_t closed =
                    here + costs.lambda * events.bits(true, run, level) + zeros[in.count] - zeros[position + 1];
                if (closed < best) {
                    best = closed;
                    best_end = n;
                    best_end_from = from;
                    best_end_level = level;
                }
            }
        }
    }

    std::fill_n(chosen, 64, 0);
    if (best_end < 0) {
        return;
    }
    chosen[nodes[best_end].position] = best_end_level;
    for (int n = best_end_from; n >= 0; n = nodes[n].open_from) {
        chosen[nodes[n].position] = nodes[n].open_level;
    }
}

}  // namespace

bool trellis_at(const PictureQuantizer& q) { return q.pquant >= 3; }

std::int64_t trellis_lambda(const RdLambda& lambda, int percent) {
    return std::llround(std::ldexp(lambda.ssd * percent / 100.0, 20));
}

int trellis_quantize_inter(const PictureQuantizer& q, const TrellisCosts& costs, const std::int16_t* coefficients,
                           std::int16_t* levels, TransformType size) {
    const SubBlockLayout& layout = sub_block_layout(size);
    std::fill_n(levels, 64, std::int16_t{0});
    ScanCoefficients in;
    if (!gather(q, coefficients, layout.scan, 0, layout.scan_length, size, in)) {
        return 0;
    }
    int chosen[64];
    choose_magnitudes(q, costs, in, chosen);
    int nonzero = 0;
    for (int i = 0; i < in.count; ++i) {
        if (chosen[i] != 0) {
            const int k = layout.scan[i];
            levels[k] = static_cast<std::int16_t>(coefficients[k] < 0 ? -chosen[i] : chosen[i]);
            ++nonzero;
        }
    }
    return nonzero;
}

void trellis_quantize_intra(const PictureQuantizer& q, const TrellisCosts& costs, const Block coefficients,
                            Block levels, const std::uint8_t* scan) {
    quantize_block(q, coefficients, levels);  // the DC, which the trellis leaves alone
    ScanCoefficients in;
    if (!gather(q, coefficients, scan, 1, 64, TransformType::t8x8, in)) {
        return;  // quantize_block zeroed them too
    }
    int chosen[64];
    choose_magnitudes(q, costs, in, chosen);
    for (int i = 0; i < 63; ++i) {
        const int k = scan[i + 1];
        levels[k] = static_cast<std::int16_t>(coefficients[k] < 0 ? -chosen[i] : chosen[i]);
    }
}

}  // namespace vc1
