// Repeats: P pictures whose macroblocks are all skipped, which rate control sends where no
// quantiser fits. libavcodec must show the reference again, bit for bit, and the pictures
// after a repeat (whose rounding control and key-frame count moved on) must decode exactly.
#include <gtest/gtest.h>

#include <set>

#include "picture_compare.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

struct RepeatCase {
    const char* name;
    int width;
    int height;
    Motion motion;
    MotionMode mode;
    int effort;
    bool loop_filter;
    QuantizerMode quantizer = QuantizerMode::uniform;
    std::size_t most_bytes = 8;  // a repeat's size, the zero byte after P pictures included
    int pictures = 24;
    bool four_mv = false;  // the coded pictures hold 4MV macroblocks
};

// Repeated in runs of one, two and three, and just before the key frame at 12.
bool repeated(int i) {
    static const std::set<int> pictures = {2, 5, 6, 9, 10, 11, 15, 19, 20};
    return pictures.count(i) != 0;
}

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatPicture : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatPicture, ShowsTheReferenceAgainAndTheStreamGoesOnExactly) {
    const RepeatCase& c = GetParam();
    EncoderConfig config;
    config.width = c.width;
    config.height = c.height;
    config.frame_duration = 400'000;
    config.pqindex = 6;
    config.quantizer = c.quantizer;
    config.key_frame_spacing = 12;
    config.effort = c.effort;
    config.motion_mode = c.mode;
    config.loop_filter = c.loop_filter;
    Encoder encoder;
    ASSERT_EQ(encoder.configure(config), Status::ok);
    Wmv3Decoder decoder(c.width, c.height, encoder.codec_private_data());
    const int macroblocks = ((c.width + 15) / 16) * ((c.height + 15) / 16);
    int repeats = 0;
    int coded_after_repeat = 0;
    int four_mv = 0;
    bool after_repeat = false;
    int since_key = 11;
    Picture shown;
    for (int i = 0; i < c.pictures; ++i) {
        EncodedPicture out;
        const bool repeat = repeated(i) && encoder.next_type() == PictureType::p;
        if (repeat) {
            ASSERT_EQ(encoder.encode_repeat(out), Status::ok) << "picture " << i;
            const PictureStatistics& s = encoder.statistics();
            EXPECT_EQ(out.type, PictureType::p);
            EXPECT_FALSE(out.key_frame);
            EXPECT_EQ(s.skipped_macroblocks, macroblocks) << "picture " << i;
            EXPECT_EQ(s.inter_macroblocks + s.intra_macroblocks, 0);
            EXPECT_LE(out.bytes.size(), c.most_bytes) << "picture " << i;
            EXPECT_TRUE(same_picture(encoder.reconstruction(), shown)) << "picture " << i << " repeats the last";
            ++repeats;
        } else {
            const SequencePicture source(c.width, c.height, c.motion, i);
            ASSERT_EQ(encoder.encode(source.view(), out), Status::ok);
            four_mv += encoder.statistics().four_mv_macroblocks;
            coded_after_repeat += after_repeat && out.type == PictureType::p ? 1 : 0;
        }
        // Repeats count towards the key-frame schedule (scene cuts may come sooner).
        if (since_key + 1 >= 12) {
            EXPECT_TRUE(out.key_frame) << "picture " << i;
        }
        since_key = out.key_frame ? 0 : since_key + 1;
        Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(out.bytes, decoded, error)) << "picture " << i << ": " << error;
        ASSERT_TRUE(same_picture(decoded, encoder.reconstruction())) << "picture " << i << (repeat ? " (repeat)" : "");
        shown = encoder.reconstruction();
        after_repeat = repeat;
    }
    EXPECT_GE(repeats, 6);
    EXPECT_GT(coded_after_repeat, 0);
    if (c.four_mv) {
        EXPECT_GT(four_mv, 0);
    }
}

constexpr MotionMode bicubic = MotionMode::quarter_sample_bicubic;

const RepeatCase repeat_cases[] = {
    {"pan_effort4_filtered", 176, 144, Motion::pan, bicubic, 4, true},
    {"fast_4mv_filtered", 176, 144, Motion::fast, bicubic, 4, true, QuantizerMode::uniform, 8, 24, true},
    {"wild_unfiltered", 176, 144, Motion::wild, bicubic, 3, false},
    {"zoom_bilinear", 200, 120, Motion::zoom, MotionMode::half_sample_bilinear, 1, true},
    {"pan_half_sample_nonuniform", 176, 144, Motion::pan, MotionMode::automatic, 0, true, QuantizerMode::non_uniform},
    {"odd_size", 97, 61, Motion::pan, bicubic, 2, true},
    {"one_macroblock", 16, 16, Motion::fast, bicubic, 4, true, QuantizerMode::uniform, 5},
    // 45 macroblock rows: the skip plane goes out in a few bits per row or column.
    {"hd", 1280, 720, Motion::pan, bicubic, 1, true, QuantizerMode::uniform, 12, 14},
};

INSTANTIATE_TEST_SUITE_P(Sequences, RepeatPicture, ::testing::ValuesIn(repeat_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Only where a P picture may come: not first, not where the schedule wants a key frame, and
// not at all in a stream of key frames only.
TEST(RepeatPictureUse, RefusedWhereAKeyFrameIsDue) {
    for (const int spacing : {0, 1, 3}) {
        SCOPED_TRACE(::testing::Message() << "key-frame spacing " << spacing);
        EncoderConfig config;
        config.width = 32;
        config.height = 32;
        config.frame_duration = 400'000;
        config.pqindex = 8;
        config.key_frame_spacing = spacing;
        Encoder encoder;
        ASSERT_EQ(encoder.configure(config), Status::ok);
        EncodedPicture out;
        EXPECT_EQ(encoder.encode_repeat(out), Status::no_picture_to_repeat);
        const SequencePicture source(32, 32, Motion::pan, 0);
        ASSERT_EQ(encoder.encode(source.view(), out), Status::ok);
        for (int i = 1; i < 6; ++i) {
            const Status expected = encoder.next_type() == PictureType::p ? Status::ok : Status::no_picture_to_repeat;
            EXPECT_EQ(encoder.encode_repeat(out), expected) << "picture " << i;
            if (expected != Status::ok) {
                ASSERT_EQ(encoder.encode(source.view(), out), Status::ok);
            }
        }
    }
    Encoder unconfigured;
    EncodedPicture out;
    EXPECT_EQ(unconfigured.encode_repeat(out), Status::not_configured);
}

}  // namespace
}  // namespace vc1::testing
