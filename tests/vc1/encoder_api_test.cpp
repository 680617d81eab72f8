// The public interface: configuration checks, bad pictures, the codec private data,
// independence of encoders, the per-picture quantiser choice, and quality per quantiser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "picture_compare.h"
#include "test_pictures.h"
#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

// Exercises Encoder from outside: tests set up a configuration, call configure, encode synthetic
// pictures, and compare the returned status, bytes or reconstruction with what is expected. Those
// that configure an encoder start from the settings built here and change only what they examine.
// Many work by coding the same samples along two routes and requiring identical bytes, so they
// need no stored streams. A successful configure has to come before encode, and an encoder carries
// state from one picture to the next, which is why fresh encoders are made wherever history must
// not matter. The ASFW_SIMD environment variable is the one piece of process-wide state touched.
EncoderConfig valid_config(int width = 48, int height = 32, int pqindex = 4) {
    EncoderConfig config;
    config.width = width;
    config.height = height;
    config.frame_duration = 333333;
    config.pqindex = pqindex;
    return config;
}

// Bits [first, first + count) of the bytes, most significant first.
unsigned bit_field(const std::vector<std::uint8_t>& bytes, int first, int count) {
    // Bit i sits in byte i / 8, shifted down by 7 - i % 8. For 0x4F (01001111), first 4 and count
    // 3 use shifts 3, 2 and 1, and the value grows 1, 3, 7. The range must lie inside the bytes,
    // as indexing is unchecked, and count must not exceed the width of unsigned.
    unsigned value = 0;
    for (int i = first; i < first + count; ++i) {
        value = value << 1 | ((static_cast<unsigned>(bytes[static_cast<std::size_t>(i / 8)]) >> (7 - i % 8)) & 1u);
    }
    return value;
}

// Each row spoils one field of an otherwise valid configuration, so the expected status can only
// come from that field.
TEST(Vc1EncoderApi, ConfigureRejectsBadSettings) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing; one
        // with a capture would not convert.
        void (*change)(EncoderConfig&);
        Status expected;
    };
    // The numeric limits are probed one step outside: 4097 against the accepted 4096, 32 against
    // the highest quantiser 31. A pqindex of 0 is different: it is a legal value that selects the
    // automatic quantiser, so what gets refused is the bit target left unset.
    const Row rows[] = {
        {"zero width", [](EncoderConfig& c) { c.width = 0; }, Status::invalid_size},
        {"width 4097", [](EncoderConfig& c) { c.width = 4097; }, Status::invalid_size},
        {"negative height", [](EncoderConfig& c) { c.height = -16; }, Status::invalid_size},
        {"height 4097", [](EncoderConfig& c) { c.height = 4097; }, Status::invalid_size},
        {"zero duration", [](EncoderConfig& c) { c.frame_duration = 0; }, Status::invalid_frame_duration},
        {"negative duration", [](EncoderConfig& c) { c.frame_duration = -1; }, Status::invalid_frame_duration},
        {"pqindex 32", [](EncoderConfig& c) { c.pqindex = 32; }, Status::invalid_quantizer},
        {"pqindex -1", [](EncoderConfig& c) { c.pqindex = -1; }, Status::invalid_quantizer},
        {"unknown quantizer mode", [](EncoderConfig& c) { c.quantizer = static_cast<QuantizerMode>(7); },
         Status::invalid_quantizer},
        {"automatic quantizer without a target", [](EncoderConfig& c) { c.pqindex = 0; }, Status::invalid_bit_target},
        {"negative key-frame spacing", [](EncoderConfig& c) { c.key_frame_spacing = -1; },
         Status::invalid_inter_setting},
        {"effort 5", [](EncoderConfig& c) { c.effort = 5; }, Status::invalid_inter_setting},
        {"effort -1", [](EncoderConfig& c) { c.effort = -1; }, Status::invalid_inter_setting},
        {"threads -1", [](EncoderConfig& c) { c.threads = -1; }, Status::invalid_inter_setting},
        {"unknown motion mode", [](EncoderConfig& c) { c.motion_mode = static_cast<MotionMode>(9); },
         Status::invalid_inter_setting},
    };
    for (const Row& row : rows) {
        EncoderConfig config = valid_config();
        row.change(config);
        // A new encoder for each row, so not_configured below cannot be confused with settings
        // surviving from an earlier success.
        Encoder encoder;
        EXPECT_EQ(encoder.configure(config), row.expected) << row.what;
        // A failed configure leaves an encoder that refuses to encode.
        const SourcePicture source(48, 32, Content::flat);
        EncodedPicture out;
        EXPECT_EQ(encoder.encode(source.view(), out), Status::not_configured) << row.what;
    }
    Encoder encoder;
    // Both ends of the size range are inclusive, and 17x15 shows that sizes need not be multiples
    // of the 16-sample macroblock. The same encoder takes all three, so configuring again is
    // allowed.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{4096, 4096}, std::pair{17, 15}}) {
        EXPECT_EQ(encoder.configure(valid_config(width, height)), Status::ok) << width << "x" << height;
    }
}

