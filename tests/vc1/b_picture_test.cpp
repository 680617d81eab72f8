// B and BI pictures decode with libavcodec, in decode order, to exactly the encoder's
// reconstruction in display order: groups of 1 to 7 B pictures between references, every
// macroblock prediction, both motion modes, quantiser settings, sizes that are and are not
// multiples of 16, and the loop filter on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "picture_compare.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

struct BCase {
    int width = 176;
    int height = 144;
    Motion motion = Motion::pan;
    int pqindex = 8;
    MotionMode mode = MotionMode::quarter_sample_bicubic;
    int b_pictures = 2;  // per group
    int groups = 4;
    int effort = 2;
    bool loop_filter = true;
    QuantizerMode quantizer = QuantizerMode::uniform;
    bool half_qp = false;
    int bi_group = -1;  // the group whose B pictures are coded as BI
    int key_frame_spacing = 300;
    int threads = 1;
    // Each B picture first coded coarser and forgotten (forget_last), as a rate control
    // that misses does; only the second coding goes to the decoder.
    bool recode = false;
    // P pictures with macroblock quantisers; the B pictures' headers then say theirs have none.
    int adaptive_quantization = 0;
};

struct BResult {
    int b_pictures = 0;
    int bi_pictures = 0;
    int macroblocks[4] = {0, 0, 0, 0};  // direct, forward, backward, interpolated
    int skipped[4] = {0, 0, 0, 0};
    int intra = 0;
    int ac_predicted = 0;
    int transforms[4] = {0, 0, 0, 0};  // coded inter blocks: 8x8, 8x4, 4x8, 4x4
    int transform_per_macroblock = 0;
    std::set<int> skip_modes;
    std::set<int> direct_modes;
    // BFRACTIONs (reduced n/d as 8n + d) of pictures with direct macroblocks whose co-located
    // vectors are not all zero.
    std::set<int> direct_fractions;
    int four_mv_in_references = 0;  // co-located 4MV macroblocks
    int bilinear_b_pictures = 0;    // with half-sample bilinear vectors
    int unlike_reference = 0;       // B pictures of another motion mode than their backward reference
    int intra_in_references = 0;
    std::vector<std::vector<std::uint8_t>> frames;  // decode order
};

std::string describe_case(const BCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " " + motion_name(c.motion) + " q" +
           std::to_string(c.pqindex) + " b" + std::to_string(c.b_pictures) + " effort" + std::to_string(c.effort) +
           (c.mode == MotionMode::half_sample_bilinear ? " bilinear"
            : c.mode == MotionMode::automatic          ? " automatic"
                                                       : "") +
           (c.loop_filter ? "" : " unfiltered") + (c.quantizer == QuantizerMode::non_uniform ? " nonuniform" : "") +
           (c.half_qp ? " halfqp" : "") + (c.bi_group >= 0 ? " bi" + std::to_string(c.bi_group) : "") +
           (c.key_frame_spacing < 300 ? " keys" + std::to_string(c.key_frame_spacing) : "") + " threads" +
           std::to_string(c.threads) + (c.recode ? " recode" : "") + (c.adaptive_quantization > 0 ? " aq" : "");
}

