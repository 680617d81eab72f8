#include "bit_allocation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace vc1 {

namespace {

constexpr std::int64_t ticks_per_second = 10'000'000;
// The plan keeps clear of the hard limits, which the real pass needs for the
// pictures that cost more than their first pass foretold.
constexpr double bucket_aim = 0.8;
constexpr double cap_aim = 0.9;
// Enough for the limits of real clips to settle; a plan that has not settled
// is still safe, for the real pass keeps the limits itself.
constexpr std::size_t max_rounds = 4000;

// Below a bit, an excess is rounding: a stretch cut by its excess is then
// exactly at the limit.
constexpr double tolerance = 1;

struct Excess {
    std::size_t first = 0;
    std::size_t last = 0;
    double bits = 0;
    bool window = false;
};

// The worst overflow: where the bucket goes furthest past its size, and the
// busy period (since it last stood empty) that led there.
std::optional<Excess> bucket_excess(const std::vector<double>& bits, double drain, double size) {
    std::optional<Excess> worst;
    double fullness = 0;
    std::size_t busy_since = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (fullness <= 0) busy_since = i;
        const double over = fullness + bits[i] - size;
        if (over > tolerance && (!worst || over > worst->bits)) worst = Excess{busy_since, i, over, false};
        fullness = std::max(0.0, fullness + bits[i] - drain);
    }
    return worst;
}

// The window furthest past the cap.
std::optional<Excess> window_excess(const std::vector<double>& bits, std::size_t span, double cap) {
    std::optional<Excess> worst;
    double sum = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        sum += bits[i];
        if (i >= span) sum -= bits[i - span];
        const double over = sum - cap;
        if (over > tolerance && (!worst || over > worst->bits))
            worst = Excess{i + 1 >= span ? i + 1 - span : 0, i, over, true};
    }
    return worst;
}

// Takes the excess from a stretch and holds the pictures it took from:
// from those not yet held where they can give it, which keeps what an
// earlier cut settled. A stretch of the bucket is one busy period, all of it
// costly; a window may hold cheap pictures too, and only its costlier ones
// give.
double cut(const Excess& excess, std::vector<double>& bits, std::vector<bool>& held) {
    const auto count = static_cast<double>(excess.last - excess.first + 1);
    double stretch = 0;
    for (std::size_t i = excess.first; i <= excess.last; ++i)
        stretch += bits[i];
    const double floor_bits = excess.window ? stretch / count : 0;
    const auto gives = [&](std::size_t i, bool free_only) { return bits[i] >= floor_bits && !(free_only && held[i]); };
    double free_giving = 0;
    for (std::size_t i = excess.first; i <= excess.last; ++i)
        if (gives(i, true)) free_giving += bits[i];
    const bool free_only = free_giving > excess.bits + tolerance;
    double giving = 0;
    for (std::size_t i = excess.first; i <= excess.last; ++i)
        if (gives(i, free_only)) giving += bits[i];
    const double keep = std::max(0.0, (giving - excess.bits - tolerance) / giving);
    for (std::size_t i = excess.first; i <= excess.last; ++i) {
        if (!gives(i, free_only)) continue;
        bits[i] *= keep;
        held[i] = true;
    }
    return excess.bits;
}

}  // namespace

std::vector<std::int64_t> plan_bits(std::span<const double> costs, std::span<const double> ceilings,
                                    const RateSettings& settings) {
    const std::size_t n = costs.size();
    if (n == 0 || settings.frame_duration <= 0) return {};
    const double drain =
        static_cast<double>(settings.bits_per_second) * static_cast<double>(settings.frame_duration) / ticks_per_second;
    const double total = drain * static_cast<double>(n);
    const double cost_sum = std::accumulate(costs.begin(), costs.end(), 0.0);
    std::vector<double> bits(n);
    for (std::size_t i = 0; i < n; ++i)
        bits[i] = cost_sum > 0 ? total * costs[i] / cost_sum : drain;

    // Pictures in a stretch that hit a limit keep what the limit left them;
    // the bits taken from them go to the others, in proportion.
    std::vector<bool> held(n, false);
    const std::size_t span = static_cast<std::size_t>(
        (settings.peak_window + file_time_slack + settings.frame_duration - 1) / settings.frame_duration);
    for (std::size_t round = 0; round < std::min<std::size_t>(4 * n, max_rounds); ++round) {
        // Bits past a picture's ceiling buy nothing; the others get them.
        double surplus = 0;
        for (std::size_t i = 0; i < n && i < ceilings.size(); ++i) {
            if (bits[i] > ceilings[i] + tolerance) {
                surplus += bits[i] - ceilings[i];
                bits[i] = ceilings[i];
                held[i] = true;
            }
        }
        if (surplus == 0) {
            std::optional<Excess> excess;
            if (settings.buffer_bits > 0)
                excess = bucket_excess(bits, drain, bucket_aim * static_cast<double>(settings.buffer_bits));
            if (!excess && settings.peak_bits > 0)
                excess = window_excess(bits, span, cap_aim * static_cast<double>(settings.peak_bits));
            if (!excess) break;
            surplus = cut(*excess, bits, held);
        }
        double free_bits = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i]) free_bits += bits[i];
        if (free_bits <= 0) continue;
        const double grow = 1 + surplus / free_bits;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i]) bits[i] *= grow;
    }
    std::vector<std::int64_t> planned(n);
    for (std::size_t i = 0; i < n; ++i)
        planned[i] = std::max<std::int64_t>(1, std::llround(bits[i]));
    return planned;
}

}  // namespace vc1
