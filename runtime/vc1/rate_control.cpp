#include "rate_control.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "b_picture_quantizer.h"
#include "bit_allocation.h"

namespace vc1 {

namespace {

constexpr std::int64_t ticks_per_second = 10'000'000;
// How fast a type's scale follows the pictures: half old, half new. Under a plan the first
// pass's costs already follow the content and the scale is only their ratio to the real
// pass's, which drifts slowly; following each picture there made two-pass files of screen
// content swing between quantisers and end 22 % short (screen720, 500 kbit/s).
constexpr double model_weight = 0.5;
constexpr double planned_model_weight = 0.25;
// How steeply bits per picture rise as the step falls. Intra pictures of the
// test clips measured 0.4 (PQINDEX 1..4) to 1.2 (16..31); the scale absorbs
// the rest. Predicted pictures start from the same guess until measured.
constexpr double intra_exponent = 0.8;
constexpr double predicted_exponent = 0.8;
// Without a plan a B picture starts from this share of the average picture: it is no reference, so
// its errors go nowhere, and the references it lies between are worth the bits more. The bucket's
// level hands the rest to the references. BD-rate of 3 B pictures against none, one pass at
// effort 3, 120 frames: 0.6 film528 +15.8 %, ball576 +20.5 %; 0.35 +7.7 %, +13.1 %; 0.25 +9.0 %,
// +11.2 %.
constexpr double b_target_share = 0.35;
// Then it learns what its pictures cost against the references' (one pass codes them at a step
// ratio), within these bounds, a quarter of the way each picture.
constexpr double b_cost_share_range[2] = {0.1, 1.0};
constexpr double b_cost_share_weight = 0.25;
// How fast the P pictures' step that decides whether B pictures pay follows each P picture: one pass
// codes them a rung apart picture by picture.
constexpr double p_step_weight = 0.25;
// How fast the mix of types those shares are balanced over follows the pictures.
constexpr double type_mix_weight = 1.0 / 16;
// One-pass constant bitrate keeps the bucket this full, so that a hard
// picture finds room and the bits over a clip match the bitrate.
constexpr double one_pass_level = 0.1;
// The level fills no faster than this share of the bits the channel carried since the first
// picture: the level is what a clip ends over its bitrate, and clips end at any time (phone1080,
// 1.5 s at 2000 kbit/s, came out 21 % over with the whole level from the start). A hundredth
// cost screen720's first 120 pictures 1.8 dB at 250 kbit/s, its key frame leaving the P
// pictures coarser for longer.
constexpr double level_share_of_elapsed = 0.02;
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
// costs many times that at PQINDEX 1: up to 27 times on ball576, whose two-pass
// files a ceiling of 16 left 8.7 % short of 2000 kbit/s.
constexpr double predicted_finest_over_first_pass = 32;
// A picture that costs this many times its target is coded again coarser,
// which catches the model's worst errors (at scene changes) before they fill
// the buffer.
constexpr double overshoot = 3;
// A picture may take this share of the bucket's room before it is coded again.
constexpr double absorbed_share = 0.5;
// Past the bucket's whole level a steady P picture's miss is kept up to this many of its shares, or
// the bits the channel carried since the first picture if more: a miss early in a clip that may end
// soon is coded again (phone1080, 1.5 s at 2000 kbit/s: motion after still pictures coded at
// PQINDEX 1 cost 12 shares at 0.2 s, and the clip came out 14.3 % over at 45.98 dB, now 8.4 % at
// 46.28). 6 shares without the elapsed bits cost screen720's new content at 120 pictures 1.3 dB
// (250 kbit/s, at 10 % fewer bits) and 0.9 dB (500, 2 %); the elapsed bits at half their weight
// 0.4 dB (250, at the same rate).
constexpr double absorbed_shares = 10;
// An overshoot keeps the quantisers at and below it from being chosen for
// this long, unless the content has grown that much simpler.
constexpr std::int64_t overshoot_memory_ticks = 2 * ticks_per_second;
// Steered by the bucket, an I picture is coded at the P pictures' last step over this: the P
// pictures that follow predict from it, so its bits pay back until the next key frame (and the
// bucket's level has the P pictures repay them; without a bucket, a peak-constrained pass with
// no plan overshot its average by 18 % in mode_files_test). One pass, whole
// clips, BD-rate (PSNR-Y) against the same picture target for both types: -21 % street576
// (a fixed camera keying every 40 pictures), -6 % ball576; 1.4 and 3 did worse on these
// and on film528, whose scene cuts are I pictures too.
constexpr double intra_step_ratio = 2;
// One pass in a bucket codes the P pictures near one step: where the pictures lately would have
// met the bitrate, corrected by the bucket's level and moving a rung a picture. Chasing each
// picture's share swung the quantiser between pictures of like content (phone1080 at 4000
// kbit/s: PQINDEX 2 and 4 in turn, 37 and 6 kB).
constexpr double rate_memory_ticks = 6.0 * ticks_per_second;
// Fuller than its level by this share of its size, the bucket asks for half the bits (the
// overflow at 2, its most). 0.5 measured alike on the clips but repeated a spike that needed
// three quarters of the bucket (the rate-control tests' spikes_every_fiftieth).
constexpr double level_correction_share = 0.4;
constexpr double max_overflow = 2;
constexpr double min_overflow = 0.5;
constexpr int steady_rungs_per_picture = 1;
// Past this overflow the step may jump coarser at once.
constexpr double fast_overflow = 1.5;
// How much finer a step than the type's last the next quantiser may have.
constexpr double finer_steps = 2;
// One pass's steady P pictures no finer than this ratio either: two whole steps from PQINDEX 3
// were a third of the step, and phone1080 at 2000 kbit/s went from 3 to 1.5 and 8 shares.
constexpr double steady_finer_ratio = 0.75;
// The most a repeat costs: a picture header and a skip bitplane sent in one of its short forms.
constexpr std::int64_t repeat_bits_bound = 96;
// Aim below the hard limit: the model errs in both directions.
constexpr double limit_aim = 0.85;
constexpr double sustained_aim = 0.9;

// A plan spreads the bits by the first pass's costs, which at one quantiser for every type codes the
// I pictures at the P pictures' step. It counts an I picture at what it costs this much finer, for
// the P pictures after it predict from it, as one pass codes it finer too. Two passes, whole clips
// (film528 500 kbit/s, screen720 250, street576 250), PSNR-Y: 1 (the plain costs) 44.65, 49.04
// at +2.2 %, 35.90 dB; 1.4: 44.62, 49.32 at +3.7 %, 36.38; 1.7: 44.58, 49.61 at +0.5 %, 36.68;
// 2 (one pass's ratio): 44.55, 49.96 at -4.0 %, 36.80, its key frames taking more than the
// clip's last pictures could make good.
constexpr double planned_intra_step_ratio = 1.7;

double planned_intra_cost(double first_pass_bits) {
    return first_pass_bits * std::pow(planned_intra_step_ratio, intra_exponent);
}

std::int64_t bits_over(std::int64_t bits_per_second, std::int64_t ticks) {
    return static_cast<std::int64_t>(static_cast<long double>(bits_per_second) * ticks / ticks_per_second);
}

// One pass steered by the bucket codes whole steps: there the half steps cost quality at
// the same size (film528, 500 kbit/s, 120 frames: 41.8 dB at 514 kbit/s with them, 43.3 dB
// at 529 without), while under a plan they measured neutral (43.7 dB either way).
int whole_step_rung(int rung) { return Quantiser::at_rung(rung).half_step ? rung + 1 : rung; }

}  // namespace

Quantiser Quantiser::at_rung(int rung) {
    const int r = std::clamp(rung, finest_rung, coarsest_rung);
    if (r < 16) return {r / 2 + 1, r % 2 == 1};
    return {r - 7, false};
}

Quantiser Quantiser::at_least(double step) {
    int rung = finest_rung;
    while (rung < coarsest_rung && at_rung(rung).step() < step - 1e-9)
        ++rung;
    return at_rung(rung);
}

double CostModel::predict(double complexity, Quantiser q) const {
    return complexity * std::exp(log_scale_ - exponent_ * std::log(q.step()));
}

double CostModel::step_for(double complexity, double bits) const {
    // predict(q) <= bits  <=>  step >= (complexity * scale / bits)^(1/exponent)
    return std::exp((std::log(std::max(complexity, 1e-9)) + log_scale_ - std::log(bits)) / exponent_);
}

Quantiser CostModel::quantiser_for(double complexity, double bits) const {
    const Quantiser coarsest = Quantiser::at_rung(coarsest_rung);
    if (bits <= 0) return coarsest;
    const double step = step_for(complexity, bits);
    if (!(step < coarsest.step())) return coarsest;
    return Quantiser::at_least(step);
}

Quantiser CostModel::nearest_quantiser(double complexity, double bits) const {
    const Quantiser within = quantiser_for(complexity, bits);
    if (bits <= 0 || within.rung() == finest_rung) return within;
    const Quantiser finer = Quantiser::at_rung(within.rung() - 1);
    const double step = step_for(complexity, bits);
    return finer.step() * within.step() > step * step ? finer : within;
}

void CostModel::update(double complexity, Quantiser q, std::int64_t bits, double weight) {
    const double observed = std::log(static_cast<double>(std::max<std::int64_t>(bits, 1))) +
                            exponent_ * std::log(q.step()) - std::log(std::max(complexity, 1e-9));
    log_scale_ = updates_ == 0 ? observed : (1 - weight) * log_scale_ + weight * observed;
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
      // In PictureType's order: I, P, B, BI.
      models_{CostModel(intra_exponent), CostModel(predicted_exponent), CostModel(predicted_exponent),
              CostModel(intra_exponent)},
      bucket_(settings.bits_per_second, settings.buffer_bits),
      // A cap's window is widened by the slack: file times may bring two
      // pictures that far closer together.
      peak_(settings.peak_bits, settings.peak_window + file_time_slack) {
    b_cost_share_ = b_target_share;
}

void RateController::plan(std::span<const FirstPassPicture> pictures) {
    first_pass_.assign(pictures.begin(), pictures.end());
    std::vector<double> costs;
    std::vector<double> ceilings;
    costs.reserve(first_pass_.size());
    ceilings.reserve(first_pass_.size());
    for (const FirstPassPicture& p : first_pass_) {
        const auto bits = std::max<double>(p.bits, 1);
        const bool predicted = p.type == PictureType::p || p.type == PictureType::b;
        costs.push_back(p.type == PictureType::i ? planned_intra_cost(bits) : bits);
        ceilings.push_back((predicted ? predicted_finest_over_first_pass : finest_over_first_pass) * bits);
    }
    planned_ = plan_bits(costs, ceilings, settings_);
    plan_sum_ = std::accumulate(planned_.begin(), planned_.end(), std::int64_t{0});
    // A picture costs what its first pass did at the first pass's quantiser.
    for (const FirstPassPicture& p : first_pass_) {
        CostModel& m = models_[static_cast<std::size_t>(p.type)];
        if (!m.trained()) m.update(1, first_pass_quantiser, 1);
    }
    planned_total_ = 0;
    spent_total_ = 0;
    index_ = 0;
}

double RateController::model_weight_now() const {
    return index_ < planned_.size() ? planned_model_weight : model_weight;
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
    // B pictures take their share and the references the rest, so that the pictures' targets
    // still average the bitrate's share at the recent mix of types.
    const double mix = 1 - recent_b_share_ + recent_b_share_ * b_cost_share_;
    double base = per_picture * (is_reference(type_) ? 1 : b_cost_share_) / mix;
    double deviation = 0;
    double over = correction_pictures;
    if (planned) {
        base = static_cast<double>(planned_[index_]);
        deviation = static_cast<double>(planned_total_ - spent_total_);
        // A shortfall or excess is shared by the rest of the plan in proportion, which moves
        // their quantisers alike and reaches the total by the last picture without a burst.
        over = static_cast<double>(plan_sum_ - planned_total_) / base;
    } else if (settings_.buffer_bits > 0) {
        // Bits the channel carried unused (content too cheap for the rate)
        // are made good later by a fuller bucket, within reason.
        const auto size = static_cast<double>(settings_.buffer_bits);
        const double level = steady_level() + std::min(recent_idle_, idle_level_limit * size);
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

Quantiser RateController::choose(PictureType type, std::int64_t time) {
    type_ = type;
    chosen_step_ = Quantiser::at_rung(coarsest_rung).step();
    if (statistics_.pictures == 0) start_time_ = time;
    recodes_ = 0;
    steady_choice_ = Quantiser::at_rung(coarsest_rung);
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
    if (settings_.peak_bits > 0) {
        // Repeats go out whatever the room: a full window keeps space for a window of them.
        const std::int64_t repeats =
            repeat_bits_bound * (settings_.peak_window / std::max<std::int64_t>(1, settings_.frame_duration) + 1);
        limit_ = std::min(limit_, std::max<std::int64_t>(0, peak_.room(time) - repeats));
    }

    target_ = std::min(target_bits(), limit_aim * static_cast<double>(limit_));
    // A miss the bucket or the peak's window absorbs is not worth coding the picture again:
    // the pictures after it pay, by the bucket's fullness or the plan's excess.
    ceiling_ = static_cast<std::int64_t>(std::min(
        static_cast<double>(limit_), std::max(overshoot * target_, absorbed_share * static_cast<double>(limit_))));
    const CostModel& m = model();
    if (const std::optional<Quantiser> q = b_under_references()) return last_ = *q;
    if (m.trained()) {
        // A plan's shortfall is shared out only slowly: the nearer rung, finer half the time,
        // meets a target between two rungs on average where the one within it would always
        // undershoot. Without a plan the bucket's level steers instead.
        const bool planned = index_ < planned_.size();
        int rung =
            (planned ? m.nearest_quantiser(complexity(), target_) : m.quantiser_for(complexity(), target_)).rung();
        // The model is a power law fitted where the type was last coded; far
        // finer it may err many times over (grain falls out of the dead zone),
        // so the quantiser grows finer a few rungs a picture.
        if (const double last = last_step_of_type_[static_cast<std::size_t>(type)]; last > 0)
            rung = std::max(rung, Quantiser::at_least(last - finer_steps).rung());
        if (const Overshoot& o = overshoot_[static_cast<std::size_t>(type)];
            index_ < o.until && rung <= o.rung && o.bits_per_complexity * complexity() > static_cast<double>(ceiling_))
            rung = std::min(o.rung + 1, coarsest_rung);
        const bool steady = steered_by_bucket() && type == PictureType::p &&
                            last_step_of_type_[static_cast<std::size_t>(PictureType::p)] > 0 && wanted_sum_ > 0;
        if (steady) {
            last_ = Quantiser::at_rung(steady_rung(m, whole_step_rung(rung)));
            chosen_step_ = last_.step();
            steady_choice_ = last_;
            target_ = std::min(m.predict(complexity(), last_), limit_aim * static_cast<double>(limit_));
            ceiling_ = steady_ceiling();
            return last_;
        }
        if (steered_by_bucket() && type == PictureType::i) {
            if (const std::optional<Quantiser> q = intra_under_predicted()) return last_ = *q;
        }
        last_ = Quantiser::at_rung(planned ? rung : whole_step_rung(rung));
    }
    return last_;
}

double RateController::rate_factor_step() const {
    return std::pow(rate_sum_ / std::max(wanted_sum_, 1.0), 1 / predicted_exponent);
}

double RateController::steady_level() const {
    const auto elapsed =
        static_cast<double>(bits_over(settings_.bits_per_second, std::max<std::int64_t>(0, time_ - start_time_)));
    return std::min(one_pass_level * static_cast<double>(settings_.buffer_bits), level_share_of_elapsed * elapsed);
}

int RateController::steady_rung(const CostModel& m, int share_rung) const {
    const auto size = static_cast<double>(settings_.buffer_bits);
    // The rate factor already counts the bits the channel carried unused: the level stays low,
    // which leaves key frames their room.
    const double level = steady_level();
    const double overflow =
        std::clamp(1 + (static_cast<double>(bucket_.fullness()) - level) / (level_correction_share * size),
                   min_overflow, max_overflow);
    const double step = rate_factor_step() * std::pow(overflow, 1 / predicted_exponent);
    // The rung nearest the step in proportion.
    const Quantiser within = Quantiser::at_least(step);
    int rung = within.rung();
    if (rung > finest_rung && Quantiser::at_rung(rung - 1).step() * within.step() > step * step) --rung;
    // A rung a picture, finer as far as two whole steps, coarser halfway in proportion where the
    // factor lies far off (a rung a picture after a scene cut overspent for a second, then
    // overshot coarse: film528 at 250 kbit/s), at once where the bucket fills fast.
    const double last_step = last_step_of_type_[static_cast<std::size_t>(PictureType::p)];
    const int last = Quantiser::at_least(last_step).rung();
    const int coarser = overflow > fast_overflow ? coarsest_rung
                                                 : std::max(last + steady_rungs_per_picture,
                                                            Quantiser::at_least(std::sqrt(last_step * step)).rung());
    rung = std::clamp(
        rung,
        std::min(last - steady_rungs_per_picture,
                 Quantiser::at_least(std::max(last_step - finer_steps, last_step * steady_finer_ratio)).rung()),
        coarser);
    // Below its level the bucket may soon stand empty, the channel's bits lost: there the
    // picture's share counts where it asks for finer (still content refining what the last
    // picture left: screen720 at 1000 kbit/s reached PQINDEX 1 twelve pictures later without).
    // That level is the whole one, not the one the bucket steers to (below the latter, screen720
    // at 1000 kbit/s came out 38 % short).
    if (static_cast<double>(bucket_.fullness()) < one_pass_level * size) rung = std::min(rung, share_rung);
    // The room comes first.
    return std::max(rung, m.quantiser_for(complexity(), limit_aim * static_cast<double>(limit_)).rung());
}

std::int64_t RateController::steady_ceiling() const {
    const auto room = static_cast<double>(limit_);
    // Up to the bucket's whole level a miss only spends bits the channel may yet leave unused; past
    // it, a clip that ends soon keeps the excess.
    const double below_level =
        one_pass_level * static_cast<double>(settings_.buffer_bits) - static_cast<double>(bucket_.fullness());
    const auto elapsed = static_cast<double>(bits_over(
        settings_.bits_per_second, std::max<std::int64_t>(0, time_ - start_time_) + settings_.frame_duration));
    const double absorbed =
        std::min(absorbed_share * room, std::max({below_level, absorbed_shares * picture_share(), elapsed}));
    return static_cast<std::int64_t>(std::min(room, std::max(overshoot * target_, absorbed)));
}

double RateController::picture_share() const {
    return static_cast<double>(bits_over(settings_.bits_per_second, settings_.frame_duration));
}

std::optional<Quantiser> RateController::b_under_references() {
    // Under a plan the first pass's costs share the bits out instead.
    if (type_ != PictureType::b || index_ < planned_.size()) return std::nullopt;
    double reference_step = last_step_of_type_[static_cast<std::size_t>(PictureType::p)];
    if (reference_step <= 0) reference_step = last_step_of_type_[static_cast<std::size_t>(PictureType::i)];
    if (reference_step <= 0) return std::nullopt;
    // The picture lies between the last two P pictures, the later coded just before it.
    if (earlier_p_step_ > 0) reference_step = std::sqrt(reference_step * earlier_p_step_);
    const Quantiser q = b_picture_quantiser(reference_step);
    const CostModel& m = model();
    if (!m.trained()) return q;
    // Finer where the share the B pictures start from affords it (content that costs next to
    // nothing: flat pictures whose slow change the coarser step would leave in the dead zone; the
    // share they learn only follows what they cost), a few steps a picture as every type, but no
    // finer than the references (finer, ball576 at 500 kbit/s swung between PQINDEX 3 and 5
    // around references at 3.5); never past the room, beyond which the picture would be coded again.
    const double affordable = target_ * b_target_share / b_cost_share_;
    int rung = std::min(q.rung(), m.quantiser_for(complexity(), affordable).rung());
    if (const double last = last_step_of_type_[static_cast<std::size_t>(PictureType::b)]; last > 0)
        rung = std::max(rung, Quantiser::at_least(last - finer_steps).rung());
    rung = std::max(rung, Quantiser::at_least(reference_step).rung());
    const int room = m.quantiser_for(complexity(), limit_aim * static_cast<double>(limit_)).rung();
    const Quantiser chosen = Quantiser::at_rung(std::max(rung, room));
    target_ = std::max(target_, m.predict(complexity(), chosen));
    ceiling_ = std::max(ceiling_, std::min(limit_, static_cast<std::int64_t>(overshoot * target_)));
    return chosen;
}

void RateController::follow_references(Quantiser q) {
    if (type_ != PictureType::p) return;
    earlier_p_step_ = last_step_of_type_[static_cast<std::size_t>(PictureType::p)];
    recent_p_step_ = recent_p_step_ > 0 ? recent_p_step_ + (q.step() - recent_p_step_) * p_step_weight : q.step();
    // Under a plan the first pass placed the B pictures, at its own quantiser. Without a bucket
    // the targets, not a steady step, spend the bits: a peak's one pass whose flat start turned
    // them off came out 11 % short (three B pictures, 100 kbit/s).
    if (!steered_by_bucket())
        b_pictures_pay_ = true;
    else if (b_pictures_pay_)
        b_pictures_pay_ = recent_p_step_ >= b_pictures_from_step;
    else
        b_pictures_pay_ = recent_p_step_ >= b_pictures_from_step * b_pictures_return_ratio;
}

std::optional<Quantiser> RateController::intra_under_predicted() {
    const double p_step = last_step_of_type_[static_cast<std::size_t>(PictureType::p)];
    const CostModel& m = model();
    if (p_step <= 0 || !m.trained()) return std::nullopt;
    // As fine as the room lets, the bucket or the peak's window absorbing the excess.
    const int room = m.quantiser_for(complexity(), limit_aim * static_cast<double>(limit_)).rung();
    // No coarser than the P pictures though: where that overflows the room it is coded again.
    const int p_rung = Quantiser::at_least(p_step).rung();
    const Quantiser q = Quantiser::at_rung(
        std::min(p_rung, whole_step_rung(std::max(Quantiser::at_least(p_step / intra_step_ratio).rung(), room))));
    target_ = std::max(target_, m.predict(complexity(), q));
    ceiling_ = limit_;
    return q;
}

std::optional<Quantiser> RateController::coded_as(PictureType type) {
    type_ = type;
    // The model chose for another type: the miss may be far past what the room suggests.
    ceiling_ = std::min(limit_, static_cast<std::int64_t>(overshoot * target_));
    // A scene cut is a key frame like any other for the P pictures after it (film528, one
    // pass: -7 % BD-rate, for one more I picture coded per cut).
    if (!steered_by_bucket()) return std::nullopt;
    if (type != PictureType::i) return steady_after_intra_trial();
    if (recodes_ > 0) return std::nullopt;
    const std::optional<Quantiser> q = intra_under_predicted();
    if (!q || q->rung() >= last_.rung()) return std::nullopt;
    last_ = *q;
    recodes_ = 1;
    return q;
}

std::optional<Quantiser> RateController::steady_after_intra_trial() {
    // The cut coded again finer came out a P picture (the encoder's test for a cut weighs the
    // quantiser too): at the key frame's step it would overspend (a short clip's motion went from
    // PQINDEX 8 to 4 at 2.4 shares), so it is coded once more at its own. Should that be a cut
    // again, it goes out so.
    if (recodes_ != 1 || steady_choice_.rung() >= coarsest_rung || last_.rung() >= steady_choice_.rung())
        return std::nullopt;
    recodes_ = 2;
    last_ = steady_choice_;
    target_ = std::min(model().predict(complexity(), last_), limit_aim * static_cast<double>(limit_));
    ceiling_ = steady_ceiling();
    return last_;
}

std::optional<Quantiser> RateController::retry(Quantiser q, std::int64_t bits) {
    ++statistics_.retries;
    model().update(complexity(), q, bits, model_weight_now());
    const auto memory = static_cast<std::size_t>(
        std::max<std::int64_t>(1, overshoot_memory_ticks / std::max<std::int64_t>(1, settings_.frame_duration)));
    Overshoot& o = overshoot_[static_cast<std::size_t>(type_)];
    // A finer quantiser costs more: the coarsest overshoot is what bounds.
    if (index_ >= o.until || q.rung() >= o.rung)
        o = {q.rung(), static_cast<double>(bits) / complexity(), index_ + memory};
    if (q.rung() >= coarsest_rung) return std::nullopt;
    // A steady P picture's target is what its step was predicted to cost, which a picture many times
    // over it (motion after still pictures) says little of: it aims at its share at least, not at a
    // step that would hold the pictures after it coarse (with misses held to 6 shares, aiming at the
    // target left screen720 at 250 kbit/s at 274.8 kbit/s and 47.40 dB against 291.7 and 49.08).
    const bool steady = type_ == PictureType::p && steady_choice_.rung() < coarsest_rung;
    const double aim = steady ? std::max(target_, picture_share()) : target_;
    const int next = std::max(q.rung() + 1, model().quantiser_for(complexity(), aim).rung());
    return Quantiser::at_rung(index_ < planned_.size() ? next : whole_step_rung(next));
}

void RateController::commit(Quantiser q, std::int64_t bits) {
    model().update(complexity(), q, bits, model_weight_now());
    if (bits > limit_) ++(is_reference(type_) ? statistics_.overflowed_key_frames : statistics_.overflowed_b_pictures);
    last_ = q;
    follow_references(q);
    last_step_of_type_[static_cast<std::size_t>(type_)] = q.step();
    spend(bits);
}

void RateController::commit_repeat(std::int64_t bits) {
    ++statistics_.repeats;
    spend(bits);
}

void RateController::spend(std::int64_t bits) {
    // The stream's first picture, coded before any P picture showed a step, is left to the bucket's
    // level: counted here it held the P pictures after it coarse for seconds (ball576, 250 kbit/s).
    if (steered_by_bucket() && statistics_.pictures > 0) {
        const double decay = std::exp(-static_cast<double>(settings_.frame_duration) / rate_memory_ticks);
        // A picture coded again coarser stands for the step chosen: what it cost there is no cost
        // of the coarser step (spikes coded at PQINDEX 31 held the rest coarse for seconds).
        const double step = type_ == PictureType::p ? std::min(last_.step(), chosen_step_) : last_.step();
        // An I picture's bits say nothing of the P step, whatever the ratio between them: counted,
        // a scene cut held the P pictures after it coarse for a second (film528 at 250 kbit/s).
        // The bucket's level pays for it.
        if (type_ != PictureType::i) {
            // The P step this picture stood for: a P picture's own, else the rate factor's, which B
            // pictures' targets do not follow.
            const double p_step = type_ == PictureType::p ? step : wanted_sum_ > 0 ? rate_factor_step() : step;
            rate_sum_ = rate_sum_ * decay + static_cast<double>(bits) * std::pow(p_step, predicted_exponent);
            wanted_sum_ = wanted_sum_ * decay +
                          static_cast<double>(bits_over(settings_.bits_per_second, settings_.frame_duration));
        }
    }
    if (type_ == PictureType::b && index_ >= planned_.size()) {
        // What B pictures at their step ratio cost against the references' base, so that the
        // references' targets leave them that.
        const auto per_picture = static_cast<double>(bits_over(settings_.bits_per_second, settings_.frame_duration));
        const double reference_base = per_picture / (1 - recent_b_share_ + recent_b_share_ * b_cost_share_);
        const double share =
            std::clamp(static_cast<double>(bits) / reference_base, b_cost_share_range[0], b_cost_share_range[1]);
        b_cost_share_ += (share - b_cost_share_) * b_cost_share_weight;
    }
    recent_b_share_ += ((is_reference(type_) ? 0.0 : 1.0) - recent_b_share_) * type_mix_weight;
    bucket_.add(bits);
    if (settings_.peak_bits > 0) peak_.add(time_, bits);
    if (index_ < planned_.size()) planned_total_ += planned_[index_];
    spent_total_ += bits;
    ++index_;
    ++statistics_.pictures;
    statistics_.max_fullness = std::max(statistics_.max_fullness, bucket_.fullness());
}

}  // namespace vc1
