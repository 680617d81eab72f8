// Pictures from the public interface decode with libavcodec to exactly the encoder's
// reconstruction: every quantiser, the required sizes, extreme content, and content chosen
// to make the encoder use each escape mode, AC prediction and every table choice.
#include <gtest/gtest.h>

#include <functional>

#include "picture_compare.h"
#include "test_pictures.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

struct Case {
    int width;
    int height;
    Content content;
    int pqindex;
    bool half_qp = false;
    QuantizerMode quantizer = QuantizerMode::uniform;
    bool loop_filter = true;
    int effort = 2;  // the encoder's default
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.width << "x" << c.height << " " << content_name(c.content) << " pqindex " << c.pqindex
               << (c.half_qp ? " halfqp" : "")
               << (c.quantizer == QuantizerMode::non_uniform ? " non-uniform" : " uniform")
               << (c.loop_filter ? "" : " no loop filter") << " effort " << c.effort;
}

struct StreamResult {
    PictureStatistics statistics;  // of the last picture
    EncodedPicture last;
    Picture last_reconstruction;
};

// Encodes `pictures` pictures of the case into one stream (each from another seed) and checks
// every decoded picture.
StreamResult check_stream(const Case& c, int pictures = 1) {
    SCOPED_TRACE(::testing::Message() << c);
    Encoder encoder;
    EncoderConfig config;
    config.width = c.width;
    config.height = c.height;
    config.frame_duration = 333333;
    config.pqindex = c.pqindex;
    config.half_qp = c.half_qp;
    config.quantizer = c.quantizer;
    config.loop_filter = c.loop_filter;
    config.effort = c.effort;
    EXPECT_EQ(encoder.configure(config), Status::ok);
    StreamResult result;
    Wmv3Decoder decoder(c.width, c.height, encoder.codec_private_data());
    for (int i = 0; i < pictures; ++i) {
        const SourcePicture source(c.width, c.height, c.content, static_cast<std::uint32_t>(i + 1));
        EncodedPicture encoded;
        EXPECT_EQ(encoder.encode(source.view(), encoded), Status::ok);
        EXPECT_TRUE(encoded.key_frame);
        EXPECT_EQ(encoded.pqindex, c.pqindex);
        // The planned size is the written size.
        EXPECT_EQ(static_cast<std::int64_t>(encoded.bytes.size()), (encoder.statistics().bits + 7) / 8);
        EXPECT_TRUE(decodes_to_reconstruction(decoder, encoder, encoded, i));
        result.last = encoded;
    }
    result.statistics = encoder.statistics();
    result.last_reconstruction = encoder.reconstruction();
    return result;
}

TEST(Vc1BitExact, EveryQuantizerIndexModeAndHalfStep) {
    for (int pqindex = 1; pqindex <= 31; ++pqindex) {
        for (const QuantizerMode mode : {QuantizerMode::uniform, QuantizerMode::non_uniform}) {
            // HALFQP only exists up to PQINDEX 8.
            for (const bool half_qp : {false, true}) {
                if (half_qp && pqindex > 8) {
                    continue;
                }
                check_stream({48, 32, Content::natural, pqindex, half_qp, mode});
                check_stream({17, 15, Content::edges, pqindex, half_qp, mode});
            }
        }
    }
}

TEST(Vc1BitExact, Sizes) {
    const Case cases[] = {
        {16, 16, Content::natural, 4},
        {17, 15, Content::natural, 2, true},
        {176, 144, Content::natural, 6, false, QuantizerMode::non_uniform},
        {640, 480, Content::natural, 3, true},
        {1280, 720, Content::natural, 9, false, QuantizerMode::non_uniform},
        {1280, 720, Content::edges, 1},
        {4096, 16, Content::edges, 5},
        {16, 4096, Content::natural, 12},
        {33, 47, Content::noise, 7, true, QuantizerMode::non_uniform},
        {1023, 17, Content::natural, 20},
        {4096, 4096, Content::edges, 10},
    };
    for (const Case& c : cases) {
        check_stream(c);
    }
}

// The flat grey 16x16 example worked out by hand in the bitstream notes (coded without the
// loop filter), byte for byte.
TEST(Vc1BitExact, FlatGreyExampleBytes) {
    Encoder encoder;
    EncoderConfig config;
    config.width = 16;
    config.height = 16;
    config.frame_duration = 333333;
    config.pqindex = 4;
    config.loop_filter = false;
    ASSERT_EQ(encoder.configure(config), Status::ok);
    EXPECT_EQ(encoder.codec_private_data(), (std::vector<std::uint8_t>{0x4F, 0xF1, 0x80, 0x05}));
    const SourcePicture source(16, 16, Content::flat);
    EncodedPicture encoded;
    ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
    EXPECT_EQ(encoded.bytes, (std::vector<std::uint8_t>{0x00, 0x08, 0x88, 0x9F, 0xF0, 0xF0, 0xC0}));
    check_stream({16, 16, Content::flat, 4});
}

TEST(Vc1BitExact, AllCoefficientsZero) {
    for (const int pqindex : {1, 2, 5, 9, 31}) {
        const PictureStatistics s = check_stream({40, 24, Content::black, pqindex}).statistics;
        EXPECT_EQ(s.regular_codes + s.escapes[0] + s.escapes[1] + s.escapes[2], 0) << "pqindex " << pqindex;
    }
}

