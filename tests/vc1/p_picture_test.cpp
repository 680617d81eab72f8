// P pictures decode with libavcodec to exactly the encoder's reconstruction over whole
// sequences: every kind of motion, both motion modes, low to high quantisers, sizes that are
// and are not multiples of 16, and every effort level.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "bitplane.h"
#include "picture_compare.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

struct SequenceCase {
    int width;
    int height;
    Motion motion;
    int pqindex;
    MotionMode mode;
    int pictures = 60;
    int effort = 3;
    int key_frame_spacing = 300;
    QuantizerMode quantizer = QuantizerMode::uniform;
    bool half_qp = false;
    bool loop_filter = true;
};

std::string mode_name(MotionMode mode) {
    switch (mode) {
    case MotionMode::automatic:
        return "automatic";
    case MotionMode::quarter_sample_bicubic:
        return "bicubic";
    case MotionMode::half_sample_bilinear:
        return "bilinear";
    }
    return "unknown";
}

std::string case_name(const SequenceCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + motion_name(c.motion) + "_q" +
           std::to_string(c.pqindex) + "_" + mode_name(c.mode) + "_effort" + std::to_string(c.effort) +
           (c.quantizer == QuantizerMode::non_uniform ? "_nonuniform" : "") + (c.half_qp ? "_halfqp" : "") +
           (c.loop_filter ? "" : "_unfiltered");
}

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << case_name(c); }

struct SequenceResult {
    int p_pictures = 0;
    int key_frames = 0;
    int skipped = 0;
    int inter = 0;
    int intra = 0;
    int four_mv = 0;
    int ac_predicted = 0;
    int transforms[4] = {0, 0, 0, 0};
    int transform_per_macroblock = 0;
    int transform_per_picture = 0;
    int largest_mvrange = 0;
    int predictions_from_outside = 0;
    int bilinear_pictures = 0;  // P pictures with half-sample bilinear vectors
    int mode_switches = 0;      // P pictures after a P picture of the other motion mode
    std::set<int> skip_bitplane_modes;
    std::set<int> four_mv_bitplane_modes;
};

SequenceResult check_sequence(const SequenceCase& c) {
    Encoder encoder;
    const EncoderConfig config = sequence_config(c);
    EXPECT_EQ(encoder.configure(config), Status::ok);
    Wmv3Decoder decoder(c.width, c.height, encoder.codec_private_data());
    SequenceResult result;
    int last_bilinear = -1;  // of the last picture, where it was a P picture
    for (int i = 0; i < c.pictures; ++i) {
        const SequencePicture source(c.width, c.height, c.motion, i);
        EncodedPicture encoded;
        EXPECT_EQ(encoder.encode(source.view(), encoded), Status::ok);
        const PictureStatistics& s = encoder.statistics();
        EXPECT_EQ(encoded.type, s.type);
        EXPECT_EQ(encoded.key_frame, encoded.type == PictureType::i);
        if (encoded.type == PictureType::p) {
            ++result.p_pictures;
            result.skipped += s.skipped_macroblocks;
            result.inter += s.inter_macroblocks;
            result.intra += s.intra_macroblocks;
            result.four_mv += s.four_mv_macroblocks;
            result.ac_predicted += s.ac_predicted_macroblocks;
            result.skip_bitplane_modes.insert(s.skip_bitplane_mode);
            for (int t = 0; t < 4; ++t) {
                result.transforms[t] += s.inter_blocks_by_transform[t];
            }
            result.transform_per_macroblock += s.transform_per_macroblock;
            result.transform_per_picture += s.transform_per_picture ? 1 : 0;
            result.largest_mvrange = std::max(result.largest_mvrange, s.mvrange);
            result.predictions_from_outside += s.predictions_from_outside;
            result.four_mv_bitplane_modes.insert(s.four_mv_bitplane_mode);
            result.bilinear_pictures += s.bilinear_motion ? 1 : 0;
            result.mode_switches += last_bilinear >= 0 && (last_bilinear == 1) != s.bilinear_motion ? 1 : 0;
            last_bilinear = s.bilinear_motion ? 1 : 0;
        } else {
            ++result.key_frames;
            last_bilinear = -1;
        }
        const ::testing::AssertionResult same = decodes_to_reconstruction(decoder, encoder, encoded, i);
        if (!same) {
            ADD_FAILURE() << same.message();
            break;
        }
    }
    return result;
}

