// Which pictures become key frames, and the per-picture controls of P pictures: the forced
// quantiser and the automatic one, with the planned size as the written size.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "picture_compare.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

EncoderConfig sequence_config(int spacing) {
    EncoderConfig config;
    config.width = 96;
    config.height = 64;
    config.frame_duration = 333333;
    config.pqindex = 8;
    config.key_frame_spacing = spacing;
    config.effort = 1;
    return config;
}

// Key frame pictures of `count` pictures of the motion, each checked against the decoder.
std::vector<int> key_frames(const EncoderConfig& config, Motion motion, int count,
                            std::vector<int>* scene_cuts = nullptr) {
    Encoder encoder;
    EXPECT_EQ(encoder.configure(config), Status::ok);
    Wmv3Decoder decoder(config.width, config.height, encoder.codec_private_data());
    std::vector<int> keys;
    for (int i = 0; i < count; ++i) {
        const SequencePicture source(config.width, config.height, motion, i);
        EncodedPicture out;
        EXPECT_EQ(encoder.encode(source.view(), out), Status::ok);
        if (out.key_frame) {
            keys.push_back(i);
        }
        if (scene_cuts != nullptr && encoder.statistics().scene_cut) {
            scene_cuts->push_back(i);
        }
        Picture decoded;
        std::string error;
        EXPECT_TRUE(decoder.decode(out.bytes, decoded, error)) << error;
        EXPECT_TRUE(same_picture(decoded, encoder.reconstruction())) << "picture " << i;
    }
    return keys;
}

