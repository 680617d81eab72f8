#include "rate_control.h"

#include <algorithm>
#include <cmath>

#include "bit_plan.h"

namespace vc1 {

namespace {

constexpr int finest = 1;
constexpr int coarsest = 31;
constexpr std::int64_t ticks_per_second = 10'000'000;
// How fast a type's scale follows the pictures: half old, half new.
constexpr double model_weight = 0.5;
// How steeply bits per picture rise as PQINDEX falls. Intra pictures of the
// test clips measured 0.4 (PQINDEX 1..4) to 1.2 (16..31); the scale absorbs
// the rest. Predicted pictures start from the same guess until measured.
constexpr double intra_exponent = 0.8;
constexpr double predicted_exponent = 0.8;
// One-pass constant bitrate keeps the bucket this full, so that a hard
// picture finds room and the bits over a clip match the bitrate.
constexpr double one_pass_level = 0.1;
// Unused bits raise the bucket's level by at most this share of its size,
// and are forgotten over about this long.
constexpr double idle_level_limit = 0.5;
constexpr double idle_memory_ticks = 10.0 * ticks_per_second;
// Without a plan, a deviation from the bucket's level or the average rate is
// made good over this long.
constexpr std::int64_t correction_ticks = ticks_per_second;
// However far off, a picture's target stays within these shares of its base.
constexpr double min_target_share = 0.125;
constexpr double max_target_share = 4;
// A picture at PQINDEX 1 costs at most about this many times its first
// pass's (2.4 to 3.2 measured on the test clips' intra pictures; generous, for
// bits planned past it come back as a shortfall the rest must make good).
constexpr double finest_over_first_pass = 4;
// A grainy P picture that the first pass's quantiser leaves nearly skipped
// costs many times that at PQINDEX 1 (the 4 of intra pictures left the
// two-pass files of the test clip short of their bitrate).
constexpr double predicted_finest_over_first_pass = 16;
// A picture that costs this many times its target is coded again coarser,
// which catches the model's worst errors (at scene changes) before they fill
// the buffer.
constexpr double overshoot = 3;
// A picture may take this share of the bucket's room before it is coded again.
constexpr double absorbed_share = 0.5;
// An overshoot keeps the quantisers at and below it from being chosen for
// this long, unless the content has grown that much simpler.
constexpr std::int64_t overshoot_memory_ticks = 2 * ticks_per_second;
// How many steps finer than the type's last the next quantiser may be.
constexpr int finer_steps = 2;
// Aim below the hard limit: the model errs in both directions.
constexpr double limit_aim = 0.85;
constexpr double sustained_aim = 0.9;

std::int64_t bits_over(std::int64_t bits_per_second, std::int64_t ticks) {
    return static_cast<std::int64_t>(static_cast<long double>(bits_per_second) * ticks / ticks_per_second);
}

}  // namespace

double CostModel::predict(double complexity, int pqindex) const {
    return complexity * std::exp(log_scale_ - exponent_ * std::log(pqindex));
}

int CostModel::pqindex_for(double complexity, double bits) const {
    if (bits <= 0) return coarsest;
    // predict(q) <= bits  <=>  q >= (complexity * scale / bits)^(1/exponent)
    const double q = std::exp((std::log(std::max(complexity, 1e-9)) + log_scale_ - std::log(bits)) / exponent_);
    if (!(q < coarsest)) return coarsest;
    return std::max(finest, static_cast<int>(std::ceil(q - 1e-9)));
}

void CostModel::update(double complexity, int pqindex, std::int64_t bits) {
    const double observed =
        std::log(static_cast<double>(std::max<std::int64_t>(bits, 1))) + exponent_ * std::log(pqindex) -
        std::log(std::max(complexity, 1e-9));
    log_scale_ = updates_ == 0 ? observed : (1 - model_weight) * log_scale_ + model_weight * observed;
    ++updates_;
}

LeakyBucket::LeakyBucket(std::int64_t bits_per_second, std::int64_t size_bits)
    : rate_(bits_per_second), size_(size_bits) {}

void LeakyBucket::drain_to(std::int64_t time) {
    if (time <= time_) return;
    const std::int64_t elapsed = time - time_;
    time_ = time;
    // rate * elapsed may not fit; compare without forming it.
    if (rate_ > 0 && elapsed >= content_ / rate_ + 1) {
        idle_ += static_cast<long double>(rate_) * elapsed - content_;
        content_ = 0;
    } else {
        content_ -= rate_ * elapsed;
    }
}

void LeakyBucket::add(std::int64_t bits) { content_ += bits * ticks_per_second; }

std::int64_t LeakyBucket::fullness() const { return (content_ + ticks_per_second - 1) / ticks_per_second; }

std::int64_t WindowCap::room(std::int64_t time) const {
    std::int64_t inside = sum_;
    for (const Entry& e : entries_) {
        if (time - e.time < window_) break;
        inside -= e.bits;
    }
    return max_bits_ - inside;
}

void WindowCap::add(std::int64_t time, std::int64_t bits) {
    while (!entries_.empty() && time - entries_.front().time >= window_) {
        sum_ -= entries_.front().bits;
        entries_.pop_front();
    }
    entries_.push_back({time, bits});
    sum_ += bits;
}

RateController::RateController(const RateSettings& settings)
    : settings_(settings),
      models_{CostModel(intra_exponent), CostModel(predicted_exponent)},
      bucket_(settings.bits_per_second, settings.buffer_bits),
      // A cap's window is widened by the slack: file times may bring two
      // pictures that far closer together.
      peak_(settings.peak_bits, settings.peak_window + file_time_slack) {}

void RateController::plan(std::span<const FirstPassPicture> pictures) {
    first_pass_.assign(pictures.begin(), pictures.end());
    std::vector<double> costs;
    std::vector<double> ceilings;
    costs.reserve(first_pass_.size());
    ceilings.reserve(first_pass_.size());
    for (const FirstPassPicture& p : first_pass_) {
        costs.push_back(std::max<double>(p.bits, 1));
        ceilings.push_back((p.type == PictureType::p ? predicted_finest_over_first_pass : finest_over_first_pass) *
                           costs.back());
    }
    planned_ = plan_bits(costs, ceilings, settings_);
    // A picture costs what its first pass did at the first pass's quantiser.
    for (const FirstPassPicture& p : first_pass_) {
        CostModel& m = models_[static_cast<std::size_t>(p.type)];
        if (!m.trained()) m.update(1, first_pass_pqindex, 1);
    }
    planned_total_ = 0;
    spent_total_ = 0;
    index_ = 0;
}

double RateController::complexity() const {
    if (first_pass_.empty()) return 1;
    // Past the plan's end the content is taken to go on as it ended.
    const FirstPassPicture& p = index_ < first_pass_.size() ? first_pass_[index_] : first_pass_.back();
    return std::max<double>(p.bits, 1);
}

double RateController::target_bits() const {
    const auto per_picture = static_cast<double>(bits_over(settings_.bits_per_second, settings_.frame_duration));
    const double correction_pictures =
        std::max(1.0, static_cast<double>(correction_ticks) / static_cast<double>(settings_.frame_duration));
    const bool planned = index_ < planned_.size();
    double base = per_picture;
    double deviation = 0;
    double over = correction_pictures;
    if (planned) {
        base = static_cast<double>(planned_[index_]);
        deviation = static_cast<double>(planned_total_ - spent_total_);
        // A shortfall or excess is shared by the rest of the plan, so that
        // its total is reached by the last picture without a burst there.
        over = static_cast<double>(planned_.size() - index_);
    } else if (settings_.buffer_bits > 0) {
        // Bits the channel carried unused (content too cheap for the rate)
        // are made good later by a fuller bucket, within reason.
        const auto size = static_cast<double>(settings_.buffer_bits);
        const double level = one_pass_level * size + std::min(recent_idle_, idle_level_limit * size);
        deviation = level - static_cast<double>(bucket_.fullness());
    } else {
        // The average rate, going on from where any plan ended.
        const double expected =
            static_cast<double>(planned_total_) + per_picture * static_cast<double>(index_ - planned_.size());
        deviation = expected - static_cast<double>(spent_total_);
    }
    double target = std::clamp(base + deviation / over, base * min_target_share, base * max_target_share);
    if (settings_.peak_bits > 0 && !planned) {
        // Without a plan, no more than the peak rate keeps up for ever: a
        // burst would fill the window and starve the pictures after it.
        const double sustained = sustained_aim * static_cast<double>(settings_.peak_bits) *
                                 static_cast<double>(settings_.frame_duration) /
                                 static_cast<double>(settings_.peak_window);
        target = std::min(target, sustained);
    }
    return target;
}

int RateController::choose(PictureType type, std::int64_t time) {
    type_ = type;
    time_ = time;
    bucket_.drain_to(time);
    const double idle = bucket_.idle_bits();
    recent_idle_ = recent_idle_ * std::exp(-static_cast<double>(settings_.frame_duration) / idle_memory_ticks) +
                   (idle - idle_seen_);
    idle_seen_ = idle;
    limit_ = INT64_MAX;
    if (settings_.buffer_bits > 0) {
        const std::int64_t slack = bits_over(settings_.bits_per_second, file_time_slack);
        limit_ = std::max<std::int64_t>(0, bucket_.size() - slack - bucket_.fullness());
    }
    if (settings_.peak_bits > 0) limit_ = std::min(limit_, std::max<std::int64_t>(0, peak_.room(time)));

    target_ = std::min(target_bits(), limit_aim * static_cast<double>(limit_));
    // A miss a constant bitrate's bucket absorbs is not worth coding the
    // picture again: the pictures after it pay, by the bucket's fullness.
    // A peak's window is left to the plan, which spreads bits up to it.
    const double absorbed =
        settings_.buffer_bits > 0 && settings_.peak_bits == 0 ? absorbed_share * static_cast<double>(limit_) : 0;
    ceiling_ = static_cast<std::int64_t>(
        std::min(static_cast<double>(limit_), std::max(overshoot * target_, absorbed)));
    const CostModel& m = model();
    if (m.trained()) {
        int q = m.pqindex_for(complexity(), target_);
        // The model is a power law fitted where the type was last coded; far
        // finer it may err many times over (grain falls out of the dead zone),
        // so the quantiser grows finer a few steps a picture.
        if (const int last = last_of_type_[static_cast<std::size_t>(type)]; last > 0) q = std::max(q, last - finer_steps);
        if (const Overshoot& o = overshoot_[static_cast<std::size_t>(type)];
            index_ < o.until && q <= o.pqindex && o.bits_per_complexity * complexity() > static_cast<double>(ceiling_))
            q = std::min(o.pqindex + 1, coarsest);
        last_pqindex_ = q;
    }
    return last_pqindex_;
}

int RateController::retry(int pqindex, std::int64_t bits) {
    ++statistics_.retries;
    model().update(complexity(), pqindex, bits);
    const auto memory = static_cast<std::size_t>(
        std::max<std::int64_t>(1, overshoot_memory_ticks / std::max<std::int64_t>(1, settings_.frame_duration)));
    Overshoot& o = overshoot_[static_cast<std::size_t>(type_)];
    // A finer quantiser costs more: the coarsest overshoot is what bounds.
    if (index_ >= o.until || pqindex >= o.pqindex)
        o = {pqindex, static_cast<double>(bits) / complexity(), index_ + memory};
    if (pqindex >= coarsest) return 0;
    const int next = model().pqindex_for(complexity(), target_);
    return std::max(pqindex + 1, next);
}

void RateController::commit(int pqindex, std::int64_t bits) {
    model().update(complexity(), pqindex, bits);
    if (bits > limit_) ++statistics_.overflowed_key_frames;
    last_pqindex_ = pqindex;
    last_of_type_[static_cast<std::size_t>(type_)] = pqindex;
    spend(bits);
}

void RateController::commit_repeat(std::int64_t bits) {
    ++statistics_.repeats;
    spend(bits);
}

void RateController::spend(std::int64_t bits) {
    bucket_.add(bits);
    if (settings_.peak_bits > 0) peak_.add(time_, bits);
    if (index_ < planned_.size()) planned_total_ += planned_[index_];
    spent_total_ += bits;
    ++index_;
    ++statistics_.pictures;
    statistics_.max_fullness = std::max(statistics_.max_fullness, bucket_.fullness());
}

}  // namespace vc1