class Vc1PSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Vc1PSequence, DecodesToTheReconstruction) {
    const SequenceResult r = check_sequence(GetParam());
    EXPECT_GT(r.p_pictures, 0);
    EXPECT_GT(r.inter, 0);
    // Every sequence moves content across the picture's edges.
    if (GetParam().motion != Motion::still) {
        EXPECT_GT(r.predictions_from_outside, 0);
    }
    if (GetParam().mode == MotionMode::quarter_sample_bicubic && GetParam().effort >= 4) {
        EXPECT_GT(r.four_mv, 0);
    }
    if (GetParam().effort >= 4) {
        for (int t = 0; t < 4; ++t) {
            EXPECT_GT(r.transforms[t], 0) << "transform size " << t;
        }
        EXPECT_GT(r.transform_per_macroblock, 0);
    }
}

constexpr MotionMode bicubic = MotionMode::quarter_sample_bicubic;
constexpr MotionMode bilinear = MotionMode::half_sample_bilinear;

INSTANTIATE_TEST_SUITE_P(
    Sequences, Vc1PSequence,
    ::testing::Values(
        SequenceCase{176, 144, Motion::pan, 4, bicubic}, SequenceCase{176, 144, Motion::pan, 4, bilinear},
        SequenceCase{176, 144, Motion::fast, 12, bicubic}, SequenceCase{176, 144, Motion::zoom, 20, bilinear},
        SequenceCase{176, 144, Motion::wild, 8, bicubic}, SequenceCase{176, 144, Motion::wild, 16, bilinear},
        SequenceCase{176, 144, Motion::scene_cuts, 6, bicubic},
        SequenceCase{176, 144, Motion::still, 2, bicubic, 60, 2, 300, QuantizerMode::uniform, true},
        SequenceCase{176, 144, Motion::fast, 31, bilinear, 60, 2, 300, QuantizerMode::non_uniform},
        SequenceCase{200, 120, Motion::pan, 9, bicubic, 60, 0},
        // Effort 0's own mode: half-sample bilinear vectors.
        SequenceCase{176, 144, Motion::wild, 12, MotionMode::automatic, 60, 0},
        SequenceCase{176, 144, Motion::fast, 10, bicubic, 60, 4, 300, QuantizerMode::uniform, false, false},
        SequenceCase{176, 144, Motion::zoom, 6, bilinear, 60, 1, 300, QuantizerMode::uniform, false, false},
        SequenceCase{200, 120, Motion::fast, 5, bilinear, 60, 4},
        SequenceCase{176, 144, Motion::wild, 8, bicubic, 60, 4}, SequenceCase{97, 61, Motion::pan, 10, bicubic, 60, 3},
        SequenceCase{640, 480, Motion::fast, 8, bicubic, 30, 1},
        SequenceCase{640, 480, Motion::scene_cuts, 24, bilinear, 25, 0},
        SequenceCase{1280, 720, Motion::pan, 14, bicubic, 15, 1},
        // The trellis's levels (effort 4) with the half step and the non-uniform quantiser.
        SequenceCase{176, 144, Motion::wild, 4, bicubic, 30, 4, 300, QuantizerMode::uniform, true},
        SequenceCase{176, 144, Motion::zoom, 6, bicubic, 30, 4, 300, QuantizerMode::non_uniform, true},
        SequenceCase{176, 144, Motion::fast, 17, bicubic, 30, 4, 300, QuantizerMode::non_uniform}),
    [](const ::testing::TestParamInfo<SequenceCase>& param) { return case_name(param.param); });