// ASFW_SIMD caps the kernels' instruction set; a name of no level is refused, not ignored.
TEST(Vc1EncoderApi, SimdCapFromTheEnvironment) {
    struct Case {
        const char* value;
        Status expected;
    };
    // Names are matched with their case: avx2 is accepted and AVX2 is not.
    const Case cases[] = {{"none", Status::ok},
                          {"sse2", Status::ok},
                          {"ssse3", Status::ok},
                          {"sse4.1", Status::ok},
                          {"avx2", Status::ok},
                          {"", Status::ok},
                          {"AVX2", Status::invalid_simd_setting},
                          {"mmx", Status::invalid_simd_setting}};
    const char* outer = std::getenv("ASFW_SIMD");
    // Copied before the loop because setenv may invalidate the pointer getenv returned. The
    // optional keeps a variable that was not set apart from one set to an empty text, so the right
    // one of the two can be restored.
    const std::optional<std::string> saved = outer != nullptr ? std::optional<std::string>(outer) : std::nullopt;
    for (const Case& c : cases) {
        // The final 1 asks for overwriting; with 0 the value from the previous case would stay in
        // force. It is set before configure, the call that reports a bad name.
        ASSERT_EQ(setenv("ASFW_SIMD", c.value, 1), 0);
        Encoder encoder;
        EXPECT_EQ(encoder.configure(valid_config(32, 32)), c.expected) << '"' << c.value << '"';
    }
    if (saved) {
        setenv("ASFW_SIMD", saved->c_str(), 1);
    } else {
        unsetenv("ASFW_SIMD");
    }
}

// The set merges equal texts, so its size matches the list only if no two statuses share a
// description. The list is kept by hand: a new Status goes unchecked until it is added here.
TEST(Vc1EncoderApi, StatusDescriptionsAreDistinct) {
    std::set<std::string> texts;
    const Status all[] = {Status::ok,
                          Status::invalid_size,
                          Status::invalid_frame_duration,
                          Status::invalid_quantizer,
                          Status::invalid_picture,
                          Status::not_configured,
                          Status::invalid_bit_target,
                          Status::invalid_inter_setting,
                          Status::invalid_simd_setting};
    for (const Status s : all) {
        texts.insert(describe(s));
    }
    EXPECT_EQ(texts.size(), std::size(all));
}

TEST(Vc1EncoderApi, EncodeRejectsBadPictures) {
    Encoder encoder;
    // Odd dimensions make chroma round up: 47x31 luma goes with 24x16 chroma, so the stride limits
    // of the planes are not simple halves.
    ASSERT_EQ(encoder.configure(valid_config(47, 31)), Status::ok);
    const SourcePicture source(47, 31, Content::natural);
    EncodedPicture out;
    PictureView view = source.view();
    view.u.data = nullptr;
    EXPECT_EQ(encoder.encode(view, out), Status::invalid_picture);
    // The view is taken afresh before each change, so that only one defect is present at a time.
    view = source.view();
    // One less than the 47 samples of a row, the largest stride that is too short.
    view.y.stride = 46;
    EXPECT_EQ(encoder.encode(view, out), Status::invalid_picture);
    view = source.view();
    view.v.stride = 23;  // chroma is 24 wide
    EXPECT_EQ(encoder.encode(view, out), Status::invalid_picture);
    view = source.view();
    view.y.stride = -view.y.stride;
    EXPECT_EQ(encoder.encode(view, out), Status::invalid_picture);
    // The picture is good here, so the refusal concerns the quantiser alone. In this overload 0 is
    // out of range, whereas in the configuration it means automatic.
    EXPECT_EQ(encoder.encode(source.view(), 32, out), Status::invalid_quantizer);
    EXPECT_EQ(encoder.encode(source.view(), 0, out), Status::invalid_quantizer);
    // The refused calls must leave the encoder configured and able to code a good picture.
    EXPECT_EQ(encoder.encode(source.view(), out), Status::ok);
}

