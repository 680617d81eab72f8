// Every picture the encoder writes decodes with libavcodec to exactly its reconstruction.
#include <gtest/gtest.h>

#include "test_pictures.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

struct Case {
    int width;
    int height;
    Content content;
    int pqindex;
    bool half_qp;
    QuantizerMode quantizer;
};

::testing::AssertionResult planes_equal(const char* name, const std::vector<std::uint8_t>& decoded,
                                        const std::vector<std::uint8_t>& reconstructed, int width) {
    if (decoded.size() != reconstructed.size()) {
        return ::testing::AssertionFailure() << name << " plane sizes differ";
    }
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != reconstructed[i]) {
            return ::testing::AssertionFailure()
                   << name << " differs first at (" << i % static_cast<std::size_t>(width) << ", "
                   << i / static_cast<std::size_t>(width) << "): decoded " << int{decoded[i]} << ", reconstructed "
                   << int{reconstructed[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

// Encodes `pictures` pictures of the case and checks each decoded picture.
void expect_bit_exact(const Case& c, int pictures = 1) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << content_name(c.content) << " pqindex "
                                      << c.pqindex << (c.half_qp ? " halfqp" : "")
                                      << (c.quantizer == QuantizerMode::non_uniform ? " non-uniform" : " uniform"));
    Encoder encoder;
    EncoderConfig config;
    config.width = c.width;
    config.height = c.height;
    config.frame_duration = 333333;
    config.pqindex = c.pqindex;
    config.half_qp = c.half_qp;
    config.quantizer = c.quantizer;
    ASSERT_EQ(encoder.configure(config), Status::ok);
    Wmv3Decoder decoder(c.width, c.height, encoder.codec_private_data());
    for (int i = 0; i < pictures; ++i) {
        const SourcePicture source(c.width, c.height, c.content, static_cast<std::uint32_t>(i + 1));
        EncodedPicture encoded;
        ASSERT_EQ(encoder.encode(source.view(), encoded), Status::ok);
        ASSERT_TRUE(encoded.key_frame);
        ASSERT_EQ(encoded.pqindex, c.pqindex);
        Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(encoded.bytes, decoded, error)) << error;
        const Picture& reconstructed = encoder.reconstruction();
        ASSERT_EQ(decoded.width, reconstructed.width);
        ASSERT_EQ(decoded.height, reconstructed.height);
        EXPECT_TRUE(planes_equal("Y", decoded.y, reconstructed.y, c.width));
        EXPECT_TRUE(planes_equal("U", decoded.u, reconstructed.u, (c.width + 1) / 2));
        EXPECT_TRUE(planes_equal("V", decoded.v, reconstructed.v, (c.width + 1) / 2));
    }
}

TEST(Vc1BitExact, FlatPicture) { expect_bit_exact({16, 16, Content::flat, 4, false, QuantizerMode::uniform}); }

}  // namespace
}  // namespace vc1::testing
namespace vc1::testing {
namespace {
TEST(Vc1BitExact, Probe) {
    for (int q : {1, 2, 3, 4, 8, 9, 16, 31})
        for (Content c : {Content::natural, Content::noise, Content::stripes, Content::edges})
            for (bool h : {false, true})
                for (QuantizerMode m : {QuantizerMode::uniform, QuantizerMode::non_uniform})
                    expect_bit_exact({64, 48, c, q, h, m});
}
}
}