// The automatic mode chooses per picture from its content: runs of rendered-looking pictures
// between filmed ones switch MVMODE between P pictures (at effort 4 between 4MV's mixed mode and
// 1MV bilinear), and each picture decodes.
TEST(Vc1PMotionModes, ModesChosenPerPictureDecode) {
    for (const int effort : {0, 3, 4}) {
        SCOPED_TRACE(effort);
        const SequenceResult r =
            check_sequence({176, 144, Motion::rendered_runs, 6, MotionMode::automatic, 30, effort});
        EXPECT_GT(r.mode_switches, 2);
        EXPECT_GT(r.bilinear_pictures, 5);
        EXPECT_GT(r.p_pictures - r.bilinear_pictures, 5);
        // The rendered pictures' mixed mode sends a 4MV bitplane.
        EXPECT_EQ(r.four_mv_bitplane_modes.size() > 1, effort == 4);
    }
}

// Pictures of one macroblock or part of one, and one macroblock wide or tall.
TEST(Vc1PSmallPictures, DecodeToTheReconstruction) {
    for (const SequenceCase& c :
         {SequenceCase{1, 1, Motion::still, 8, bicubic, 12, 4}, SequenceCase{8, 8, Motion::still, 4, bilinear, 12, 4},
          SequenceCase{16, 16, Motion::pan, 8, bicubic, 12, 4}, SequenceCase{16, 96, Motion::fast, 6, bicubic, 12, 4},
          SequenceCase{96, 16, Motion::pan, 10, bicubic, 12, 4},
          SequenceCase{17, 15, Motion::zoom, 3, bicubic, 12, 4}}) {
        SCOPED_TRACE(case_name(c));
        const SequenceResult r = check_sequence(c);
        EXPECT_GT(r.p_pictures, 0);
    }
}

// Objects that move faster than the search follows leave intra macroblocks in P pictures,
// with and without AC prediction from intra neighbours.
TEST(Vc1PIntra, IntraMacroblocksInPPictures) {
    // Effort 4 decides their levels by the trellis.
    for (const int effort : {3, 4}) {
        const SequenceResult r = check_sequence({176, 144, Motion::fast, 6, bicubic, 60, effort});
        EXPECT_GT(r.intra, 0) << "effort " << effort;
        EXPECT_GT(r.ac_predicted, 0) << "effort " << effort;
        EXPECT_LT(r.ac_predicted, r.intra) << "effort " << effort;
    }
}

// With the variable-size transform on, pictures whose coded blocks are all 8x8 say so in
// their header, the others per macroblock; both decode.
TEST(Vc1PTransforms, PictureAndMacroblockSignalling) {
    const SequenceResult r = check_sequence({176, 144, Motion::pan, 20, bicubic, 30, 4});
    EXPECT_GT(r.transform_per_picture, 0);
    EXPECT_LT(r.transform_per_picture, r.p_pictures);
    EXPECT_GT(r.transform_per_macroblock, 0);
}

// Motion so fast that the vector range grows to its largest, and predictions that reach far
// past the picture's edges, decode exactly.
TEST(Vc1PVectors, LargestRangeAndVectorsPastTheEdges) {
    const SequenceResult r = check_sequence({640, 480, Motion::rush, 8, bicubic, 8, 2});
    EXPECT_EQ(r.largest_mvrange, 3);
    EXPECT_GT(r.predictions_from_outside, 0);
    EXPECT_GT(r.p_pictures, r.key_frames);
}

