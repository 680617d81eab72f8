// Spatial adaptive quantisation: busy macroblocks coarser, flat ones finer, around the
// picture's quantiser; and streams coded with it under rate control decode exactly.
#include <gtest/gtest.h>

#include "adaptive_quantization.h"
#include "picture_compare.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

TEST(Vc1AdaptiveQuantization, QuantizersFollowTheEnergyAroundThePictures) {
    // log2 energies in 1/256: the mean is 16.
    const std::vector<std::int32_t> energy = {16 * 256 - 6 * 256, 16 * 256, 16 * 256, 16 * 256 + 6 * 256};
    // Strength 100: 6 below the mean halves the step, 6 above doubles it, but for one below twice.
    EXPECT_EQ(adaptive_quantizers(energy, 2 * 10, 100), (std::vector<std::uint8_t>{5, 10, 10, 19}));
    // Half as strong: a factor of the square root of two.
    EXPECT_EQ(adaptive_quantizers(energy, 2 * 10, 50), (std::vector<std::uint8_t>{7, 10, 10, 14}));
    // Off, or a picture of one energy: the picture's quantiser everywhere (the half step rounds up).
    EXPECT_EQ(adaptive_quantizers(energy, 2 * 10, 0), (std::vector<std::uint8_t>{10, 10, 10, 10}));
    EXPECT_EQ(adaptive_quantizers({3000, 3000}, 2 * 7 + 1, 100), (std::vector<std::uint8_t>{8, 8}));
    // At most half and below twice the picture's quantiser, within 1..31: at 1, all at 1.
    const std::vector<std::int32_t> extreme = {0, 100 * 256};
    EXPECT_EQ(adaptive_quantizers(extreme, 2 * 24, 400), (std::vector<std::uint8_t>{12, 31}));
    EXPECT_EQ(adaptive_quantizers(extreme, 2 * 4, 400), (std::vector<std::uint8_t>{2, 7}));
    EXPECT_EQ(adaptive_quantizers(extreme, 2 * 1, 400), (std::vector<std::uint8_t>{1, 1}));
}

TEST(Vc1AdaptiveQuantization, EnergyOfFlatAndBusyMacroblocks) {
    AlignedPlane luma{32, 16, std::vector<std::uint8_t>(32 * 16, 100)};
    for (int y = 0; y < 16; ++y) {
        for (int x = 16; x < 32; ++x) {
            luma.samples[static_cast<std::size_t>(32 * y + x)] = (x + y) % 2 == 0 ? 0 : 200;
        }
    }
    std::vector<std::int32_t> energy;
    macroblock_log_energy(luma, {2, 1}, energy);
    ASSERT_EQ(energy.size(), 2u);
    // Flat counts as the least energy, 256 * 4 = 2^10; the checkerboard's is 256 * 100^2.
    EXPECT_EQ(energy[0], 10 * 256);
    EXPECT_NEAR(energy[1], 256 * 21.2877, 2);
}

// Under rate control, over moving content with flat and busy parts, at any thread count.
TEST(Vc1AdaptiveQuantization, StreamsDecodeExactlyWithTheSameBytesForAnyThreadCount) {
    std::vector<std::vector<std::uint8_t>> bytes[2];
    for (const int threads : {1, 3}) {
        Encoder encoder;
        EncoderConfig config;
        config.width = 176;
        config.height = 144;
        config.frame_duration = 333333;
        config.target_bits_per_picture = 12000;
        config.key_frame_spacing = 12;
        config.effort = 3;
        config.adaptive_quantization = 100;
        config.threads = threads;
        ASSERT_EQ(encoder.configure(config), Status::ok);
        Wmv3Decoder decoder(config.width, config.height, encoder.codec_private_data());
        int p_pictures = 0;
        for (int i = 0; i < 20; ++i) {
            const SequencePicture source(config.width, config.height, i < 10 ? Motion::pan : Motion::fast, i);
            EncodedPicture encoded;
            ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
            p_pictures += encoded.type == PictureType::p ? 1 : 0;
            bytes[threads == 1 ? 0 : 1].push_back(encoded.bytes);
            ASSERT_TRUE(decodes_to_reconstruction(decoder, encoder, encoded, i));
        }
        EXPECT_GT(p_pictures, 10);
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

}  // namespace
}  // namespace vc1::testing