// Codes I0, then per group P(n+k) and B(n+1) .. B(n+k-1); decodes in that order and compares
// what the decoder shows, in display order, with the reconstructions.
BResult check_b_sequence(const BCase& c) {
    SCOPED_TRACE(describe_case(c));
    Encoder encoder;
    EncoderConfig config = sequence_config(c);
    config.max_b_pictures = 7;
    config.threads = c.threads;
    config.adaptive_quantization = c.adaptive_quantization;
    EXPECT_EQ(encoder.configure(config), Status::ok);
    Wmv3Decoder decoder(c.width, c.height, encoder.codec_private_data());
    std::vector<Picture> expected;  // display order
    std::vector<Picture> decoded;
    BResult result;
    std::string error;
    const auto send = [&](const EncodedPicture& encoded) {
        result.frames.push_back(encoded.bytes);
        if (!decoder.decode_delayed(encoded.bytes, decoded, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    };
    const int k = c.b_pictures + 1;
    const int pictures = 1 + c.groups * k;
    expected.resize(static_cast<std::size_t>(pictures));
    EncodedPicture encoded;
    EXPECT_EQ(encoder.encode(SequencePicture(c.width, c.height, c.motion, 0).view(), encoded), Status::ok);
    expected[0] = encoder.reconstruction();
    if (!send(encoded)) {
        return result;
    }
    for (int g = 0; g < c.groups; ++g) {
        const int n = g * k;
        EXPECT_EQ(encoder.encode(SequencePicture(c.width, c.height, c.motion, n + k).view(), encoded), Status::ok);
        expected[static_cast<std::size_t>(n + k)] = encoder.reconstruction();
        const bool moving_reference = encoded.type == PictureType::p && encoder.statistics().inter_macroblocks > 0;
        const bool bilinear_reference = encoder.statistics().bilinear_motion;
        if (encoded.type == PictureType::p) {
            result.four_mv_in_references += encoder.statistics().four_mv_macroblocks;
            result.intra_in_references += encoder.statistics().intra_macroblocks;
        }
        if (!send(encoded)) {
            return result;
        }
        const bool bi = g == c.bi_group;
        for (int j = 1; j < k; ++j) {
            const SequencePicture source(c.width, c.height, c.motion, n + j);
            if (c.recode) {
                const int coarser = std::min(c.pqindex + 6, 31);
                EXPECT_EQ(bi ? encoder.encode_bi(source.view(), coarser, false, encoded)
                             : encoder.encode_b(source.view(), coarser, false, j, k, encoded),
                          Status::ok);
                encoder.forget_last();
            }
            const Status status = bi ? encoder.encode_bi(source.view(), c.pqindex, c.half_qp, encoded)
                                     : encoder.encode_b(source.view(), c.pqindex, c.half_qp, j, k, encoded);
            EXPECT_EQ(status, Status::ok);
            const PictureStatistics& s = encoder.statistics();
            EXPECT_EQ(encoded.type, bi ? PictureType::bi : PictureType::b);
            EXPECT_EQ(s.type, encoded.type);
            EXPECT_FALSE(encoded.key_frame);
            if (bi) {
                ++result.bi_pictures;
            } else {
                ++result.b_pictures;
                for (int t = 0; t < 4; ++t) {
                    result.macroblocks[t] += s.b_macroblocks[t];
                    result.skipped[t] += s.b_skipped_macroblocks[t];
                }
                for (int t = 0; t < 4; ++t) {
                    result.transforms[t] += s.inter_blocks_by_transform[t];
                }
                result.transform_per_macroblock += s.transform_per_macroblock;
                result.bilinear_b_pictures += s.bilinear_motion ? 1 : 0;
                result.unlike_reference +=
                    encoded.type == PictureType::b && s.bilinear_motion != bilinear_reference ? 1 : 0;
                result.intra += s.intra_macroblocks;
                result.ac_predicted += s.ac_predicted_macroblocks;
                if (moving_reference && s.b_macroblocks[0] > 0 && c.motion != Motion::still) {
                    const int divisor = std::gcd(j, k);
                    result.direct_fractions.insert(8 * (j / divisor) + k / divisor);
                }
                result.skip_modes.insert(s.skip_bitplane_mode);
                result.direct_modes.insert(s.direct_bitplane_mode);
            }
            expected[static_cast<std::size_t>(n + j)] = encoder.reconstruction();
            if (!send(encoded)) {
                return result;
            }
        }
    }
    if (!decoder.flush(decoded, error)) {
        ADD_FAILURE() << error;
        return result;
    }
    EXPECT_EQ(decoded.size(), expected.size());
    for (std::size_t i = 0; i < std::min(decoded.size(), expected.size()); ++i) {
        const ::testing::AssertionResult same = same_picture(decoded[i], expected[i]);
        if (!same) {
            ADD_FAILURE() << "picture " << i << " in display order: " << same.message();
            break;
        }
    }
    return result;
}

BResult sum(const std::vector<BCase>& cases) {
    BResult total;
    for (const BCase& c : cases) {
        const BResult r = check_b_sequence(c);
        total.b_pictures += r.b_pictures;
        total.bi_pictures += r.bi_pictures;
        for (int t = 0; t < 4; ++t) {
            total.macroblocks[t] += r.macroblocks[t];
            total.skipped[t] += r.skipped[t];
        }
        for (int t = 0; t < 4; ++t) {
            total.transforms[t] += r.transforms[t];
        }
        total.transform_per_macroblock += r.transform_per_macroblock;
        total.intra += r.intra;
        total.ac_predicted += r.ac_predicted;
        total.skip_modes.insert(r.skip_modes.begin(), r.skip_modes.end());
        total.direct_fractions.insert(r.direct_fractions.begin(), r.direct_fractions.end());
        total.four_mv_in_references += r.four_mv_in_references;
        total.intra_in_references += r.intra_in_references;
        total.direct_modes.insert(r.direct_modes.begin(), r.direct_modes.end());
    }
    return total;
}

constexpr MotionMode bilinear = MotionMode::half_sample_bilinear;

// The automatic mode chooses each B picture's from its own content, also where its references
// took the other: rendered-looking P pictures (4MV's mixed mode at effort 4) between filmed B
// pictures, and all of it decodes.
TEST(Vc1BPictures, MotionModesChosenPerPictureDecode) {
    for (const int effort : {0, 3, 4}) {
        BCase c;
        c.motion = Motion::rendered_runs;
        c.mode = MotionMode::automatic;
        c.pqindex = 6;
        c.groups = 6;
        c.effort = effort;
        const BResult r = check_b_sequence(c);
        EXPECT_GT(r.bilinear_b_pictures, 0) << "effort " << effort;
        EXPECT_LT(r.bilinear_b_pictures, r.b_pictures) << "effort " << effort;
        EXPECT_GT(r.unlike_reference, 2) << "effort " << effort;
    }
}

// Groups of every length (so every BFRACTION), both motion modes, the quantiser settings and
// efforts: every macroblock prediction, skipped and coded, and every bitplane coding appears
// somewhere, and all of it decodes.
TEST(Vc1BPictures, SequencesDecodeToTheReconstruction) {
    std::vector<BCase> cases;
    for (int b = 1; b <= 7; ++b) {
        BCase c;
        c.b_pictures = b;
        c.groups = b <= 3 ? 4 : 2;
        c.motion = b % 2 == 0 ? Motion::pan : Motion::fast;
        c.pqindex = 4 + 3 * b;
        c.effort = b % 5;
        cases.push_back(c);
    }
    // Steady far motion: co-located vectors of 15 to 60 samples tell each fraction's scale
    // from its neighbours' (5/6 is 215 in 1/256, not 213).
    for (int b = 1; b <= 7; ++b) {
        BCase c;
        c.width = 320;
        c.height = 240;
        c.b_pictures = b;
        c.groups = 3;
        c.motion = Motion::glide;
        c.pqindex = 10;
        cases.push_back(c);
    }
    BCase aq;
    aq.motion = Motion::fast;
    aq.pqindex = 6;
    aq.half_qp = true;
    aq.effort = 4;
    aq.adaptive_quantization = 100;
    cases.push_back(aq);
    BCase c;
    c.width = 640;
    c.height = 480;
    c.motion = Motion::wild;
    c.groups = 2;
    c.b_pictures = 3;
    c.pqindex = 14;
    c.effort = 1;
    cases.push_back(c);
    c = {};
    c.mode = bilinear;
    c.motion = Motion::zoom;
    cases.push_back(c);
    c = {};
    c.quantizer = QuantizerMode::non_uniform;
    c.pqindex = 20;
    c.loop_filter = false;
    cases.push_back(c);
    c = {};
    c.half_qp = true;
    c.pqindex = 3;
    c.motion = Motion::still;
    cases.push_back(c);
    c = {};
    c.motion = Motion::wild;
    c.pqindex = 12;
    c.effort = 4;
    cases.push_back(c);
    // 4MV references under direct macroblocks, with the trellis's levels.
    c.motion = Motion::fast;
    c.pqindex = 6;
    cases.push_back(c);
    // The finest quantiser codes about half a pan's macroblocks: the skip plane goes out raw.
    c = {};
    c.pqindex = 2;
    cases.push_back(c);
    const BResult r = sum(cases);
    EXPECT_GT(r.b_pictures, 0);
    for (int t = 0; t < 4; ++t) {
        EXPECT_GT(r.macroblocks[t], r.skipped[t]) << "coded macroblocks of prediction " << t;
        EXPECT_GT(r.skipped[t], 0) << "skipped macroblocks of prediction " << t;
    }
    // Efforts 3 and 4 code the variable-size transforms, per block and per macroblock.
    for (int t = 0; t < 4; ++t) {
        EXPECT_GT(r.transforms[t], 0) << "transform size " << t;
    }
    EXPECT_GT(r.transform_per_macroblock, 0);
    EXPECT_GT(r.intra, 0);
    EXPECT_GT(r.ac_predicted, 0);
    EXPECT_LT(r.ac_predicted, r.intra);
    // Direct vectors scaled by every BFRACTION, from co-located 1MV, 4MV and intra macroblocks.
    EXPECT_EQ(r.direct_fractions.size(), 21u);
    EXPECT_GT(r.four_mv_in_references, 0);
    EXPECT_GT(r.intra_in_references, 0);
    // Each bitplane goes out in each of its seven codings somewhere.
    EXPECT_EQ(r.skip_modes, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.direct_modes, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

// Pictures of one macroblock or part of one, one macroblock wide or tall, and sizes that
// are no multiple of 16.
TEST(Vc1BPictures, SmallAndOddPictures) {
    std::vector<BCase> cases;
    for (const auto& [w, h] : {std::pair{1, 1}, {16, 16}, {16, 96}, {96, 16}, {17, 15}, {97, 61}}) {
        BCase c;
        c.width = w;
        c.height = h;
        c.b_pictures = 3;
        c.groups = 3;
        cases.push_back(c);
    }
    EXPECT_GT(sum(cases).b_pictures, 0);
}

// The bytes do not depend on the thread count (the BI pictures' rows and the references
// are coded on the pool), and a B or BI picture forgotten and coded again leaves the stream
// as if it had been coded once.
TEST(Vc1BPictures, ThreadsAndRecodingKeepTheStream) {
    BCase c;
    c.b_pictures = 3;
    c.groups = 3;
    c.bi_group = 1;
    c.effort = 3;
    c.motion = Motion::fast;
    const BResult one = check_b_sequence(c);
    c.threads = 4;
    const BResult four = check_b_sequence(c);
    ASSERT_EQ(one.frames.size(), four.frames.size());
    for (std::size_t i = 0; i < one.frames.size(); ++i) {
        EXPECT_EQ(one.frames[i], four.frames[i]) << "frame " << i << " in decode order";
    }
    c.recode = true;
    const BResult recoded = check_b_sequence(c);
    EXPECT_EQ(recoded.frames, four.frames);
}

// What encode_b and encode_bi refuse, and the sequence header's MAXBFRAMES.
TEST(Vc1BPictures, RefusesWhatTheDecoderCouldNotPlace) {
    EncoderConfig config;
    config.width = 64;
    config.height = 48;
    config.frame_duration = 333333;
    config.pqindex = 8;
    config.key_frame_spacing = 30;
    const SequencePicture source(64, 48, Motion::pan, 0);
    EncodedPicture encoded;
    Encoder without;
    ASSERT_EQ(without.configure(config), Status::ok);
    const std::vector<std::uint8_t> header_without = without.codec_private_data();
    ASSERT_EQ(without.encode(source.view(), encoded), Status::ok);
    ASSERT_EQ(without.encode(source.view(), encoded), Status::ok);
    EXPECT_EQ(without.encode_b(source.view(), 8, false, 1, 2, encoded), Status::no_reference_pair);
    EXPECT_EQ(without.encode_bi(source.view(), 8, false, encoded), Status::no_reference_pair);

    config.max_b_pictures = 8;
    Encoder encoder;
    EXPECT_EQ(encoder.configure(config), Status::invalid_inter_setting);
    config.max_b_pictures = 5;
    ASSERT_EQ(encoder.configure(config), Status::ok);
    const std::vector<std::uint8_t> header = encoder.codec_private_data();
    // MAXBFRAMES: bits 1-3 of the last byte; nothing else changes.
    ASSERT_EQ(header.size(), 4u);
    EXPECT_EQ((header[3] >> 4) & 7, 5);
    EXPECT_EQ(header[3] & 0x8F, header_without[3] & 0x8F);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.begin() + 3),
              std::vector<std::uint8_t>(header_without.begin(), header_without.begin() + 3));
    ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
    EXPECT_EQ(encoder.encode_b(source.view(), 8, false, 1, 2, encoded), Status::no_reference_pair);
    ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
    EXPECT_EQ(encoder.encode_b(source.view(), 8, false, 0, 2, encoded), Status::invalid_b_position);
    EXPECT_EQ(encoder.encode_b(source.view(), 8, false, 2, 2, encoded), Status::invalid_b_position);
    EXPECT_EQ(encoder.encode_b(source.view(), 8, false, 1, 9, encoded), Status::invalid_b_position);
    EXPECT_EQ(encoder.encode_b(source.view(), 0, false, 1, 2, encoded), Status::invalid_quantizer);
    EXPECT_EQ(encoder.encode_b(source.view(), 8, false, 1, 2, encoded), Status::ok);
    // Forgetting the later reference loses the pair until another reference is coded.
    ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
    encoder.forget_last();
    EXPECT_EQ(encoder.encode_bi(source.view(), 8, false, encoded), Status::no_reference_pair);
    ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
    EXPECT_EQ(encoder.encode_bi(source.view(), 8, false, encoded), Status::ok);
}

// BI pictures, and B pictures whose backward reference is an I picture (a key frame after
// them in display order).
TEST(Vc1BPictures, BiPicturesAndKeyFramesAsBackwardReference) {
    // P pictures after the BI ones show whether they changed the rounding control.
    BCase bi;
    bi.bi_group = 1;
    bi.groups = 4;
    bi.b_pictures = 1;
    BCase bi_bilinear = bi;
    bi_bilinear.mode = bilinear;
    bi_bilinear.bi_group = 2;
    BCase keys;
    keys.key_frame_spacing = 4;  // every other group's reference is a key frame
    keys.b_pictures = 2;
    keys.groups = 4;
    BCase keys2 = keys;
    keys2.groups = 12;
    keys2.motion = Motion::fast;
    keys2.key_frame_spacing = 3;
    BCase keys3 = keys2;
    keys3.b_pictures = 1;
    keys3.motion = Motion::wild;
    keys3.key_frame_spacing = 2;
    keys3.groups = 20;
    const BResult r = sum({bi, bi_bilinear, keys, keys2, keys3});
    EXPECT_GT(r.bi_pictures, 0);
}

}  // namespace
}  // namespace vc1::testing
