// Pictures through the reorder queue and the encoder, decoded by libavcodec in the order the
// queue gives them: the decoder's pictures, which come out in display order, are the encoder's
// reconstructions bit for bit, under a fixed quantiser and under rate control tight enough to
// code pictures again and repeat them.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "controlled_encode.h"
#include "picture_compare.h"
#include "picture_reorder.h"
#include "rate_control.h"
#include "test_sequences.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

constexpr std::int64_t frame = 400'000;

// The encoder behind the queue, with the rate control if there is one, keeping the
// reconstruction of every picture in coding order.
struct ReconstructingCoder : GroupCoder {
    Encoder& encoder;
    std::optional<RateController>& control;
    std::vector<Picture> reconstructions;
    ReconstructingCoder(Encoder& e, std::optional<RateController>& c) : encoder(e), control(c) {}

    Status code_reference(const PictureView& picture, std::int64_t time, EncodedPicture& out) override {
        const Status status =
            control ? encode_controlled(encoder, *control, picture, time, out) : encoder.encode(picture, out);
        reconstructions.push_back(encoder.reconstruction());
        return status;
    }
    Status code_b(const PictureView& picture, std::int64_t time, int position, int intervals,
                  EncodedPicture& out) override {
        const CodeAt code = [&](Quantiser q, EncodedPicture& coded) {
            return encoder.encode_b(picture, q.pqindex, q.half_step, position, intervals, coded);
        };
        const Status status =
            control ? encode_controlled(encoder, *control, PictureType::b, code, time, out) : code({12, false}, out);
        reconstructions.push_back(encoder.reconstruction());
        return status;
    }
    int pictures_before_key() const override { return encoder.pictures_before_key(); }
};

struct StreamCase {
    const char* name;
    Motion motion;
    int max_b;
    std::int64_t kbps;  // 0: a fixed quantiser
    bool b_pictures;    // the look-ahead puts some in: not where the picture is still or moves fast
    int pictures = 30;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class ReorderedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReorderedStream, DecodesInDisplayOrderToTheReconstructions) {
    const StreamCase& c = GetParam();
    constexpr int width = 96;
    constexpr int height = 64;
    EncoderConfig config;
    config.width = width;
    config.height = height;
    config.frame_duration = frame;
    config.key_frame_spacing = 12;
    config.max_b_pictures = c.max_b;
    config.effort = 2;
    config.threads = 1;
    std::optional<RateController> control;
    if (c.kbps > 0) {
        config.target_bits_per_picture = static_cast<std::uint32_t>(c.kbps * 1000 * frame / 10'000'000);
        RateSettings settings;
        settings.bits_per_second = c.kbps * 1000;
        settings.frame_duration = frame;
        settings.buffer_bits = c.kbps * 1000;  // one second
        control.emplace(settings);
    } else {
        config.pqindex = 12;
    }
    Encoder encoder;
    ASSERT_EQ(encoder.configure(config), Status::ok);
    ReconstructingCoder coder(encoder, control);
    // No start-up run of references: the short sequences have B pictures from their second picture.
    PictureReorder queue(width, height, c.max_b, frame, 0, 0);
    Wmv3Decoder decoder(width, height, encoder.codec_private_data());

    std::map<std::int64_t, const Picture*> by_display;  // display index -> reconstruction
    std::vector<Picture> decoded;
    std::size_t coded = 0;
    int b_pictures = 0;
    std::string error;
    const auto drain = [&] {
        CodedPicture out;
        while (queue.receive(out)) {
            const std::int64_t index = (out.presentation_time - queue.delay()) / frame;
            by_display[index] = &coder.reconstructions.at(coded++);
            b_pictures += out.encoded.type == PictureType::b ? 1 : 0;
            ASSERT_TRUE(decoder.decode_delayed(out.encoded.bytes, decoded, error)) << error;
        }
    };
    coder.reconstructions.reserve(static_cast<std::size_t>(c.pictures));
    for (int n = 0; n < c.pictures; ++n) {
        const SequencePicture picture(width, height, c.motion, n);
        ASSERT_EQ(queue.submit(picture.view(), n * frame, coder), Status::ok);
        drain();
    }
    ASSERT_EQ(queue.flush(coder), Status::ok);
    drain();
    ASSERT_TRUE(decoder.flush(decoded, error)) << error;

    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(c.pictures));
    ASSERT_EQ(by_display.size(), static_cast<std::size_t>(c.pictures));
    for (int n = 0; n < c.pictures; ++n)
        EXPECT_TRUE(same_picture(decoded[static_cast<std::size_t>(n)], *by_display.at(n))) << "picture " << n;
    if (c.b_pictures) {
        EXPECT_GT(b_pictures, 0);
    } else {
        EXPECT_EQ(b_pictures, 0);
    }
    if (control) {
        const RateStatistics& s = control->statistics();
        EXPECT_EQ(s.pictures, c.pictures);
        // The tight rates code pictures again (forgetting the trial) and repeat some.
        if (c.kbps <= 20) {
            EXPECT_GT(s.retries + s.repeats, 0) << "retries " << s.retries << ", repeats " << s.repeats;
        }
    }
}

const StreamCase stream_cases[] = {
    {"still_three_b_look_ahead_takes_none", Motion::still, 3, 0, false},
    {"pan_one_b", Motion::pan, 1, 0, true},
    {"pan_seven_b", Motion::pan, 7, 0, true},
    {"zoom_three_b", Motion::zoom, 3, 0, true},
    {"scene_cuts_three_b", Motion::scene_cuts, 3, 0, true, 45},
    {"fast_no_b", Motion::fast, 0, 0, false},
    {"fast_three_b_look_ahead_takes_none", Motion::fast, 3, 0, false},
    {"pan_three_b_rate_control", Motion::pan, 3, 200, true},
    {"pan_three_b_starved", Motion::pan, 3, 3, true},
    {"zoom_two_b_starved", Motion::zoom, 2, 8, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReorderedStream, ::testing::ValuesIn(stream_cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vc1::testing