TEST(Vc1EncoderApi, CodecPrivateData) {
    Encoder encoder;
    ASSERT_EQ(encoder.configure(valid_config()), Status::ok);
    // Main profile, 30 fps, no bit rate hint, explicit quantiser, loop filter, no overlap.
    EXPECT_EQ(encoder.codec_private_data(), (std::vector<std::uint8_t>{0x4F, 0xF9, 0x80, 0x05}));
    EncoderConfig unfiltered = valid_config();
    unfiltered.loop_filter = false;
    ASSERT_EQ(encoder.configure(unfiltered), Status::ok);
    // Only the second byte differs, 0xF1 against 0xF9: the loop filter flag is bit 12 counted from
    // the front. The data follows the latest configure of the same encoder.
    EXPECT_EQ(encoder.codec_private_data(), (std::vector<std::uint8_t>{0x4F, 0xF1, 0x80, 0x05}));

    EncoderConfig config = valid_config();
    config.frame_duration = 666667;  // 15 fps
    config.pqindex = 0;
    // 40000 bits times 15 pictures a second.
    config.target_bits_per_picture = 40000;  // 600 kbit/s
    ASSERT_EQ(encoder.configure(config), Status::ok);
    const std::vector<std::uint8_t> data = encoder.codec_private_data();
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(bit_field(data, 0, 2), 1u);  // Main profile
    // 13 / 4 is 3.25, stored as 3. At 30 fps the same field holds 28 / 4 = 7, as in the 0x4F
    // above.
    EXPECT_EQ(bit_field(data, 4, 3), 3u);  // about (15 - 2) / 4
    // 568 / 64 is 8.875, and 9 is expected, so the value is rounded to nearest rather than cut
    // off. With a fixed quantiser these five bits are all ones, 31.
    EXPECT_EQ(bit_field(data, 7, 5), 9u);  // about (600 - 32) / 64
    // The remaining 20 bits must not depend on frame rate or bit rate.
    EXPECT_EQ(bit_field(data, 12, 20), bit_field({0x4F, 0xF9, 0x80, 0x05}, 12, 20));
}

TEST(Vc1EncoderApi, FrameCounterAdvances) {
    Encoder encoder;
    ASSERT_EQ(encoder.configure(valid_config()), Status::ok);
    const SourcePicture source(48, 32, Content::natural);
    // The counter has two bits, so six pictures read 0, 1, 2, 3, 0, 1 and pass the wrap once.
    for (unsigned i = 0; i < 6; ++i) {
        EncodedPicture out;
        ASSERT_EQ(encoder.encode(source.view(), out), Status::ok);
        EXPECT_EQ(bit_field(out.bytes, 0, 2), i % 4);
    }
}

// A new encoder codes a single picture, so the bytes depend on the configuration and samples
// alone. EXPECT is used since the ASSERT macros return without a value and cannot stand in a
// function that returns one.
std::vector<std::uint8_t> encode_once(const EncoderConfig& config, const PictureView& view) {
    Encoder encoder;
    EXPECT_EQ(encoder.configure(config), Status::ok);
    EncodedPicture out;
    EXPECT_EQ(encoder.encode(view, out), Status::ok);
    return out.bytes;
}

// Only the samples inside each row count: the same picture with tight rows codes the same.
TEST(Vc1EncoderApi, StridesDoNotChangeTheCoding) {
    const SourcePicture source(37, 21, Content::natural);  // rows wider than the picture
    std::vector<std::uint8_t> tight[3];
    for (int p = 0; p < 3; ++p) {
        // Chroma halves round up: 37x21 gives 19x11.
        const int width = p == 0 ? 37 : 19;
        const int height = p == 0 ? 21 : 11;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                tight[p].push_back(source.at(p, x, y));
            }
        }
    }
    const PictureView view{{tight[0].data(), 37}, {tight[1].data(), 19}, {tight[2].data(), 19}};
    EXPECT_EQ(encode_once(valid_config(37, 21, 3), view), encode_once(valid_config(37, 21, 3), source.view()));
}

