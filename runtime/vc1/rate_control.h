// Picture-level rate control. The hard limits are a leaky bucket of the
// stream's bitrate and buffer, and optionally a cap on the bits within any
// window of a given length (a peak rate). Within them each picture gets a
// bit target (from the bucket's fullness, or from a plan made from a first
// pass), and the quantiser comes from a model of bits versus quantiser per
// picture type that learns from every coded picture.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "vc1_encoder.h"

namespace vc1 {

// A picture's quantiser: PQINDEX, and HALFQP, the half step above it, which only PQINDEX <= 8
// sends. The rungs of the ladder from the finest (1) to the coarsest (31) run in half steps
// to 8.5, then in whole ones.
struct Quantiser {
    int pqindex = 8;
    bool half_step = false;

    // The AC step in units of PQUANT.
    double step() const { return pqindex + (half_step ? 0.5 : 0.0); }
    int rung() const { return pqindex <= 8 ? 2 * (pqindex - 1) + (half_step ? 1 : 0) : pqindex + 7; }
    static Quantiser at_rung(int rung);
    // The finest whose step is at least `step`.
    static Quantiser at_least(double step);
    bool operator==(const Quantiser&) const = default;
};

inline constexpr int finest_rung = 0;
inline constexpr int coarsest_rung = 38;  // PQINDEX 31

// bits = complexity * scale * step^-exponent, scale learnt per type.
class CostModel {
public:
    explicit CostModel(double exponent) : exponent_(exponent) {}

    double predict(double complexity, Quantiser q) const;
    // The finest quantiser predicted to cost at most `bits`.
    Quantiser quantiser_for(double complexity, double bits) const;
    // The quantiser predicted to cost nearest `bits`, in proportion.
    Quantiser nearest_quantiser(double complexity, double bits) const;
    // Moves the scale `weight` of the way (in the log) to what the picture showed.
    void update(double complexity, Quantiser q, std::int64_t bits, double weight = 0.5);
    bool trained() const { return updates_ > 0; }

private:
    double step_for(double complexity, double bits) const;

    double exponent_;
    double log_scale_ = 0;
    int updates_ = 0;
};

// Fills with each picture's bits and drains at the bitrate; times in 100 ns.
class LeakyBucket {
public:
    LeakyBucket(std::int64_t bits_per_second, std::int64_t size_bits);

    void drain_to(std::int64_t time);
    void add(std::int64_t bits);
    // Whole bits in the bucket, rounded up.
    std::int64_t fullness() const;
    std::int64_t size() const { return size_; }
    // Bits the bitrate would have carried while the bucket stood empty.
    double idle_bits() const { return static_cast<double>(idle_) / 1e7; }

private:
    std::int64_t rate_;
    std::int64_t size_;
    std::int64_t content_ = 0;  // bits x 10^7, so that draining is exact
    std::int64_t time_ = 0;
    long double idle_ = 0;  // bits x 10^7
};

// The bits of the pictures less than `window` before the newest one.
class WindowCap {
public:
    WindowCap(std::int64_t max_bits, std::int64_t window) : max_bits_(max_bits), window_(window) {}

    // What a picture at `time` may take.
    std::int64_t room(std::int64_t time) const;
    void add(std::int64_t time, std::int64_t bits);

private:
    struct Entry {
        std::int64_t time;
        std::int64_t bits;
    };
    std::int64_t max_bits_;
    std::int64_t window_;
    std::deque<Entry> entries_;  // bounded by the pictures of one window
    std::int64_t sum_ = 0;
};

// File times have 1 ms resolution, so two pictures may come out up to this
// much closer (100 ns); the limits leave that slack.
inline constexpr std::int64_t file_time_slack = 20'000;

struct RateSettings {
    std::int64_t bits_per_second = 0;  // average
    std::int64_t frame_duration = 0;   // 100 ns
    // Leaky bucket at the average rate; 0 for a variable bitrate.
    std::int64_t buffer_bits = 0;
    // No more than peak_bits within any peak_window (100 ns); 0 = no cap.
    std::int64_t peak_bits = 0;
    std::int64_t peak_window = 0;
};

// A first pass codes at this quantiser, in the middle of the range that
// bitrates give, so that the real pass's quantisers are near it.
inline constexpr int first_pass_pqindex = 8;
inline constexpr Quantiser first_pass_quantiser{first_pass_pqindex, false};

// What a first pass learnt of one picture: its type and what it cost at the
// first pass's fixed quantiser.
struct FirstPassPicture {
    PictureType type = PictureType::i;
    std::uint32_t bits = 0;
};

// What the limits cost the stream: every picture is in it, but some only as repeats of the
// one before, and key frames (which are always coded) may have overflowed the buffer.
struct RateStatistics {
    std::int64_t pictures = 0;
    std::int64_t repeats = 0;                // P pictures that no quantiser fitted, repeated instead
    std::int64_t overflowed_key_frames = 0;  // key frames past the limit even at the coarsest
    std::int64_t overflowed_b_pictures = 0;  // B pictures past it, which have no repeat
    std::int64_t retries = 0;
    // The bucket just after a picture at its fullest: past its size where a key frame overflowed.
    std::int64_t max_fullness = 0;
};

class RateController {
public:
    explicit RateController(const RateSettings& settings);

    // Bits for the pictures to come, in order, spread by their first-pass
    // costs (at first_pass_pqindex), from which each type's model also starts.
    // Without a plan (or past its end) the target follows the bucket.
    void plan(std::span<const FirstPassPicture> pictures);