TEST(Vc1KeyFrames, FirstPictureThenAtMostEverySpacing) {
    EXPECT_EQ(key_frames(sequence_config(10), Motion::pan, 25), (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(key_frames(sequence_config(1), Motion::pan, 3), (std::vector<int>{0, 1, 2}));
    // 0 keeps every picture a key frame, as a stream without P pictures.
    EXPECT_EQ(key_frames(sequence_config(0), Motion::pan, 3), (std::vector<int>{0, 1, 2}));
}

TEST(Vc1KeyFrames, SceneCutsStartKeyFrames) {
    // A new scene every 20 pictures.
    std::vector<int> cuts;
    EXPECT_EQ(key_frames(sequence_config(300), Motion::scene_cuts, 45, &cuts), (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(cuts, (std::vector<int>{20, 40}));
}

TEST(Vc1PPictureControls, ForcedAndAutomaticQuantizers) {
    EncoderConfig forced_config = sequence_config(100);
    Encoder forced;
    ASSERT_EQ(forced.configure(forced_config), Status::ok);
    EncoderConfig automatic_config = sequence_config(100);
    automatic_config.pqindex = 0;
    automatic_config.target_bits_per_picture = 1500;
    Encoder automatic;
    ASSERT_EQ(automatic.configure(automatic_config), Status::ok);
    Wmv3Decoder forced_decoder(96, 64, forced.codec_private_data());
    Wmv3Decoder automatic_decoder(96, 64, automatic.codec_private_data());
    for (int i = 0; i < 12; ++i) {
        const SequencePicture source(96, 64, Motion::pan, i);
        const int pqindex = 2 + 2 * i;
        EncodedPicture out;
        ASSERT_EQ(forced.encode(source.view(), pqindex, out), Status::ok);
        EXPECT_EQ(out.pqindex, pqindex);
        const PictureStatistics& s = forced.statistics();
        EXPECT_EQ(out.type, i == 0 ? PictureType::i : PictureType::p);
        // A P picture carries one zero byte after its bits.
        const std::size_t padding = out.type == PictureType::p ? 1 : 0;
        EXPECT_EQ(out.bytes.size(), static_cast<std::size_t>((s.bits + 7) / 8) + padding);
        Picture decoded;
        std::string error;
        ASSERT_TRUE(forced_decoder.decode(out.bytes, decoded, error)) << error;
        EXPECT_TRUE(same_picture(decoded, forced.reconstruction())) << "picture " << i;

        ASSERT_EQ(automatic.encode(source.view(), out), Status::ok);
        if (out.type == PictureType::p) {
            EXPECT_LE(automatic.statistics().bits, 1500) << "picture " << i;
        }
        ASSERT_TRUE(automatic_decoder.decode(out.bytes, decoded, error)) << error;
        EXPECT_TRUE(same_picture(decoded, automatic.reconstruction())) << "picture " << i;
    }
}

// keep_cut is asked at scene cuts only (not where the schedule asks for a key frame, nor of P
// pictures that stay P); a cut it turns down comes back as an I picture without bytes, and once
// forgotten and coded again at another quantiser the stream is an unasked encoder's.
TEST(Vc1SceneCutQuestion, AskedAtCutsOnlyAndATurnedDownCutLeavesNoTrace) {
    Encoder asking;
    Encoder never;
    ASSERT_EQ(asking.configure(sequence_config(300)), Status::ok);
    ASSERT_EQ(never.configure(sequence_config(300)), Status::ok);
    Wmv3Decoder decoder(96, 64, asking.codec_private_data());
    std::vector<int> asked_at;
    std::vector<int> cuts;
    for (int i = 0; i < 45; ++i) {
        const SequencePicture source(96, 64, Motion::scene_cuts, i);
        bool asked = false;
        const std::function<bool()> turn_down = [&] { return !(asked = true); };
        EncodedPicture tried;
        ASSERT_EQ(asking.encode(source.view(), 8, false, turn_down, tried), Status::ok);
        if (asked) {
            asked_at.push_back(i);
            EXPECT_TRUE(tried.bytes.empty()) << "picture " << i;
            EXPECT_EQ(tried.type, PictureType::i) << "picture " << i;
            asking.forget_last();
            ASSERT_EQ(asking.encode(source.view(), 4, false, tried), Status::ok);
        }
        EncodedPicture expected;
        ASSERT_EQ(never.encode(source.view(), asked ? 4 : 8, false, expected), Status::ok);
        if (never.statistics().scene_cut) cuts.push_back(i);
        EXPECT_EQ(tried.bytes, expected.bytes) << "picture " << i;
        EXPECT_EQ(tried.type, expected.type) << "picture " << i;
        Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(tried.bytes, decoded, error)) << error;
        EXPECT_TRUE(same_picture(decoded, asking.reconstruction())) << "picture " << i;
    }
    // 40 is a cut at a steady PQINDEX 8 (SceneCutsStartKeyFrames), not after a key frame at 4.
    EXPECT_EQ(asked_at, cuts);
    EXPECT_EQ(cuts, std::vector<int>{20});
}

// A picture coded and then forgotten, to be left out or coded again: what follows is what an
// encoder that never saw the trial codes, picture for picture, and decodes to the
// reconstruction. Forgotten key frames are the first picture and the one the spacing asks for.
TEST(Vc1ForgetLast, WhatFollowsIsCodedAsIfTheTrialHadNeverBeen) {
    struct Case {
        int forgotten;
        bool coded_again;
    };
    constexpr int count = 14;
    for (const Case& c :
         {Case{0, false}, Case{0, true}, Case{4, false}, Case{4, true}, Case{10, false}, Case{10, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << "picture " << c.forgotten << (c.coded_again ? " coded again" : " left out"));
        Encoder trying;
        Encoder never;
        ASSERT_EQ(trying.configure(sequence_config(10)), Status::ok);
        ASSERT_EQ(never.configure(sequence_config(10)), Status::ok);
        Wmv3Decoder decoder(96, 64, trying.codec_private_data());
        for (int i = 0; i < count; ++i) {
            const SequencePicture source(96, 64, Motion::pan, i);
            EncodedPicture tried;
            EncodedPicture expected;
            if (i == c.forgotten) {
                ASSERT_EQ(trying.encode(source.view(), 2, tried), Status::ok);
                trying.forget_last();
                if (!c.coded_again) continue;
            }
            EXPECT_EQ(trying.next_type(), never.next_type()) << "picture " << i;
            ASSERT_EQ(trying.encode(source.view(), 8, tried), Status::ok);
            ASSERT_EQ(never.encode(source.view(), 8, expected), Status::ok);
            EXPECT_EQ(tried.bytes, expected.bytes) << "picture " << i;
            EXPECT_EQ(tried.key_frame, expected.key_frame) << "picture " << i;
            if (i == c.forgotten + 1 && !c.coded_again && c.forgotten != 4) {
                EXPECT_TRUE(tried.key_frame) << "a left-out key frame is owed";
            }
            Picture decoded;
            std::string error;
            ASSERT_TRUE(decoder.decode(tried.bytes, decoded, error)) << error;
            EXPECT_TRUE(same_picture(decoded, trying.reconstruction())) << "picture " << i;
        }
    }
}

// Every picture coded fine, forgotten, then coded again coarser: only the second codings reach
// the decoder, which must show each one's reconstruction, P pictures and key frames alike.
TEST(Vc1ForgetLast, EveryPictureCodedAgainDecodesToItsSecondCoding) {
    EncoderConfig config = sequence_config(12);
    config.effort = 3;
    Encoder encoder;
    ASSERT_EQ(encoder.configure(config), Status::ok);
    EncodedPicture out;
    Wmv3Decoder decoder(config.width, config.height, encoder.codec_private_data());
    int p_pictures = 0;
    for (int i = 0; i < 30; ++i) {
        const SequencePicture source(config.width, config.height, Motion::pan, i);
        ASSERT_EQ(encoder.encode(source.view(), 2, out), Status::ok);
        const std::size_t fine_size = out.bytes.size();
        encoder.forget_last();
        ASSERT_EQ(encoder.encode(source.view(), 14, out), Status::ok);
        EXPECT_LT(out.bytes.size(), fine_size) << "picture " << i;
        EXPECT_EQ(out.key_frame, i % 12 == 0) << "picture " << i;
        p_pictures += out.type == PictureType::p ? 1 : 0;
        Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(out.bytes, decoded, error)) << error;
        EXPECT_TRUE(same_picture(decoded, encoder.reconstruction())) << "picture " << i;
    }
    EXPECT_GT(p_pictures, 20);
}

}  // namespace
}  // namespace vc1::testing
