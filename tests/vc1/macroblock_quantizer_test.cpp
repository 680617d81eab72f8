// Macroblocks at quantisers of their own (DQUANT = 1, MQDIFF per macroblock) decode with
// libavcodec to exactly the encoder's reconstruction: random quantisers of every MQDIFF form
// and the ABSMQ escape, over skipped, inter, 4MV and intra macroblocks (whose DC and AC
// predictors cross quantisers), odd sizes, uniform and non-uniform, with and without the loop
// filter, P pictures without macroblock quantisers (and with the half step) between them, and
// I pictures after them.
#include <gtest/gtest.h>

#include <random>

#include "picture_compare.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

struct QuantizerCase {
    int width;
    int height;
    Motion motion;
    int pqindex;
    int effort;
    QuantizerMode quantizer = QuantizerMode::uniform;
    bool loop_filter = true;
    int pictures = 24;
};

std::string case_name(const QuantizerCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + motion_name(c.motion) + "_q" +
           std::to_string(c.pqindex) + "_effort" + std::to_string(c.effort) +
           (c.quantizer == QuantizerMode::non_uniform ? "_nonuniform" : "") + (c.loop_filter ? "" : "_unfiltered");
}

// Per macroblock: mostly MQDIFF 0..6 above pqindex, some escapes to quantisers around it and
// a few to 1 and 2, with their longer DC differentials. Not so fine that a P picture costs more
// than a key frame and becomes one.
std::vector<std::uint8_t> random_quantizers(std::mt19937& random, int macroblocks, int pqindex) {
    std::vector<std::uint8_t> q(static_cast<std::size_t>(macroblocks));
    const int lowest = std::max(1, pqindex - 6);
    for (std::uint8_t& value : q) {
        const int kind = static_cast<int>(random() % 32);
        const int chosen = kind < 24   ? pqindex + static_cast<int>(random() % 7)
                           : kind < 31 ? lowest + static_cast<int>(random() % static_cast<unsigned>(32 - lowest))
                                       : 1 + static_cast<int>(random() % 2);
        value = static_cast<std::uint8_t>(std::min(chosen, 31));
    }
    return q;
}

struct QuantizerResult {
    int per_macroblock_pictures = 0;
    int intra = 0;
    int ac_predicted = 0;
    int four_mv = 0;
    int skipped = 0;
    int p_fixed_length_escapes = 0;
    int i_fixed_length_escapes = 0;
    std::vector<std::vector<std::uint8_t>> bytes;
};

QuantizerResult check_sequence(const QuantizerCase& c, int threads = 0) {
    Encoder encoder;
    EncoderConfig config;
    config.width = c.width;
    config.height = c.height;
    config.frame_duration = 333333;
    config.pqindex = c.pqindex;
    config.quantizer = c.quantizer;
    config.key_frame_spacing = 8;
    config.effort = c.effort;
    // Effort 4's 4MV macroblocks come with quarter-sample bicubic vectors, which the automatic
    // mode gives rendered pictures only.
    config.motion_mode = c.effort >= 4 ? MotionMode::quarter_sample_bicubic : MotionMode::automatic;
    config.loop_filter = c.loop_filter;
    config.macroblock_quantizers = true;
    config.threads = threads;
    EXPECT_EQ(encoder.configure(config), Status::ok);
    Wmv3Decoder decoder(c.width, c.height, encoder.codec_private_data());
    const int macroblocks = ((c.width + 15) / 16) * ((c.height + 15) / 16);
    std::mt19937 random(static_cast<unsigned>(c.width * 31 + c.height + c.pqindex));
    QuantizerResult result;
    for (int i = 0; i < c.pictures; ++i) {
        const SequencePicture source(c.width, c.height, c.motion, i);
        EncodedPicture encoded;
        // Every fourth picture at the picture's quantiser with the half step, where it has one;
        // the pictures before the key frames (every eighth) have macroblock quantisers.
        const bool own = i % 4 != 2;
        const Status status =
            own ? encoder.encode(source.view(), c.pqindex, random_quantizers(random, macroblocks, c.pqindex), encoded)
                : encoder.encode(source.view(), c.pqindex, true, encoded);
        EXPECT_EQ(status, Status::ok);
        const PictureStatistics& s = encoder.statistics();
        if (encoded.type == PictureType::p) {
            result.per_macroblock_pictures += own ? 1 : 0;
            result.intra += s.intra_macroblocks;
            result.ac_predicted += s.ac_predicted_macroblocks;
            result.four_mv += s.four_mv_macroblocks;
            result.skipped += s.skipped_macroblocks;
            result.p_fixed_length_escapes += own ? s.escapes[2] : 0;
        } else if (i > 0) {
            result.i_fixed_length_escapes += s.escapes[2];
        }
        result.bytes.push_back(encoded.bytes);
        const ::testing::AssertionResult same = decodes_to_reconstruction(decoder, encoder, encoded, i);
        if (!same) {
            ADD_FAILURE() << same.message();
            break;
        }
    }
    return result;
}

