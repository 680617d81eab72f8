// Temporal propagation: areas later pictures reuse get finer steps than areas that change every
// picture, a scene cut or a key frame stops it, and streams coded with its offsets through the
// look-ahead decode exactly, with the same bytes for any thread count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture_compare.h"
#include "picture_reorder.h"
#include "temporal_propagation.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

constexpr int width = 64;  // four macroblocks across: two still ones, two that change
constexpr int height = 32;

std::uint8_t noise(std::uint32_t seed) {
    seed ^= seed >> 13;
    seed *= 0x5bd1e995u;
    seed ^= seed >> 15;
    return static_cast<std::uint8_t>(16 + seed % 224);
}

// Fine texture everywhere; the left half is the same in every picture, the right half new in
// each; `scene` changes the whole picture.
std::vector<std::uint8_t> textured_luma(int picture, int scene = 0) {
    std::vector<std::uint8_t> y(width * height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t time = x < width / 2 ? 0u : static_cast<std::uint32_t>(picture + 1);
            y[static_cast<std::size_t>(row * width + x)] =
                noise(static_cast<std::uint32_t>(row * width + x) * 977u + time * 7919u +
                      static_cast<std::uint32_t>(scene) * 104729u);
        }
    return y;
}

// The costs of a run of pictures, each predicted from the one before.
std::vector<LookaheadCosts> chain_costs(const std::vector<std::vector<std::uint8_t>>& lumas) {
    std::vector<LookaheadCosts> costs;
    HalfLuma previous;
    for (const std::vector<std::uint8_t>& y : lumas) {
        HalfLuma half = half_luma({y.data(), width}, width, height);
        costs.push_back(lookahead_costs(half, previous.samples.empty() ? nullptr : &previous, c_dsp.pixel));
        previous = std::move(half);
    }
    return costs;
}

std::vector<std::int32_t> offsets_of(const std::vector<LookaheadCosts>& costs, int cut_at = 0) {
    std::vector<const LookaheadCosts*> chain;
    for (const LookaheadCosts& c : costs)
        chain.push_back(&c);
    return propagation_offsets(chain, cut_at);
}

TEST(Vc1TemporalPropagation, ReusedTextureGetsAFinerStepThanChangingTexture) {
    std::vector<std::vector<std::uint8_t>> lumas;
    for (int n = 0; n < 8; ++n)
        lumas.push_back(textured_luma(n));
    const std::vector<LookaheadCosts> costs = chain_costs(lumas);
    ASSERT_EQ(costs[0].mb_width, 4);
    EXPECT_TRUE(costs[0].cut_before);
    EXPECT_FALSE(costs[1].cut_before);
    // The still half predicts at the cost of nothing but the block, the new half not at all.
    EXPECT_LT(4 * costs[1].inter[0], costs[1].intra[0]);
    EXPECT_EQ(costs[1].inter[3], costs[1].intra[3]);

    const std::vector<std::int32_t> all = offsets_of(costs);
    ASSERT_EQ(all.size(), 8u);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const auto at = [&](int mbx) { return all[static_cast<std::size_t>(4 * row + mbx)]; };
        // Seven pictures reuse the still half: more than a step's halving at the default strength.
        EXPECT_LT(at(0), -128);
        EXPECT_LT(at(1), -128);
        EXPECT_EQ(at(2), 0);
        EXPECT_EQ(at(3), 0);
    }
    // Fewer pictures after it, less reuse.
    const std::vector<LookaheadCosts> shorter(costs.begin(), costs.begin() + 3);
    const std::vector<std::int32_t> some = offsets_of(shorter);
    EXPECT_GT(some[0], all[0]);
    EXPECT_LT(some[0], 0);
    // A key frame two pictures on keeps only the two before it; one next keeps none.
    EXPECT_EQ(offsets_of(costs, 3), some);
    EXPECT_EQ(offsets_of(costs, 1), std::vector<std::int32_t>(8, 0));
}