TEST(Vc1BitExact, ExtremeContent) {
    for (const Content content : {Content::stripes, Content::noise}) {
        for (const int pqindex : {1, 2, 3, 8, 9, 31}) {
            for (const QuantizerMode mode : {QuantizerMode::uniform, QuantizerMode::non_uniform}) {
                check_stream({40, 24, content, pqindex, pqindex == 3, mode});
            }
        }
    }
}

// At effort 4 the trellis decides the levels (from PQUANT 3): every quantiser mode and half
// step, content with escapes and AC prediction, and the quantisers where it stays out.
TEST(Vc1BitExact, TrellisLevels) {
    for (const QuantizerMode mode : {QuantizerMode::uniform, QuantizerMode::non_uniform}) {
        for (const int pqindex : {2, 3, 5, 8, 13, 31}) {
            for (const bool half_qp : {false, true}) {
                if (half_qp && pqindex > 8) {
                    continue;
                }
                check_stream({64, 48, Content::natural, pqindex, half_qp, mode, true, 4}, 2);
                check_stream({33, 47, Content::noise, pqindex, half_qp, mode, true, 4});
                check_stream({64, 48, Content::stripes, pqindex, half_qp, mode, false, 4});
            }
        }
    }
}

// Each row names a tool and a case that makes the encoder use it: the decode must still match.
TEST(Vc1BitExact, EveryEscapeModeAndTableChoice) {
    using Check = std::function<bool(const PictureStatistics&)>;
    struct Row {
        const char* tool;
        Case c;
        Check used;
    };
    const Row rows[] = {
        {"escape mode 1",
         {64, 48, Content::natural, 2, false, QuantizerMode::non_uniform},
         [](const PictureStatistics& s) { return s.escapes[0] > 0; }},
        {"escape mode 2",
         {64, 48, Content::natural, 2, false, QuantizerMode::non_uniform},
         [](const PictureStatistics& s) { return s.escapes[1] > 0; }},
        {"escape mode 3, PQUANT <= 7",
         {64, 48, Content::noise, 1},
         [](const PictureStatistics& s) { return s.escapes[2] > 0; }},
        {"escape mode 3, PQUANT >= 8",
         {64, 48, Content::edges, 9},
         [](const PictureStatistics& s) { return s.escapes[2] > 0; }},
        {"AC prediction",
         {64, 48, Content::stripes, 4},
         [](const PictureStatistics& s) { return s.ac_predicted_macroblocks > 0; }},
        {"luma AC table 1",
         {64, 48, Content::natural, 3},
         [](const PictureStatistics& s) { return s.luma_ac_table == 1; }},
        {"luma AC table 2",
         {64, 48, Content::natural, 2},
         [](const PictureStatistics& s) { return s.luma_ac_table == 2; }},
        {"chroma AC table 1",
         {64, 48, Content::natural, 3, false, QuantizerMode::non_uniform},
         [](const PictureStatistics& s) { return s.chroma_ac_table == 1; }},
        {"chroma AC table 2",
         {64, 48, Content::natural, 2},
         [](const PictureStatistics& s) { return s.chroma_ac_table == 2; }},
        {"low-motion DC table",
         {64, 48, Content::stripes, 8},
         [](const PictureStatistics& s) { return s.dc_table == 0; }},
        {"high-motion DC table",
         {64, 48, Content::natural, 8},
         [](const PictureStatistics& s) { return s.dc_table == 1; }},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(row.used(check_stream(row.c).statistics)) << row.tool << " not used by " << row.c;
    }
}

// The mode-3 sizes go out once per picture: a stream of pictures that all need them.
TEST(Vc1BitExact, StreamOfPicturesWithFixedLengthEscapes) {
    const PictureStatistics s =
        check_stream({64, 48, Content::noise, 4, false, QuantizerMode::non_uniform}, 5).statistics;
    EXPECT_GT(s.escapes[2], 0);
}

// The loop filter changes what the decoder shows, not what is sent: with it on and off the
// same bytes decode exactly to different pictures, over quantisers and sizes.
TEST(Vc1BitExact, LoopFilterOnAndOff) {
    const Case cases[] = {
        {16, 16, Content::natural, 4},
        {17, 15, Content::natural, 6, true},
        {33, 47, Content::natural, 9, false, QuantizerMode::non_uniform},
        {176, 144, Content::natural, 12},
        {177, 143, Content::edges, 16, false, QuantizerMode::non_uniform},
        {640, 480, Content::natural, 20},
        {1023, 17, Content::natural, 24},
        {1280, 720, Content::natural, 31, false, QuantizerMode::non_uniform},
        {61, 93, Content::noise, 5, true},
    };
    for (Case c : cases) {
        const StreamResult filtered = check_stream(c, 2);
        c.loop_filter = false;
        const StreamResult unfiltered = check_stream(c, 2);
        EXPECT_EQ(filtered.last.bytes, unfiltered.last.bytes) << c;
        EXPECT_NE(filtered.last_reconstruction.y, unfiltered.last_reconstruction.y) << c;
    }
}

}  // namespace
}  // namespace vc1::testing