// The encoder picks each bitplane's cheapest coding per picture; over these sequences every
// one of the seven is picked for the skip plane and coded ones for the 4MV plane, and all decode.
TEST(Vc1PBitplanes, EveryCodingModeDecodes) {
    std::set<int> skip_modes;
    std::set<int> four_mv_modes;
    // 4MV macroblocks come at effort 4.
    for (const SequenceCase& c :
         {SequenceCase{176, 144, Motion::pan, 4, bicubic, 30, 4}, SequenceCase{176, 144, Motion::pan, 4, bilinear, 30},
          SequenceCase{176, 144, Motion::fast, 12, bicubic, 30, 4},
          SequenceCase{176, 144, Motion::still, 8, bicubic, 10}}) {
        SCOPED_TRACE(case_name(c));
        const SequenceResult r = check_sequence(c);
        skip_modes.insert(r.skip_bitplane_modes.begin(), r.skip_bitplane_modes.end());
        four_mv_modes.insert(r.four_mv_bitplane_modes.begin(), r.four_mv_bitplane_modes.end());
    }
    EXPECT_EQ(skip_modes, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
    four_mv_modes.erase(-1);
    four_mv_modes.erase(0);
    EXPECT_FALSE(four_mv_modes.empty()) << "the 4MV plane never went out in a coded mode";
}

// The choice counts the bits of the modes as they are written: on planes of every shape
// (odd and multiple-of-3 sides, where norm-6 codes columns and a row apart) and density, the
// coding chosen is what writing each way shows the fewest, the first of them in order.
TEST(Vc1PBitplanes, ChosenCodingIsTheFirstOfFewestWrittenBits) {
    std::mt19937 random(11);
    for (const auto& [width, height] : {std::pair{1, 1}, {5, 3}, {6, 4}, {7, 9}, {45, 33}, {80, 45}}) {
        for (const int ones_in_16 : {0, 1, 8, 15, 16}) {
            Bitplane plane{width, height, {}};
            for (int i = 0; i < width * height; ++i) {
                plane.bits.push_back(static_cast<int>(random() % 16) < ones_in_16 ? 1 : 0);
            }
            BitplaneCoding fewest{tables::Imode::raw, false, std::numeric_limits<std::int64_t>::max()};
            for (int m = 0; m <= static_cast<int>(tables::Imode::colskip); ++m) {
                for (const bool invert : {false, true}) {
                    const auto mode = static_cast<tables::Imode>(m);
                    if (mode == tables::Imode::raw && invert) {
                        continue;
                    }
                    BitWriter out;
                    write_bitplane(out, plane, {mode, invert, 0});
                    const std::int64_t bits = out.bit_count() + (mode == tables::Imode::raw ? width * height : 0);
                    if (bits < fewest.bits) {
                        fewest = {mode, invert, bits};
                    }
                }
            }
            const BitplaneCoding chosen = cheapest_bitplane_coding(plane);
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(ones_in_16));
            EXPECT_EQ(chosen.mode, fewest.mode);
            EXPECT_EQ(chosen.invert, fewest.invert);
            EXPECT_EQ(chosen.bits, fewest.bits);
        }
    }
}

// The differential fuzzer keeps decoders from stream to stream: restarted after a stream of P
// pictures (the rounding control moved on, references held), one takes a new stream from the
// same encoder configuration exactly as a fresh decoder would.
TEST(Vc1PStreams, RestartedDecoderTakesANewStream) {
    EncoderConfig config;
    config.width = 48;
    config.height = 32;
    config.frame_duration = 333333;
    config.pqindex = 5;
    config.key_frame_spacing = 300;
    config.effort = 4;
    Encoder encoder;
    ASSERT_EQ(encoder.configure(config), Status::ok);
    Wmv3Decoder decoder(config.width, config.height, encoder.codec_private_data());
    for (const Motion motion : {Motion::pan, Motion::still}) {
        SCOPED_TRACE(motion_name(motion));
        ASSERT_EQ(encoder.configure(config), Status::ok);
        decoder.restart();
        int p_pictures = 0;
        for (int i = 0; i < 5; ++i) {
            const SequencePicture source(config.width, config.height, motion, i);
            EncodedPicture encoded;
            ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
            p_pictures += encoded.type == PictureType::p ? 1 : 0;
            ASSERT_TRUE(decodes_to_reconstruction(decoder, encoder, encoded, i));
        }
        EXPECT_GE(p_pictures, 3);
    }
}

}  // namespace
}  // namespace vc1::testing
