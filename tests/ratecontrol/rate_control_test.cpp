// The rate-control model on simulated pictures whose cost follows a known
// law, and on real pictures through the encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

#include "b_picture_quantizer.h"
#include "bit_allocation.h"
#include "changing_clip.h"
#include "controlled_encode.h"
#include "rate_control.h"
#include "stream_measures.h"
#include "wmv3_decoder.h"

namespace rc::test {
namespace {

using vc1::PictureType;
using vc1::RateController;
using vc1::RateSettings;

constexpr std::int64_t frame = 400'000;  // 25 pictures per second
constexpr std::int64_t second = 10'000'000;

// One pass at 300 kbit/s within a bucket of three seconds, as most cases here run.
RateSettings one_pass_in_three_seconds() {
    RateSettings settings;
    settings.bits_per_second = 300'000;
    settings.frame_duration = frame;
    settings.buffer_bits = 900'000;
    return settings;
}

// What picture i costs at a quantiser: scale_i * step^-exponent.
struct CostLaw {
    const char* name;
    double exponent;
    std::function<double(int)> scale;
};

std::int64_t cost(const CostLaw& law, int i, double step) {
    return std::max<std::int64_t>(8, std::llround(law.scale(i) * std::pow(step, -law.exponent)));
}

struct Coded {
    std::vector<TimedSize> sizes;  // bytes per picture, repeats included
    std::vector<double> steps;     // of the coded pictures
    std::int64_t repeats = 0;
    std::int64_t overflowed_key_frames = 0;
    bool repeated_only_when_coarsest_failed = true;
};

// What a repeat (every macroblock skipped) costs.
constexpr std::int64_t repeat_bits = 80;

// Codes `count` pictures the way the writer does: choose, code, retry coarser,
// and at the coarsest keep a key frame whatever it costs and repeat a P
// picture that does not fit. Picture i costs bits_of(i, step); it is a key
// frame when i is a multiple of key_every (0: only the first).
Coded simulate(RateController& control, const std::function<std::int64_t(int, double)>& bits_of, int count,
               int key_every = 0) {
    Coded run;
    for (int i = 0; i < count; ++i) {
        const std::int64_t time = i * frame;
        const bool key = i == 0 || (key_every > 0 && i % key_every == 0);
        vc1::Quantiser q = control.choose(key ? PictureType::i : PictureType::p, time);
        for (;;) {
            const std::int64_t bits = bits_of(i, q.step());
            const bool fits = bits <= control.ceiling();
            const std::optional<vc1::Quantiser> next = fits ? std::nullopt : control.retry(q, bits);
            if (fits || (!next && (bits <= control.limit() || key))) {
                if (bits > control.limit()) ++run.overflowed_key_frames;
                control.commit(q, bits);
                run.sizes.push_back({time / 10'000, bits / 8});
                run.steps.push_back(q.step());
                break;
            }
            if (!next) {
                if (q.pqindex != 31) run.repeated_only_when_coarsest_failed = false;
                control.commit_repeat(repeat_bits);
                run.sizes.push_back({time / 10'000, repeat_bits / 8});
                ++run.repeats;
                break;
            }
            EXPECT_GT(next->rung(), q.rung());
            q = *next;
        }
    }
    return run;
}

Coded simulate(RateController& control, const CostLaw& law, int count, int key_every = 0) {
    return simulate(
        control, [&law](int i, double step) { return cost(law, i, step); }, count, key_every);
}

// Grain that a fine quantiser no longer zeroes: the half step 2.5 (PQINDEX 2 with HALFQP)
// costs four times what 3 does, and the rate's 12 kbit per picture falls between.
std::int64_t grain_cliff(int, double step) { return std::llround(step < 3 ? 120'000 / step : 30'000 / step); }

// At 100 kbit/s a picture gets 4 kbit; a quantiser near 10 gives that for a
// steady scale of 50 000.
std::vector<CostLaw> adversarial_laws() {
    return {
        {"steady", 1.1, [](int) { return 50'000.0; }},
        {"spikes_every_fiftieth", 1.1, [](int i) { return i % 50 == 0 ? 5'000'000.0 : 20'000.0; }},
        {"random_three_decades", 0.7,
         [](int i) {
             std::mt19937 g(static_cast<std::uint32_t>(i));
             return std::pow(10.0, 2 + 3 * std::uniform_real_distribution<double>(0, 1)(g));
         }},
        {"cut_to_hundredfold", 2.0, [](int i) { return i < 100 ? 5'000.0 : 500'000.0; }},
        {"hard_then_trivial", 1.1, [](int i) { return i < 100 ? 150'000.0 : 500.0; }},
        // At the coarsest quantiser every other picture still costs 64 kbit,
        // far beyond what the rate carries: some must be repeats.
        {"too_hard_for_the_buffer", 1.0, [](int i) { return i % 2 ? 2'000'000.0 : 30'000.0; }},
    };
}

class Adversarial : public ::testing::TestWithParam<CostLaw> {};

TEST_P(Adversarial, TheLeakyBucketNeverOverflows) {
    RateSettings settings;
    settings.bits_per_second = 100'000;
    settings.frame_duration = frame;
    settings.buffer_bits = 150'000;  // 1.5 s
    RateController control(settings);
    const Coded run = simulate(control, GetParam(), 400);
    EXPECT_LE(bucket_peak(run.sizes, 100'000), 150'000.0);
    EXPECT_LE(control.statistics().max_fullness, 150'000);
    EXPECT_TRUE(run.repeated_only_when_coarsest_failed);
    EXPECT_EQ(control.statistics().pictures, 400);
    EXPECT_EQ(control.statistics().repeats, run.repeats);
    EXPECT_EQ(control.statistics().overflowed_key_frames, 0);
    if (std::string(GetParam().name) == "too_hard_for_the_buffer") {
        EXPECT_GT(run.repeats, 0);
    } else {
        EXPECT_EQ(run.repeats, 0);
    }
}

TEST_P(Adversarial, NoWindowExceedsThePeakCap) {
    RateSettings settings;
    settings.bits_per_second = 100'000;
    settings.frame_duration = frame;
    settings.peak_bits = 250'000 * 6;
    settings.peak_window = 6 * second;
    RateController control(settings);
    const Coded run = simulate(control, GetParam(), 400);
    EXPECT_LE(window_peak_bitrate(run.sizes, 6000), 250'000.0);
    EXPECT_TRUE(run.repeated_only_when_coarsest_failed);
}

INSTANTIATE_TEST_SUITE_P(CostLaws, Adversarial, ::testing::ValuesIn(adversarial_laws()),
                         [](const auto& test) { return std::string(test.param.name); });

// Key frames that cost more than the bucket holds even at the coarsest quantiser go out all
// the same (a stream starts and seeks on them); the P pictures after each are repeated until
// the bucket has drained below its size, and then coded again.
TEST(RateControl, KeyFramesAlwaysGoOutAndRepeatsDrainTheirOverflow) {
    RateSettings settings;
    settings.bits_per_second = 100'000;
    settings.frame_duration = frame;
    settings.buffer_bits = 150'000;
    RateController control(settings);
    // 194 kbit key frames at the coarsest every 2 s; P pictures of about the rate's share.
    const CostLaw law{"huge_key_frames", 1.0, [](int i) { return i % 50 == 0 ? 6'000'000.0 : 40'000.0; }};
    const Coded run = simulate(control, law, 400, 50);
    ASSERT_EQ(run.sizes.size(), 400u);
    EXPECT_EQ(control.statistics().pictures, 400);
    EXPECT_EQ(run.overflowed_key_frames, 8);
    EXPECT_EQ(control.statistics().overflowed_key_frames, 8);
    EXPECT_EQ(control.statistics().repeats, run.repeats);
    EXPECT_TRUE(run.repeated_only_when_coarsest_failed);
    // The largest level is a key frame's on top of a bucket that held its size.
    EXPECT_GT(control.statistics().max_fullness, 194'000);
    EXPECT_LE(control.statistics().max_fullness, 194'000 + 150'000);
    // Sizes in whole bytes: a few bits less per picture.
    const auto fullest = static_cast<double>(control.statistics().max_fullness);
    EXPECT_NEAR(bucket_peak(run.sizes, 100'000), fullest, 0.002 * fullest);
    // While the bucket stands over its size, every P picture is a repeat; after that they are
    // coded again, before the next key frame.
    double level = 0;
    int coded_p = 0;
    for (std::size_t i = 0; i < run.sizes.size(); ++i) {
        level = std::max(0.0, level - 100'000 * 0.04) + 8.0 * static_cast<double>(run.sizes[i].bytes);
        if (i % 50 == 0) {
            if (i > 0) {
                EXPECT_GT(coded_p, 0) << "no P picture coded before picture " << i;
            }
            coded_p = 0;
            continue;
        }
        if (level > 150'000) {
            EXPECT_EQ(run.sizes[i].bytes, repeat_bits / 8) << "picture " << i;
        }
        coded_p += run.sizes[i].bytes != repeat_bits / 8 ? 1 : 0;
    }
    EXPECT_GT(coded_p, 0);
    EXPECT_GT(run.repeats, 8 * 5);
}

TEST(RateControl, ConstantBitrateSettlesOnTheRateAndOneQuantiser) {
    for (double exponent : {0.7, 1.1, 1.6}) {
        // About PQINDEX 10 for the 12 kbit each picture gets.
        const CostLaw law{"steady", exponent, [exponent](int) { return 12'000.0 * std::pow(10.0, exponent); }};
        RateSettings settings = one_pass_in_three_seconds();
        RateController control(settings);
        const Coded run = simulate(control, law, 400);
        // After 4 s, the next 12 s.
        const std::vector<TimedSize> settled(run.sizes.begin() + 100, run.sizes.end());
        EXPECT_NEAR(average_bitrate(settled, 12.0), 300'000.0, 300'000.0 * 0.03) << "exponent " << exponent;
        const auto [low, high] = std::minmax_element(run.steps.begin() + 100, run.steps.end());
        EXPECT_LE(*high - *low, 1) << "exponent " << exponent;
    }
}

// Grain that a finer step lets through makes bits fall steeply with the step (phone1080: 37 kB
// at PQINDEX 2, 6 kB at 4): one pass holds such pictures, whose cost varies from one to the next,
// near one step, on the half steps too, instead of swinging between whole steps around the rate.
TEST(RateControl, OnePassHoldsSteepNoisyPicturesNearOneStep) {
    RateSettings settings = one_pass_in_three_seconds();
    RateController control(settings);
    // About 2.75 for the 12 kbit each picture gets, each picture's cost 30 % either way.
    const CostLaw law{"steep_noisy", 2.5,
                      [](int i) { return 12'000.0 * std::pow(2.75, 2.5) * (1 + 0.3 * std::sin(i * 1.7)); }};
    const Coded run = simulate(control, law, 400);
    const std::vector<TimedSize> settled(run.sizes.begin() + 100, run.sizes.end());
    EXPECT_NEAR(average_bitrate(settled, 12.0), 300'000.0, 300'000.0 * 0.03);
    const std::vector<double> steps(run.steps.begin() + 100, run.steps.end());
    const auto [low, high] = std::minmax_element(steps.begin(), steps.end());
    EXPECT_LE(*high - *low, 1.5);
    // Most pictures within a half step of the middle one.
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted[sorted.size() / 2];
    EXPECT_GT(std::count_if(steps.begin(), steps.end(), [&](double s) { return std::abs(s - middle) <= 0.5; }),
              static_cast<std::ptrdiff_t>(steps.size() * 3 / 4));
    EXPECT_GT(std::count_if(steps.begin(), steps.end(), [](double s) { return s != std::floor(s); }), 0);
}

// A picture far over its target that the bucket has room for is kept: the
// pictures after it pay, and no picture is coded twice.
TEST(RateControl, AConstantBitrateKeepsAMissTheBucketAbsorbs) {
    RateSettings settings = one_pass_in_three_seconds();
    RateController control(settings);
    const Coded run = simulate(control, grain_cliff, 400);
    EXPECT_EQ(control.statistics().retries, 0);
    EXPECT_EQ(run.repeats, 0);
    EXPECT_LE(bucket_peak(run.sizes, 300'000), 900'000.0);
    EXPECT_NEAR(average_bitrate(run.sizes, 16.0), 300'000.0, 300'000.0 * 0.05);
    // The rate lies between 2.5 and 3: one pass takes both, the half step too.
    EXPECT_GT(std::count(run.steps.begin(), run.steps.end(), 2.5), 0);
    EXPECT_GT(std::count(run.steps.begin(), run.steps.end(), 3.0), 0);
}

// Motion after still pictures, which took the quantiser to the finest, costs many shares there. Early
// in a clip, past the bucket's level, that is coded again, aiming at the picture's share: a clip that
// ends soon would keep the excess.
TEST(RateControl, OnePassCodesAgainAMissThatAShortClipCouldNotRepay) {
    const int count = 40;
    const int motion_start = 8;
    const auto bits_of = [&](int i, double step) {
        if (i == 0) return std::llround(150'000 * std::pow(step, -0.8));
        return i < motion_start ? std::int64_t{200} : std::llround(160'000 * std::pow(step, -1.1));
    };
    const RateSettings settings = one_pass_in_three_seconds();
    RateController control(settings);
    const Coded run = simulate(control, bits_of, count);
    const double share = 300'000.0 / 25;
    EXPECT_GT(control.statistics().retries, 0);
    EXPECT_EQ(run.repeats, 0);
    // At the finest step the motion's first picture would cost 13 shares.
    EXPECT_LE(static_cast<double>(run.sizes[motion_start].bytes * 8), 10 * share);
    EXPECT_LE(bucket_peak(run.sizes, 300'000), static_cast<double>(settings.buffer_bits));
    // Coded again near its share (step 10.6), not at a step that holds the pictures after it coarse.
    const std::vector<double> motion(run.steps.begin() + motion_start, run.steps.end());
    EXPECT_LE(*std::max_element(motion.begin(), motion.end()), 2 * 10.6);
}

// Where a miss is coded again (a peak's window with little room), the quantiser that missed
// is not tried again for a while, however cheap the one above it makes it look.
TEST(RateControl, AQuantiserThatOvershotIsNotTriedAgainSoon) {
    RateSettings settings;
    settings.bits_per_second = 300'000;
    settings.frame_duration = frame;
    settings.peak_bits = 400'000 / 2;
    settings.peak_window = second / 2;
    RateController control(settings);
    simulate(control, grain_cliff, 400);
    // 16 s: about one trial per 2 s at each of the two rungs past the cliff (2 and 2.5), not
    // one every other picture.
    EXPECT_GT(control.statistics().retries, 0);
    EXPECT_LE(control.statistics().retries, 20);
}

TEST(RateControl, EachPictureTypeLearnsItsOwnCost) {
    vc1::CostModel model(1.0);
    EXPECT_FALSE(model.trained());
    using vc1::Quantiser;
    model.update(1.0, {10, false}, 10'000);  // 10 kbit at PQINDEX 10
    EXPECT_TRUE(model.trained());
    EXPECT_NEAR(model.predict(1.0, {10, false}), 10'000, 1);
    EXPECT_NEAR(model.predict(1.0, {5, false}), 20'000, 1);
    EXPECT_NEAR(model.predict(1.0, {4, true}), 22'222, 1);  // the half step: 4.5
    EXPECT_NEAR(model.predict(3.0, {10, false}), 30'000, 1);
    // Half steps where PQINDEX <= 8 can send them, whole ones above: the finest rung within
    // the bits, or the nearest in proportion.
    struct Case {
        double bits;  // at steps of 10 / bits * 10'000
        Quantiser within;
        Quantiser nearest;
    };
    for (const Case& c :
         {Case{20'000, {5, false}, {5, false}}, Case{19'500, {5, true}, {5, false}}, Case{18'500, {5, true}, {5, true}},
          Case{30'000, {3, true}, {3, true}}, Case{11'700, {9, false}, {8, true}},
          Case{10'600, {10, false}, {9, false}}, Case{10'500, {10, false}, {10, false}}}) {
        EXPECT_EQ(model.quantiser_for(1.0, c.bits), c.within) << c.bits;
        EXPECT_EQ(model.nearest_quantiser(1.0, c.bits), c.nearest) << c.bits;
    }
    EXPECT_EQ(model.quantiser_for(1.0, 1e9), (Quantiser{1, false}));
    EXPECT_EQ(model.quantiser_for(1.0, 1), (Quantiser{31, false}));
    // A new observation moves the scale half way (in the log).
    model.update(1.0, {10, false}, 40'000);
    EXPECT_NEAR(model.predict(1.0, {10, false}), 20'000, 1);
}

// Cheap pictures at a coarse quantiser say little of what a fine one costs:
// each picture may go only a few steps finer than its type's last, while a
// costly one sends the next coarser at once; the types keep their own.
TEST(RateControl, TheQuantiserGrowsFinerAFewStepsAPictureAndCoarserAtOnce) {
    RateSettings settings = one_pass_in_three_seconds();
    RateController control(settings);
    std::int64_t time = 0;
    const vc1::Quantiser q = control.choose(PictureType::i, time);
    control.commit(q, 12'000);
    time += frame;
    ASSERT_EQ(control.choose(PictureType::p, time), q);  // an untrained type starts where the last picture was
    control.commit({20, false}, 100);
    // The I picture at the rate's bits per picture is not held by the P pictures' quantiser.
    time += frame;
    EXPECT_LT(control.choose(PictureType::i, time).pqindex, 18);
    control.commit(q, 12'000);
    // Two whole steps a picture.
    vc1::Quantiser last{20, false};
    for (const double expected : {18.0, 16.0, 14.0, 12.0, 10.0, 8.0, 6.0}) {
        time += frame;
        const vc1::Quantiser next = control.choose(PictureType::p, time);
        EXPECT_EQ(next.step(), expected) << "after " << last.step();
        control.commit(next, 100);
        last = next;
    }
    time += frame;
    control.choose(PictureType::p, time);
    control.commit(last, 400'000);
    time += frame;
    EXPECT_GT(control.choose(PictureType::p, time).rung(), last.rung() + 2);
}

// One pass in a bucket codes a key frame at half the P pictures' step (which the pictures predicting from
// it repay), as far as the bucket has room, and still meets the rate.
TEST(RateControl, OnePassKeyFramesAreCodedAtHalfThePStep) {
    struct Case {
        const char* name;
        std::int64_t buffer_bits;
        double intra_scale;  // an I picture costs this many times a P picture at the same step
        bool room_for_half_step;
    };
    for (const Case& c : {Case{"room", 900'000, 6, true}, Case{"small bucket", 60'000, 3, false}}) {
        RateSettings settings;
        settings.bits_per_second = 300'000;
        settings.frame_duration = frame;
        settings.buffer_bits = c.buffer_bits;
        RateController control(settings);
        const int key_every = 50;
        const Coded run = simulate(
            control,
            [&](int i, double step) {
                return std::llround((i % key_every == 0 ? c.intra_scale : 1) * 100'000 * std::pow(step, -1.1));
            },
            500, key_every);
        EXPECT_LE(bucket_peak(run.sizes, 300'000), static_cast<double>(c.buffer_bits)) << c.name;
        EXPECT_NEAR(average_bitrate(std::vector<TimedSize>(run.sizes.begin() + 100, run.sizes.end()), 16.0), 300'000,
                    300'000 * 0.05)
            << c.name;
        EXPECT_EQ(run.repeats, 0) << c.name;
        for (int key = 2 * key_every; key < 500; key += key_every) {
            const double p_step = run.steps[static_cast<std::size_t>(key - 1)];
            const double i_step = run.steps[static_cast<std::size_t>(key)];
            // Whole steps, as one pass codes.
            const double half = vc1::Quantiser::at_least(std::ceil(p_step / 2)).step();
            if (c.room_for_half_step)
                EXPECT_EQ(i_step, half) << c.name << " key " << key;
            else  // held to the room instead, but no coarser than the P pictures
                EXPECT_GT(i_step, half) << c.name << " key " << key;
            EXPECT_LE(i_step, p_step) << c.name << " key " << key;
        }
    }
}

// One pass codes a B picture a step ratio coarser than the P pictures around it, finer only where
// its share of the bits affords more but never finer than their mean step; its key frames still at half
// the P pictures' step; and meets the rate with them.
TEST(RateControl, OnePassBPicturesFollowTheirReferencesAStepRatioCoarser) {
    RateSettings settings = one_pass_in_three_seconds();
    RateController control(settings);
    const int count = 480;
    const int settled = 100;
    const int key_every = 48;
    const int group = 3;  // a reference, then the two B pictures before it
    std::vector<TimedSize> sizes;
    double p_step = 0;
    double earlier_p_step = 0;
    int settled_b = 0;
    int at_ratio = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t time = i * frame;
        const bool key = i % key_every == 0;
        const PictureType type = key ? PictureType::i : i % group == 0 ? PictureType::p : PictureType::b;
        const vc1::Quantiser q = control.choose(type, time);
        // A B picture costs half what a P picture does at one step, an I picture six times.
        const double scale = type == PictureType::i ? 6 : type == PictureType::b ? 0.5 : 1;
        const auto bits = std::llround(scale * 100'000 * std::pow(q.step(), -1.1));
        ASSERT_LE(bits, control.ceiling()) << i;
        control.commit(q, bits);
        sizes.push_back({time / 10'000, bits / 8});
        if (type == PictureType::b && p_step > 0) {
            // Against both references around it, the later coded just before it.
            const double references = earlier_p_step > 0 ? std::sqrt(p_step * earlier_p_step) : p_step;
            const vc1::Quantiser ratio = vc1::b_picture_quantiser(references);
            EXPECT_GE(q.step(), vc1::Quantiser::at_least(references).step()) << i;
            if (i >= settled) {
                ++settled_b;
                at_ratio += q == ratio ? 1 : 0;
            }
        } else if (type == PictureType::i && i >= 2 * key_every) {
            EXPECT_EQ(q.step(), vc1::Quantiser::at_least(std::ceil(p_step / 2)).step()) << i;
        }
        if (type == PictureType::p) {
            earlier_p_step = p_step;
            p_step = q.step();
        }
    }
    // Past the start, off only where the P pictures' step moved faster than a picture may follow.
    EXPECT_GE(at_ratio, settled_b * 9 / 10);
    EXPECT_NEAR(average_bitrate(std::vector<TimedSize>(sizes.begin() + settled, sizes.end()), (count - settled) * 0.04),
                300'000, 300'000 * 0.05);
}

// A B picture's step: the rung nearest the references' times a ratio that grows with the step,
// half steps too, always at least a rung coarser, within the ladder.
TEST(RateControl, BPictureQuantiserGrowsCoarserWithTheReferencesStep) {
    struct Case {
        double reference_step;
        vc1::Quantiser expected;
    };
    for (const Case& c : std::vector<Case>{
             {1.0, {1, true}},   // 1.2 is nearest 1, the references' own
             {3.0, {3, true}},   // 3.6: nearer 3.5 than 4
             {4.0, {5, false}},  // 5.2
             {4.75, {6, true}},  // between references at 4.5 and 5: 6.5
             {5.0, {7, false}},
             {8.0, {11, false}},  // 11.2, whole steps only up there
             {31.0, {31, false}},
         }) {
        EXPECT_EQ(vc1::b_picture_quantiser(c.reference_step), c.expected) << c.reference_step;
    }
}

// B pictures pay where the references' step is coarse: one pass says so from the P pictures'
// step lately, which content that costs little at the bitrate (a fine step) turns off and
// content that costs much turns on again; a plan, whose first pass placed them, keeps them.
TEST(RateControl, BPicturesPayOnlyWhereTheReferencesStepIsCoarse) {
    struct Case {
        const char* name;
        std::vector<double> scales;  // of the P pictures' cost law, in turn, 200 pictures each
        bool planned;
        bool pay;
    };
    for (const Case& c : std::vector<Case>{
             {"coarse", {1.0}, false, true},
             {"fine", {0.2}, false, false},
             {"fine, then coarse again", {1.0, 0.2, 3.0}, false, true},
             {"coarse, then fine", {3.0, 0.2}, false, false},
             {"fine under a plan", {0.2}, true, true},
         }) {
        SCOPED_TRACE(c.name);
        RateController control(one_pass_in_three_seconds());
        if (c.planned) control.plan(std::vector<vc1::FirstPassPicture>(1000, {PictureType::p, 12'000}));
        EXPECT_TRUE(control.b_pictures_pay());
        int i = 0;
        double last_step = 0;
        for (const double scale : c.scales) {
            for (int n = 0; n < 200; ++n, ++i) {
                const PictureType type = i % 100 == 0 ? PictureType::i : PictureType::p;
                const vc1::Quantiser q = control.choose(type, i * frame);
                const double bits = (type == PictureType::i ? 6 : scale) * 100'000 * std::pow(q.step(), -1.1);
                control.commit(q, std::llround(bits));
                if (type == PictureType::p) last_step = q.step();
            }
        }
        EXPECT_EQ(control.b_pictures_pay(), c.pay) << "last P step " << last_step;
        // Off only below the threshold, on again only above it.
        if (!c.planned) {
            EXPECT_EQ(last_step >= vc1::b_pictures_from_step, c.pay) << last_step;
        }
    }
}

// A P picture that came out an I picture (a scene cut) is coded again finer, at half the P
// pictures' step, in one pass; under a plan it is held to its planned bits as it is.
TEST(RateControl, ASceneCutInOnePassIsCodedAgainAsAKeyFrame) {
    RateSettings settings = one_pass_in_three_seconds();
    for (const bool planned : {false, true}) {
        RateController control(settings);
        if (planned) control.plan(std::vector<vc1::FirstPassPicture>(40, {PictureType::p, 12'000}));
        std::int64_t time = 0;
        control.commit(control.choose(PictureType::i, time), 40'000);
        vc1::Quantiser p{};
        for (int i = 1; i < 30; ++i) {
            time += frame;
            p = control.choose(PictureType::p, time);
            control.commit(p, 12'000);
        }
        time += frame;
        const vc1::Quantiser chosen = control.choose(PictureType::p, time);
        const std::optional<vc1::Quantiser> again = control.coded_as(PictureType::i);
        if (planned) {
            EXPECT_FALSE(again);
            continue;
        }
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, vc1::Quantiser::at_least(std::ceil(p.step() / 2))) << "P step " << p.step();
        EXPECT_LT(again->rung(), chosen.rung());
        EXPECT_GE(control.ceiling(), 40'000);  // the bucket absorbs what the finer step costs
        // Coded again, it came out an I picture: no third time.
        EXPECT_FALSE(control.coded_as(PictureType::i));
    }
}

// The scene cut coded again finer came out a P picture after all (the encoder's test for a cut
// weighs the quantiser): it is coded once more at the step chosen for it, not kept at the key
// frame's; and should that be a cut again, it goes out so.
TEST(RateControl, ACutThatComesOutAPPictureWhenCodedFinerGoesBackToItsStep) {
    RateSettings settings = one_pass_in_three_seconds();
    RateController control(settings);
    std::int64_t time = 0;
    control.commit(control.choose(PictureType::i, time), 40'000);
    for (int i = 1; i < 30; ++i) {
        time += frame;
        control.commit(control.choose(PictureType::p, time), 12'000);
    }
    time += frame;
    const vc1::Quantiser chosen = control.choose(PictureType::p, time);
    const std::optional<vc1::Quantiser> finer = control.coded_as(PictureType::i);
    ASSERT_TRUE(finer);
    ASSERT_LT(finer->rung(), chosen.rung());
    const std::optional<vc1::Quantiser> back = control.coded_as(PictureType::p);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, chosen);
    EXPECT_FALSE(control.coded_as(PictureType::i));
    EXPECT_FALSE(control.coded_as(PictureType::p));
}

TEST(LeakyBucket, DrainsAtTheRateAndCountsTheTimeItStoodEmpty) {
    vc1::LeakyBucket bucket(1'000, 10'000);
    bucket.add(3'000);
    bucket.drain_to(second);
    EXPECT_EQ(bucket.fullness(), 2'000);
    bucket.drain_to(second + second / 4);
    EXPECT_EQ(bucket.fullness(), 1'750);
    bucket.drain_to(5 * second);
    EXPECT_EQ(bucket.fullness(), 0);
    EXPECT_NEAR(bucket.idle_bits(), 2'000, 1e-6);
    bucket.drain_to(4 * second);  // time does not run back
    EXPECT_EQ(bucket.fullness(), 0);
}

TEST(WindowCap, CountsOnlyThePicturesWithinTheWindow) {
    vc1::WindowCap cap(1'000, 10 * frame);
    cap.add(0, 600);
    cap.add(5 * frame, 300);
    EXPECT_EQ(cap.room(9 * frame), 100);
    EXPECT_EQ(cap.room(10 * frame), 700);  // the first left the window
    EXPECT_EQ(cap.room(15 * frame), 1'000);
}

struct PlanCase {
    const char* name;
    std::int64_t buffer_bits;
    std::int64_t peak_bits;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, SpendsTheBudgetByCostWithinTheLimits) {
    // Cheap, then twenty times as costly, then in between.
    std::vector<double> costs;
    for (int i = 0; i < 300; ++i)
        costs.push_back(i < 100 ? 1'000 : i < 200 ? 20'000 : 5'000);
    RateSettings settings;
    settings.bits_per_second = 100'000;
    settings.frame_duration = frame;
    settings.buffer_bits = GetParam().buffer_bits;
    settings.peak_bits = GetParam().peak_bits;
    settings.peak_window = 6 * second;
    const std::vector<std::int64_t> plan = vc1::plan_bits(costs, {}, settings);
    ASSERT_EQ(plan.size(), costs.size());
    const double total = static_cast<double>(std::accumulate(plan.begin(), plan.end(), std::int64_t{0}));
    EXPECT_NEAR(total, 100'000 * 12.0, 100'000 * 12.0 * 0.001);
    std::vector<TimedSize> sizes;
    for (std::size_t i = 0; i < plan.size(); ++i)
        sizes.push_back({static_cast<std::int64_t>(i) * 40, plan[i] / 8});
    if (settings.buffer_bits > 0) {
        EXPECT_LE(bucket_peak(sizes, 100'000), 0.8 * double(settings.buffer_bits) + 64);
    }
    if (settings.peak_bits > 0) {
        EXPECT_LE(window_peak_bitrate(sizes, 6000) * 6, 0.9 * double(settings.peak_bits) + 64);
    }
    // Unlimited, the bits follow the costs: one quantiser throughout. A limit
    // takes from the costly stretch and gives to the others, each stretch
    // still at one quantiser where no limit cuts through it.
    RateSettings unlimited = settings;
    unlimited.buffer_bits = 0;
    unlimited.peak_bits = 0;
    const std::vector<std::int64_t> free_plan = vc1::plan_bits(costs, {}, unlimited);
    EXPECT_NEAR(double(free_plan[150]) / double(free_plan[50]), 20.0, 0.1);
    EXPECT_NEAR(double(free_plan[250]) / double(free_plan[50]), 5.0, 0.1);
    EXPECT_LE(plan[150], free_plan[150]);
    EXPECT_GE(plan[50], free_plan[50]);
    EXPECT_GT(plan[150], plan[50]);
    EXPECT_EQ(plan[10], plan[60]);
}

const PlanCase plan_cases[] = {
    {"unlimited", 0, 0},
    {"bucket_of_three_seconds", 300'000, 0},
    {"peak_of_one_and_a_half_times", 0, 150'000 * 6},
};

INSTANTIATE_TEST_SUITE_P(Limits, Plan, ::testing::ValuesIn(plan_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RateControl, APlanFromTheFirstPassHoldsTheQuantiserSteadierThanOnePass) {
    // The real pass costs what the first pass measured at PQINDEX 8.
    const CostLaw law{"sections", 1.1, [](int i) { return (i < 100 ? 50'000.0 : i < 200 ? 900'000.0 : 300'000.0); }};
    std::vector<vc1::FirstPassPicture> first_pass;
    for (int i = 0; i < 300; ++i)
        first_pass.push_back({PictureType::i, static_cast<std::uint32_t>(cost(law, i, 8))});
    RateSettings settings = one_pass_in_three_seconds();
    const auto spread = [](const Coded& run) {
        const auto [low, high] = std::minmax_element(run.steps.begin() + 10, run.steps.end());
        return *high - *low;
    };
    RateController one(settings);
    const Coded one_pass = simulate(one, law, 300);
    RateController two(settings);
    two.plan(first_pass);
    const Coded two_pass = simulate(two, law, 300);
    EXPECT_LT(spread(two_pass), spread(one_pass));
    EXPECT_NEAR(average_bitrate(two_pass.sizes, 12.0), 300'000, 300'000 * 0.02);
    EXPECT_LE(bucket_peak(two_pass.sizes, 300'000), 900'000.0);
}

// Under a plan the key frames are coded finer than the P pictures around them, which predict from
// them, as one pass codes them; the first pass measured every type at one quantiser.
TEST(RateControl, TwoPassKeyFramesAreCodedFinerThanThePPictures) {
    const int key_every = 50;
    const int count = 500;
    const auto bits_of = [&](int i, double step) {
        return std::llround((i % key_every == 0 ? 6 : 1) * 100'000 * std::pow(step, -0.8));
    };
    std::vector<vc1::FirstPassPicture> first_pass;
    for (int i = 0; i < count; ++i)
        first_pass.push_back({i % key_every == 0 ? PictureType::i : PictureType::p,
                              static_cast<std::uint32_t>(bits_of(i, vc1::first_pass_quantiser.step()))});
    RateSettings settings = one_pass_in_three_seconds();
    RateController control(settings);
    control.plan(first_pass);
    const Coded run = simulate(control, bits_of, count, key_every);
    EXPECT_NEAR(average_bitrate(run.sizes, count / 25.0), 300'000, 300'000 * 0.02);
    EXPECT_LE(bucket_peak(run.sizes, 300'000), 900'000.0);
    EXPECT_EQ(run.repeats, 0);
    for (int key = key_every; key < count; key += key_every) {
        const double p_step = run.steps[static_cast<std::size_t>(key - 1)];
        const double i_step = run.steps[static_cast<std::size_t>(key)];
        EXPECT_LE(i_step, p_step / 1.4) << "key " << key;
        EXPECT_GE(i_step, p_step / 2.5) << "key " << key;
    }
}

TEST(RateControl, PastThePlansEndTheRateGoesOn) {
    // The first pass saw 200 pictures; the real pass brings 300.
    const CostLaw law{"sections", 0.8, [](int i) { return i < 100 ? 6'000.0 : 60'000.0; }};
    std::vector<vc1::FirstPassPicture> first_pass;
    for (int i = 0; i < 200; ++i)
        first_pass.push_back({PictureType::i, static_cast<std::uint32_t>(cost(law, i, 8))});
    for (const bool constant : {true, false}) {
        RateSettings settings;
        settings.bits_per_second = 100'000;
        settings.frame_duration = frame;
        settings.buffer_bits = constant ? 300'000 : 0;
        RateController control(settings);
        control.plan(first_pass);
        const Coded run = simulate(control, law, 300);
        ASSERT_EQ(run.sizes.size(), 300u);
        EXPECT_NEAR(average_bitrate(run.sizes, 12.0), 100'000, 100'000 * 0.05) << (constant ? "CBR" : "VBR");
        const std::vector<TimedSize> after(run.sizes.begin() + 220, run.sizes.end());
        EXPECT_NEAR(average_bitrate(after, 80 / 25.0), 100'000, 100'000 * 0.1) << (constant ? "CBR" : "VBR");
    }
}

// Real pictures: noise that no quantiser brings within a tiny buffer. As a P picture (a
// scene cut the schedule did not ask for) it is repeated; as a scheduled key frame it goes
// out and overflows the buffer. Every picture has bytes, and all decode to the encoder's
// reconstruction.
struct NoiseCase {
    const char* name;
    int key_frame_spacing;
    bool all_noise;  // else every fifth picture (4, 9, ...)
};

void PrintTo(const NoiseCase& c, std::ostream* out) { *out << c.name; }

class ControlledNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(ControlledNoise, RepeatsWhatDoesNotFitAndKeepsKeyFrames) {
    const NoiseCase& c = GetParam();
    vc1::Encoder encoder;
    vc1::EncoderConfig config;
    config.width = 64;
    config.height = 64;
    config.frame_duration = frame;
    config.target_bits_per_picture = 1'000;
    config.key_frame_spacing = c.key_frame_spacing;
    ASSERT_EQ(encoder.configure(config), vc1::Status::ok);
    vc1::testing::Wmv3Decoder decoder(64, 64, encoder.codec_private_data());
    std::vector<std::uint8_t> y(64 * 64), u(32 * 32, 128), v(32 * 32, 128);
    std::mt19937 random(7);
    RateSettings settings;
    settings.bits_per_second = 25'000;
    settings.frame_duration = frame;
    settings.buffer_bits = 6'000;  // a noise picture takes 9.6 kbit at the coarsest
    RateController control(settings);
    std::vector<TimedSize> sizes;
    int repeats = 0;
    int noise_repeated = 0;
    vc1::Picture shown;
    for (int i = 0; i < 50; ++i) {
        const bool noise = c.all_noise || i % 5 == 4;
        for (auto& sample : y)
            sample = noise ? static_cast<std::uint8_t>(random()) : 100;
        vc1::EncodedPicture out;
        const vc1::PictureView picture{{y.data(), 64}, {u.data(), 32}, {v.data(), 32}};
        const bool key_due = encoder.next_type() == PictureType::i;
        const std::int64_t repeats_before = control.statistics().repeats;
        ASSERT_EQ(vc1::encode_controlled(encoder, control, picture, i * frame, out), vc1::Status::ok);
        ASSERT_FALSE(out.bytes.empty()) << "picture " << i;
        if (key_due) {
            EXPECT_TRUE(out.key_frame) << "picture " << i << ": a scheduled key frame always goes out";
        }
        const vc1::Picture& own = encoder.reconstruction();
        if (control.statistics().repeats > repeats_before) {
            ++repeats;
            noise_repeated += noise ? 1 : 0;
            EXPECT_FALSE(out.key_frame);
            EXPECT_LE(out.bytes.size(), 4u) << "picture " << i;
            EXPECT_TRUE(own.y == shown.y && own.u == shown.u && own.v == shown.v) << "picture " << i;
        }
        sizes.push_back({i * 40, static_cast<std::int64_t>(out.bytes.size())});
        vc1::Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(out.bytes, decoded, error)) << "picture " << i << ": " << error;
        EXPECT_TRUE(decoded.y == own.y && decoded.u == own.u && decoded.v == own.v) << "picture " << i;
        shown = own;
    }
    EXPECT_EQ(control.statistics().pictures, 50);
    EXPECT_EQ(control.statistics().repeats, repeats);
    EXPECT_GT(control.statistics().retries, 0);
    if (c.all_noise) {
        // Key frames alone need more than the rate: the bucket only grows.
        EXPECT_EQ(control.statistics().overflowed_key_frames, 10);
        EXPECT_EQ(repeats, 40);
        EXPECT_GT(control.statistics().max_fullness, 5 * 9'600);
        EXPECT_NEAR(bucket_peak(sizes, 25'000), static_cast<double>(control.statistics().max_fullness), 64);
    } else {
        EXPECT_EQ(control.statistics().overflowed_key_frames, 0);
        EXPECT_EQ(noise_repeated, 10);
        EXPECT_EQ(repeats, 10);
        EXPECT_LE(bucket_peak(sizes, 25'000), 6'000.0);
    }
}

const NoiseCase noise_cases[] = {
    {"noise_in_p_pictures", 50, false},
    {"noise_in_key_frames_too", 5, true},
};

INSTANTIATE_TEST_SUITE_P(Placement, ControlledNoise, ::testing::ValuesIn(noise_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Every picture written under rate control decodes to the encoder's own
// reconstruction, also after pictures coded again coarser or repeated: a P
// picture is predicted from what the decoder has.
TEST(ControlledEncode, WrittenPicturesDecodeToTheEncodersReconstruction) {
    const ClipShape shape{.width = 96, .height = 64, .static_frames = 10, .motion_frames = 30, .cut_frames = 20};
    vc1::Encoder encoder;
    vc1::EncoderConfig config;
    config.width = shape.width;
    config.height = shape.height;
    config.frame_duration = frame;
    config.target_bits_per_picture = 2'000;
    config.key_frame_spacing = 25;
    ASSERT_EQ(encoder.configure(config), vc1::Status::ok);
    RateSettings settings;
    settings.bits_per_second = 50'000;
    settings.frame_duration = frame;
    settings.buffer_bits = 25'000;
    RateController control(settings);
    vc1::testing::Wmv3Decoder decoder(shape.width, shape.height, encoder.codec_private_data());
    int written = 0;
    int predicted_after_trial = 0;  // P pictures after a trial coded again, or after a repeat
    bool repeated_before = false;
    for (int i = 0; i < shape.frames(); ++i) {
        const std::vector<std::uint8_t> frame_bytes = clip_frame(shape, i);
        const std::uint8_t* u = frame_bytes.data() + shape.width * shape.height;
        const std::uint8_t* v = u + (shape.width / 2) * (shape.height / 2);
        const vc1::PictureView picture{{frame_bytes.data(), shape.width}, {u, shape.width / 2}, {v, shape.width / 2}};
        vc1::EncodedPicture out;
        const std::int64_t retries = control.statistics().retries;
        const std::int64_t repeats = control.statistics().repeats;
        ASSERT_EQ(vc1::encode_controlled(encoder, control, picture, i * frame, out), vc1::Status::ok);
        ASSERT_FALSE(out.bytes.empty()) << "picture " << i;
        ++written;
        const bool repeat = control.statistics().repeats > repeats;
        if (!out.key_frame && !repeat && (control.statistics().retries > retries || repeated_before))
            ++predicted_after_trial;
        vc1::Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(out.bytes, decoded, error)) << "picture " << i << ": " << error;
        const vc1::Picture& own = encoder.reconstruction();
        EXPECT_TRUE(decoded.y == own.y && decoded.u == own.u && decoded.v == own.v) << "picture " << i;
        repeated_before = repeat;
    }
    EXPECT_GT(control.statistics().retries, 0);
    EXPECT_GT(control.statistics().repeats, 0);
    EXPECT_EQ(written, shape.frames());
    EXPECT_GT(predicted_after_trial, 0);
}

}  // namespace
}  // namespace rc::test
