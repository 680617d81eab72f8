// The coded bytes never depend on the encoder's thread count: the same sequence coded on 1, 2,
// 3 and 8 threads gives the same bytes and reconstruction picture for picture, at every effort,
// under every way of choosing quantisers, with pictures coded again, repeated and left out,
// and in streams of I pictures only.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "controlled_encode.h"
#include "rate_control.h"
#include "test_sequences.h"

namespace vc1::testing {
namespace {

enum class Rate {
    fixed,            // one quantiser for every picture
    own_target,       // the encoder's own search for a bit target (several trials per picture)
    constant,         // a leaky bucket: pictures coded again coarser, and repeated
    peak_two_passes,  // a first pass's plan under a peak rate
    recoded,          // each picture coded fine, forgotten, coded again; every fifth left out
};

struct Case {
    const char* name;
    int width;
    int height;
    Motion motion;
    int effort;
    Rate rate;
    int pictures = 10;
    int key_frame_spacing = 8;   // 1: I pictures only, their rows as a wavefront of their own
    int pqindex = 6;             // of Rate::fixed
    bool mode3_escapes = false;  // must meet them: the row whose escape sends the sizes matters
};

// 176x144 has 9 macroblock rows, so 8 threads are all at work; 120x72 is not a whole number
// of macroblocks.
const Case cases[] = {
    {"effort0_pan_fixed", 176, 144, Motion::pan, 0, Rate::fixed},
    {"effort1_fast_own_target", 176, 144, Motion::fast, 1, Rate::own_target},
    {"effort2_scene_cuts_constant", 176, 144, Motion::scene_cuts, 2, Rate::constant, 24},
    {"effort3_zoom_peak_two_passes", 176, 144, Motion::zoom, 3, Rate::peak_two_passes},
    {"effort4_wild_recoded", 176, 144, Motion::wild, 4, Rate::recoded},
    {"effort4_fast_constant", 120, 72, Motion::fast, 4, Rate::constant, 16},
    {"effort3_rush_own_target", 120, 72, Motion::rush, 3, Rate::own_target},
    {"effort2_still_recoded", 120, 72, Motion::still, 2, Rate::recoded},
    {"intra_fine_fixed", 176, 144, Motion::wild, 3, Rate::fixed, 4, 1, 1, true},
    {"intra_own_target", 120, 72, Motion::fast, 1, Rate::own_target, 6, 1},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr std::int64_t frame_duration = 333'333;

EncoderConfig config_for(const Case& c, int threads) {
    EncoderConfig config;
    config.width = c.width;
    config.height = c.height;
    config.frame_duration = frame_duration;
    config.pqindex = c.rate == Rate::fixed ? c.pqindex : 0;
    config.target_bits_per_picture = 3'000;
    config.key_frame_spacing = c.key_frame_spacing;
    config.effort = c.effort;
    config.threads = threads;
    return config;
}

RateSettings rate_settings(const Case& c) {
    RateSettings settings;
    settings.frame_duration = frame_duration;
    settings.bits_per_second = c.width * c.height * 2;
    if (c.rate == Rate::constant) {
        settings.buffer_bits = settings.bits_per_second / 4;
    } else {
        settings.peak_bits = settings.bits_per_second / 2;
        settings.peak_window = 5'000'000;
    }
    return settings;
}

// What the decoder gets (no bytes for a left-out picture) and what the encoder reconstructs.
struct CodedRun {
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<Picture> reconstructions;
    RateStatistics rate;
    int mode3_escapes = 0;
};

std::vector<FirstPassPicture> first_pass(const Case& c) {
    EncoderConfig config = config_for(c, 1);
    config.pqindex = first_pass_pqindex;
    Encoder encoder;
    EXPECT_EQ(encoder.configure(config), Status::ok);
    std::vector<FirstPassPicture> costs;
    for (int i = 0; i < c.pictures; ++i) {
        EncodedPicture out;
        EXPECT_EQ(encoder.encode(SequencePicture(c.width, c.height, c.motion, i).view(), out), Status::ok);
        costs.push_back({out.type, static_cast<std::uint32_t>(encoder.statistics().bits)});
    }
    return costs;
}

CodedRun code(const Case& c, int threads) {
    Encoder encoder;
    EXPECT_EQ(encoder.configure(config_for(c, threads)), Status::ok);
    RateController control(rate_settings(c));
    if (c.rate == Rate::peak_two_passes) {
        control.plan(first_pass(c));
    }
    CodedRun run;
    for (int i = 0; i < c.pictures; ++i) {
        const SequencePicture source(c.width, c.height, c.motion, i);
        EncodedPicture out;
        switch (c.rate) {
        case Rate::fixed:
        case Rate::own_target:
            EXPECT_EQ(encoder.encode(source.view(), out), Status::ok);
            break;
        case Rate::constant:
        case Rate::peak_two_passes:
            EXPECT_EQ(encode_controlled(encoder, control, source.view(), i * frame_duration, out), Status::ok);
            break;
        case Rate::recoded:
            EXPECT_EQ(encoder.encode(source.view(), 2, out), Status::ok);
            encoder.forget_last();
            if (i % 5 == 4) {
                out.bytes.clear();
                break;
            }
            EXPECT_EQ(encoder.encode(source.view(), 10, out), Status::ok);
            break;
        }
        run.mode3_escapes += encoder.statistics().escapes[2];
        run.pictures.push_back(out.bytes);
        run.reconstructions.push_back(encoder.reconstruction());
    }
    run.rate = control.statistics();
    return run;
}

class ThreadDeterminism : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadDeterminism, SameBytesForAnyThreadCount) {
    const Case& c = GetParam();
    const CodedRun one = code(c, 1);
    if (c.rate == Rate::constant) {
        EXPECT_GT(one.rate.retries + one.rate.repeats, 0) << "the bucket should have made pictures be coded again";
    }
    if (c.mode3_escapes) {
        EXPECT_GT(one.mode3_escapes, 0) << "the case should reach mode-3 escapes";
    }
    for (const int threads : {2, 3, 8}) {
        const CodedRun many = code(c, threads);
        ASSERT_EQ(many.pictures.size(), one.pictures.size());
        for (std::size_t i = 0; i < one.pictures.size(); ++i) {
            ASSERT_EQ(many.pictures[i], one.pictures[i]) << threads << " threads, picture " << i;
            const Picture& a = many.reconstructions[i];
            const Picture& b = one.reconstructions[i];
            ASSERT_TRUE(a.y == b.y && a.u == b.u && a.v == b.v) << threads << " threads, picture " << i;
        }
        EXPECT_EQ(many.rate.retries, one.rate.retries) << threads << " threads";
        EXPECT_EQ(many.rate.repeats, one.rate.repeats) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadDeterminism, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vc1::testing