// A picture that is not a whole number of macroblocks is coded as if its last column and
// row went on to the macroblock edge.
TEST(Vc1EncoderApi, PartialMacroblocksRepeatTheEdgeSamples) {
    // 17 columns need two macroblocks and 15 rows need one, so the padded picture is 32x16 with
    // 16x8 chroma.
    const SourcePicture source(17, 15, Content::edges);
    std::vector<std::uint8_t> padded[3];
    for (int p = 0; p < 3; ++p) {
        const int size = p == 0 ? 32 : 16;
        const int last_x = p == 0 ? 16 : 8;
        const int last_y = p == 0 ? 14 : 7;
        for (int y = 0; y < size / 2; ++y) {
            for (int x = 0; x < size; ++x) {
                // Clamping the coordinates repeats the edge: luma columns 17 to 31 read column 16,
                // and row 15 reads row 14. Chroma is 9x8, so its columns 9 to 15 repeat column 8
                // while no row needs repeating.
                padded[p].push_back(source.at(p, std::min(x, last_x), std::min(y, last_y)));
            }
        }
    }
    const PictureView view{{padded[0].data(), 32}, {padded[1].data(), 16}, {padded[2].data(), 16}};
    EXPECT_EQ(encode_once(valid_config(32, 16, 2), view), encode_once(valid_config(17, 15, 2), source.view()));
}

// Not keeping the reconstruction saves a copy and nothing else: I and P pictures (and the
// references they predict from) come out the same, and reconstruction() is empty.
TEST(Vc1EncoderApi, ReconstructionLeftOutChangesNoByte) {
    const auto encode = [](bool keep) {
        EncoderConfig config = valid_config(64, 48, 5);
        // With a spacing of 4, six pictures reach past the second scheduled key frame, so P
        // pictures are coded on both sides of it.
        config.key_frame_spacing = 4;
        config.keep_reconstruction = keep;
        Encoder encoder;
        EXPECT_EQ(encoder.configure(config), Status::ok);
        std::vector<std::vector<std::uint8_t>> frames;
        for (unsigned i = 0; i < 6; ++i) {
            // i / 2 runs 0, 0, 1, 1, 2, 2, so each source is coded twice in a row before the next
            // one.
            const SourcePicture source(64, 48, Content::natural, i / 2);
            EncodedPicture out;
            EXPECT_EQ(encoder.encode(source.view(), out), Status::ok);
            frames.push_back(out.bytes);
            EXPECT_EQ(encoder.reconstruction().y.empty(), !keep) << "picture " << i;
        }
        return frames;
    };
    EXPECT_EQ(encode(false), encode(true));
}

// Two encoders in one process share nothing: interleaving them changes no byte.
TEST(Vc1EncoderApi, EncodersAreIndependent) {
    const SourcePicture first(64, 48, Content::natural, 1);
    const SourcePicture second(96, 32, Content::edges, 2);
    EncoderConfig other = valid_config(96, 32, 2);
    // The two encoders differ in size, content, quantiser and quantiser mode, so state leaking
    // from one to the other would be likely to alter the bytes.
    other.quantizer = QuantizerMode::non_uniform;

    const auto alone = [](const EncoderConfig& config, const SourcePicture& source) {
        Encoder encoder;
        EXPECT_EQ(encoder.configure(config), Status::ok);
        std::vector<std::vector<std::uint8_t>> frames;
        for (int i = 0; i < 3; ++i) {
            EncodedPicture out;
            EXPECT_EQ(encoder.encode(source.view(), out), Status::ok);
            frames.push_back(out.bytes);
        }
        return frames;
    };
    // The reference streams are finished before a and b exist, with one encoder alive at a time.
    const auto expected_a = alone(valid_config(64, 48, 5), first);
    const auto expected_b = alone(other, second);

    Encoder a;
    Encoder b;
    ASSERT_EQ(a.configure(valid_config(64, 48, 5)), Status::ok);
    ASSERT_EQ(b.configure(other), Status::ok);
    for (std::size_t i = 0; i < 3; ++i) {
        EncodedPicture out_a;
        EncodedPicture out_b;
        ASSERT_EQ(a.encode(first.view(), out_a), Status::ok);
        ASSERT_EQ(b.encode(second.view(), out_b), Status::ok);
        EXPECT_EQ(out_a.bytes, expected_a[i]);
        EXPECT_EQ(out_b.bytes, expected_b[i]);
    }
}

