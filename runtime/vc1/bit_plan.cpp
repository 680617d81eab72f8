#include "bit_plan.h"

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
constexpr std::int64_t time_slack = ticks_per_second / 500;

// Below a bit, an excess is rounding: a stretch cut by its excess is then
// exactly at the limit.
constexpr double tolerance = 1;

struct Excess {
    std::size_t first = 0;
    std::size_t last = 0;
    double bits = 0;
    bool window = false;
};

std::optional<Excess> bucket_excess(const std::vector<double>& bits, double drain, double size) {
    double fullness = 0;
    std::size_t busy_since = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (fullness <= 0) busy_since = i;
        if (fullness + bits[i] > size + tolerance) return Excess{busy_since, i, fullness + bits[i] - size, false};
        fullness = std::max(0.0, fullness + bits[i] - drain);
    }
    return std::nullopt;
}

std::optional<Excess> window_excess(const std::vector<double>& bits, std::size_t span, double cap) {
    double sum = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        sum += bits[i];
        if (i >= span) sum -= bits[i - span];
        if (sum > cap + tolerance) return Excess{i + 1 >= span ? i + 1 - span : 0, i, sum - cap, true};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::int64_t> plan_bits(std::span<const double> costs, const RateSettings& settings) {
    const std::size_t n = costs.size();
    if (n == 0 || settings.frame_duration <= 0) return {};
    const double drain =
        static_cast<double>(settings.bits_per_second) * static_cast<double>(settings.frame_duration) / ticks_per_second;
    const double total = drain * static_cast<double>(n);
    const double cost_sum = std::accumulate(costs.begin(), costs.end(), 0.0);
    std::vector<double> bits(n);
    for (std::size_t i = 0; i < n; ++i) bits[i] = cost_sum > 0 ? total * costs[i] / cost_sum : drain;

    // Pictures in a stretch that hit a limit keep what the limit left them;
    // the bits taken from them go to the others, in proportion.
    std::vector<bool> held(n, false);
    const std::size_t span = static_cast<std::size_t>(
        (settings.peak_window + time_slack + settings.frame_duration - 1) / settings.frame_duration);
    for (std::size_t round = 0; round < 4 * n; ++round) {
        std::optional<Excess> excess;
        if (settings.buffer_bits > 0)
            excess = bucket_excess(bits, drain, bucket_aim * static_cast<double>(settings.buffer_bits));
        if (!excess && settings.peak_bits > 0)
            excess = window_excess(bits, span, cap_aim * static_cast<double>(settings.peak_bits));
        if (!excess) break;
        // A stretch of the bucket is one busy period, all of it costly. A
        // window may hold cheap pictures too; only its costlier ones give.
        const auto count = static_cast<double>(excess->last - excess->first + 1);
        double stretch = 0;
        for (std::size_t i = excess->first; i <= excess->last; ++i) stretch += bits[i];
        const double floor_bits = excess->window ? stretch / count : 0;
        double giving = 0;
        for (std::size_t i = excess->first; i <= excess->last; ++i)
            if (bits[i] >= floor_bits) giving += bits[i];
        const double keep = std::max(0.0, (giving - excess->bits - tolerance) / giving);
        for (std::size_t i = excess->first; i <= excess->last; ++i) {
            if (bits[i] < floor_bits) continue;
            bits[i] *= keep;
            held[i] = true;
        }
        double free_bits = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i]) free_bits += bits[i];
        if (free_bits <= 0) continue;
        const double grow = 1 + excess->bits / free_bits;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i]) bits[i] *= grow;
    }
    std::vector<std::int64_t> planned(n);
    for (std::size_t i = 0; i < n; ++i) planned[i] = std::max<std::int64_t>(1, std::llround(bits[i]));
    return planned;
}

}  // namespace vc1