    // The quantiser for the next picture, which plays at `time`.
    Quantiser choose(PictureType type, std::int64_t time);
    // The most bits that picture may take: past this a P picture is repeated instead, and a
    // key frame overflows the buffer.
    std::int64_t limit() const { return limit_; }
    // The most it should take: past this, a coarser quantiser is tried
    // (where the model erred badly), and the coarsest is kept within limit().
    std::int64_t ceiling() const { return ceiling_; }
    // The picture cost `bits` at `q`, past the ceiling: a coarser
    // quantiser to try, or none at the coarsest.
    std::optional<Quantiser> retry(Quantiser q, std::int64_t bits);
    // The picture came out of another type than chosen for (a scene cut):
    // what it costs trains that type's model, and it is held to its target, not to the room.
    // Steered by the bucket, an I picture gets a finer quantiser to be coded again at, as a
    // scheduled key frame would have.
    std::optional<Quantiser> coded_as(PictureType type);
    // The picture went out coded at `q`; past the limit only a key frame or a B picture may.
    void commit(Quantiser q, std::int64_t bits);
    // The picture went out as a repeat of the one before, which costs the bucket `bits` too
    // but says nothing of what coding costs.
    void commit_repeat(std::int64_t bits);

    // Whether B pictures would pay at the step the references are coded at lately (one pass within
    // a bucket; always otherwise): the reorder queue places none while they would not.
    bool b_pictures_pay() const { return b_pictures_pay_; }

    const RateStatistics& statistics() const { return statistics_; }
    const RateSettings& settings() const { return settings_; }

private:
    void spend(std::int64_t bits);
    double target_bits() const;
    double complexity() const;
    double model_weight_now() const;
    // Without a plan, a B picture's quantiser: coarser than its two references' steps by the ratio
    // of b_picture_quantizer.h (as far as the room allows), its target and ceiling raised to
    // match; none before a reference.
    std::optional<Quantiser> b_under_references();
    // A reference went out at `q`: the step the B pictures after it lie against, and whether they pay.
    void follow_references(Quantiser q);
    // An I picture's quantiser from the P pictures' (finer, within the room), its target and
    // ceiling raised to match; none before a P picture was coded or a model trained.
    std::optional<Quantiser> intra_under_predicted();
    // One pass within a bucket, a P picture once one was coded: the step from the rate factor and
    // the bucket's level, near the last P picture's, within the room. `share_rung` is the rung the
    // picture's share of the bucket's bits asks for.
    int steady_rung(const CostModel& m, int share_rung) const;
    // A P picture chosen steady, coded as an I picture and again finer, came out a P picture:
    // the steady choice to code it at once more, or none.
    std::optional<Quantiser> steady_after_intra_trial();
    // The bitrate's share of one picture.
    double picture_share() const;
    // One pass within a bucket, a steady P picture's ceiling: a miss the bucket absorbs is kept.
    std::int64_t steady_ceiling() const;
    // The bucket's fullness one pass steers towards, before the bits the channel let pass unused.
    double steady_level() const;
    // The P step at which the pictures lately would have cost the bitrate's share.
    double rate_factor_step() const;
    // One pass within a leaky bucket, past any plan: the bucket's level sets the targets.
    bool steered_by_bucket() const { return index_ >= planned_.size() && settings_.buffer_bits > 0; }
    CostModel& model() { return models_[static_cast<std::size_t>(type_)]; }
    static constexpr std::size_t types = picture_type_count;

    RateSettings settings_;
    std::array<CostModel, types> models_;
    LeakyBucket bucket_;
    WindowCap peak_;
    std::vector<FirstPassPicture> first_pass_;
    std::vector<std::int64_t> planned_;
    std::int64_t plan_sum_ = 0;
    std::int64_t planned_total_ = 0;  // of the pictures chosen for so far
    std::int64_t spent_total_ = 0;
    std::size_t index_ = 0;  // pictures chosen for so far
    PictureType type_ = PictureType::i;
    std::int64_t time_ = 0;
    std::int64_t start_time_ = 0;  // the first picture's
    std::int64_t limit_ = 0;
    std::int64_t ceiling_ = 0;
    double target_ = 0;
    Quantiser last_;
    std::array<double, types> last_step_of_type_{};  // where each type was last committed, 0 before
    // The quantiser a type last overshot its ceiling at, and what that cost
    // per unit of complexity: the power law, fitted where the type is coded,
    // keeps predicting a cliff (grain out of the dead zone) away.
    struct Overshoot {
        int rung = -1;
        double bits_per_complexity = 0;
        std::size_t until = 0;  // pictures chosen for, after which it is tried again
    };
    std::array<Overshoot, types> overshoot_{};
    double earlier_p_step_ = 0;  // the P picture's before the last, 0 before
    double recent_p_step_ = 0;   // the P pictures' lately, 0 before
    bool b_pictures_pay_ = true;
    double recent_b_share_ = 0;  // of the pictures lately, the B and BI ones
    double b_cost_share_ = 0;    // what a B picture costs against a reference's base target
    double chosen_step_ = 0;     // what choose() gave the picture before any retry
    Quantiser steady_choice_;    // a steady P picture's choice, else the coarsest
    int recodes_ = 0;            // of the picture, for a change of type: 1 as an I picture, 2 back as P
    // Decayed sums over the pictures lately: bits times the P step that stood for them, to the
    // model's exponent, and the bitrate's share of each.
    double rate_sum_ = 0;
    double wanted_sum_ = 0;
    // Bits the bucket let pass unused lately, for one pass to make good.
    double recent_idle_ = 0;
    double idle_seen_ = 0;
    RateStatistics statistics_;
};

}  // namespace vc1