TEST(Vc1TemporalPropagation, ASceneCutStopsThePropagation) {
    std::vector<std::vector<std::uint8_t>> lumas = {textured_luma(0), textured_luma(1)};
    for (int n = 2; n < 8; ++n)
        lumas.push_back(textured_luma(n, 1));
    const std::vector<LookaheadCosts> costs = chain_costs(lumas);
    EXPECT_TRUE(costs[2].cut_before);
    EXPECT_FALSE(costs[3].cut_before);
    // Only the picture before the cut reuses the first.
    const std::vector<LookaheadCosts> before_cut(costs.begin(), costs.begin() + 2);
    EXPECT_EQ(offsets_of(costs), offsets_of(before_cut));
    EXPECT_LT(offsets_of(costs)[0], 0);
}

// Codes what the look-ahead hands on, and checks every picture against libavcodec's decoding.
struct DecodingCoder : GroupCoder {
    Encoder& encoder;
    Wmv3Decoder& decoder;
    std::vector<std::vector<std::uint8_t>>& bytes;
    int finer_macroblocks = 0;  // offsets below zero handed on
    int index = 0;

    DecodingCoder(Encoder& e, Wmv3Decoder& d, std::vector<std::vector<std::uint8_t>>& b)
        : encoder(e), decoder(d), bytes(b) {}
    Status code_reference(const PictureView& picture, std::int64_t, EncodedPicture& out) override {
        const Status status = encoder.encode(picture, out);
        if (status != Status::ok) return status;
        bytes.push_back(out.bytes);
        EXPECT_TRUE(decodes_to_reconstruction(decoder, encoder, out, index++));
        return status;
    }
    Status code_b(const PictureView&, std::int64_t, int, int, EncodedPicture&) override {
        ADD_FAILURE() << "no B pictures here";
        return Status::no_reference_pair;
    }
    int pictures_before_key() const override { return encoder.pictures_before_key(); }
    void set_propagation(const std::vector<std::int32_t>& offsets_q8) override {
        for (const std::int32_t offset : offsets_q8)
            finer_macroblocks += offset < -64 ? 1 : 0;
        EXPECT_TRUE(encoder.set_step_offsets(offsets_q8));
    }
};

TEST(Vc1TemporalPropagation, StreamsWithItsOffsetsDecodeExactlyWithTheSameBytesForAnyThreadCount) {
    // Threads 1 and 3 with the look-ahead, and 1 without it.
    std::vector<std::vector<std::uint8_t>> bytes[3];
    int finer = 0;
    for (const int run : {0, 1, 2}) {
        Encoder encoder;
        EncoderConfig config;
        config.width = 176;
        config.height = 144;
        config.frame_duration = 333333;
        config.pqindex = 12;  // where P pictures take the offsets
        config.key_frame_spacing = 8;
        config.effort = 3;
        config.macroblock_quantizers = true;
        config.threads = run == 1 ? 3 : 1;
        ASSERT_EQ(encoder.configure(config), Status::ok);
        Wmv3Decoder decoder(config.width, config.height, encoder.codec_private_data());
        DecodingCoder coder(encoder, decoder, bytes[run]);
        PictureReorder queue(config.width, config.height, 0, config.frame_duration, run == 2 ? 0 : 6);
        for (int i = 0; i < 20; ++i) {
            const SequencePicture source(config.width, config.height, i < 10 ? Motion::still : Motion::fast, i);
            ASSERT_EQ(queue.submit(source.view(), i * config.frame_duration, coder), Status::ok);
        }
        ASSERT_EQ(queue.flush(coder), Status::ok);
        EXPECT_EQ(coder.index, 20);
        if (run == 0) finer = coder.finer_macroblocks;
    }
    EXPECT_GT(finer, 0);
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_NE(bytes[0], bytes[2]);
}

TEST(Vc1TemporalPropagation, OffsetsNeedMacroblockQuantizersAndOnePerMacroblock) {
    for (const bool dquant : {false, true}) {
        Encoder encoder;
        EncoderConfig config;
        config.width = 48;
        config.height = 32;
        config.frame_duration = 333333;
        config.pqindex = 8;
        config.key_frame_spacing = 8;
        config.macroblock_quantizers = dquant;
        ASSERT_EQ(encoder.configure(config), Status::ok);
        EXPECT_EQ(encoder.set_step_offsets(std::vector<std::int32_t>(6, -100)), dquant);
        EXPECT_FALSE(encoder.set_step_offsets(std::vector<std::int32_t>(5, -100)));
        EXPECT_TRUE(encoder.set_step_offsets({}));
    }
}

}  // namespace
}  // namespace vc1::testing