TEST(Vc1MacroblockQuantizers, RandomQuantizersDecodeExactly) {
    QuantizerResult total;
    for (const QuantizerCase& c : {
             QuantizerCase{176, 144, Motion::fast, 4, 3},
             QuantizerCase{176, 144, Motion::fast, 9, 4, QuantizerMode::non_uniform},
             QuantizerCase{97, 61, Motion::wild, 12, 4, QuantizerMode::uniform, false},
             QuantizerCase{200, 120, Motion::scene_cuts, 8, 2, QuantizerMode::non_uniform, false},
             QuantizerCase{17, 33, Motion::zoom, 3, 4},
             QuantizerCase{320, 240, Motion::pan, 20, 0},
         }) {
        SCOPED_TRACE(case_name(c));
        const QuantizerResult r = check_sequence(c);
        EXPECT_GT(r.per_macroblock_pictures, 0);
        total.intra += r.intra;
        total.ac_predicted += r.ac_predicted;
        total.four_mv += r.four_mv;
        total.skipped += r.skipped;
        total.p_fixed_length_escapes += r.p_fixed_length_escapes;
        total.i_fixed_length_escapes += r.i_fixed_length_escapes;
    }
    // What the cases are there for: each kind of macroblock, AC prediction across quantisers,
    // and mode-3 escapes in the pictures with macroblock quantisers and in I pictures after them.
    EXPECT_GT(total.intra, 0);
    EXPECT_GT(total.ac_predicted, 0);
    EXPECT_GT(total.four_mv, 0);
    EXPECT_GT(total.skipped, 0);
    EXPECT_GT(total.p_fixed_length_escapes, 0);
    EXPECT_GT(total.i_fixed_length_escapes, 0);
}

TEST(Vc1MacroblockQuantizers, SameBytesForAnyThreadCount) {
    const QuantizerCase c{176, 144, Motion::fast, 6, 4, QuantizerMode::uniform, true, 12};
    const QuantizerResult one = check_sequence(c, 1);
    const QuantizerResult four = check_sequence(c, 4);
    EXPECT_EQ(one.bytes, four.bytes);
}

TEST(Vc1MacroblockQuantizers, RejectsMapsItCannotCode) {
    EncoderConfig config;
    config.width = 32;
    config.height = 16;
    config.frame_duration = 333333;
    config.pqindex = 8;
    config.key_frame_spacing = 10;
    const SequencePicture source(32, 16, Motion::still, 0);
    EncodedPicture encoded;
    Encoder without;
    ASSERT_EQ(without.configure(config), Status::ok);
    EXPECT_EQ(without.encode(source.view(), 8, std::vector<std::uint8_t>{8, 8}, encoded), Status::invalid_quantizer);
    config.macroblock_quantizers = true;
    Encoder with;
    ASSERT_EQ(with.configure(config), Status::ok);
    EXPECT_EQ(with.encode(source.view(), 8, std::vector<std::uint8_t>{8}, encoded), Status::invalid_quantizer);
    EXPECT_EQ(with.encode(source.view(), 8, std::vector<std::uint8_t>{8, 0}, encoded), Status::invalid_quantizer);
    EXPECT_EQ(with.encode(source.view(), 8, std::vector<std::uint8_t>{8, 32}, encoded), Status::invalid_quantizer);
    EXPECT_EQ(with.encode(source.view(), 8, std::vector<std::uint8_t>{8, 31}, encoded), Status::ok);
}

}  // namespace
}  // namespace vc1::testing