// With pqindex 0 the encoder takes the finest quantiser whose picture fits the target.
TEST(Vc1EncoderApi, AutomaticQuantizerMeetsTheTarget) {
    const SourcePicture source(176, 144, Content::natural);
    Encoder forced;
    ASSERT_EQ(forced.configure(valid_config(176, 144, 1)), Status::ok);
    // Measures the size at a given quantiser; the argument overrides the pqindex of 1 that forced
    // was configured with.
    const auto bits_at = [&](int pqindex) {
        EncodedPicture out;
        EXPECT_EQ(forced.encode(source.view(), pqindex, out), Status::ok);
        return 8 * static_cast<std::int64_t>(out.bytes.size());
    };
    for (const int target : {5000, 20000, 60000}) {
        EncoderConfig config = valid_config(176, 144, 0);
        config.target_bits_per_picture = static_cast<std::uint32_t>(target);
        Encoder encoder;
        ASSERT_EQ(encoder.configure(config), Status::ok);
        Wmv3Decoder decoder(176, 144, encoder.codec_private_data());
        EncodedPicture out;
        ASSERT_EQ(encoder.encode(source.view(), out), Status::ok);
        ASSERT_GE(out.pqindex, 1);
        ASSERT_LE(out.pqindex, 31);
        // The 7 allows for rounding up to whole bytes. As these targets are multiples of 8 it
        // admits no extra byte: 5007 bits still means at most 625 bytes, which is 5000 bits.
        EXPECT_LE(8 * static_cast<std::int64_t>(out.bytes.size()), target + 7) << "target " << target;
        if (out.pqindex > 1) {
            // The limit above would also be met by choosing 31 each time; requiring the next finer
            // step to overshoot proves the choice is the finest that fits. At 1 there is no finer
            // step to try.
            EXPECT_GT(bits_at(out.pqindex - 1), target) << "a finer quantiser fits " << target;
        }
        Picture decoded;
        std::string error;
        ASSERT_TRUE(decoder.decode(out.bytes, decoded, error)) << error;
        EXPECT_TRUE(same_picture(decoded, encoder.reconstruction()));
    }
    // A target nothing reaches gets the coarsest quantiser; a generous one the finest.
    for (const auto& [target, pqindex] : {std::pair{100u, 31}, std::pair{50000000u, 1}}) {
        EncoderConfig config = valid_config(176, 144, 0);
        config.target_bits_per_picture = target;
        Encoder encoder;
        ASSERT_EQ(encoder.configure(config), Status::ok);
        EncodedPicture out;
        // Missing the target is not an error: with 100 bits the call still returns ok and a
        // picture coded at 31.
        ASSERT_EQ(encoder.encode(source.view(), out), Status::ok);
        EXPECT_EQ(out.pqindex, pqindex) << "target " << target;
    }
}

// Bit exactness says nothing about quality: check that the picture resembles its source,
// less so as the quantiser coarsens, and that the coarse pictures are smaller.
TEST(Vc1EncoderApi, QualityFallsAndSizeShrinksWithTheQuantizer) {
    const SourcePicture source(176, 144, Content::natural);
    // Starting values that the first round must beat. From then on each quantiser is held against
    // the one before it, so the list has to run from fine to coarse.
    double previous_psnr = 100;
    std::size_t previous_size = SIZE_MAX;
    for (const int pqindex : {1, 4, 10, 20, 31}) {
        Encoder encoder;
        ASSERT_EQ(encoder.configure(valid_config(176, 144, pqindex)), Status::ok);
        EncodedPicture out;
        ASSERT_EQ(encoder.encode(source.view(), out), Status::ok);
        const double psnr = luma_psnr(source, encoder.reconstruction());
        EXPECT_LT(psnr, previous_psnr) << "pqindex " << pqindex;
        EXPECT_LT(out.bytes.size(), previous_size) << "pqindex " << pqindex;
        // Floors in decibels: 40 for quantisers 1 and 4, 28 for 10, 20 and 31. The falling order
        // alone would also accept pictures that are uniformly poor.
        EXPECT_GT(psnr, pqindex <= 4 ? 40.0 : 28.0) << "pqindex " << pqindex;
        previous_psnr = psnr;
        previous_size = out.bytes.size();
    }
}

}  // namespace
}  // namespace vc1::testing
