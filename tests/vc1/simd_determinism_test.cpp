// The encoder writes the same bytes at every instruction-set level this CPU runs as with the C
// forms alone: every effort, fixed and automatic quantisers, both quantiser modes, the loop
// filter on and off, over motion that reaches every kernel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dsp/simd_level.h"
#include "test_sequences.h"

namespace vc1 {
namespace {

using testing::Motion;
using testing::SequencePicture;

// Sets ASFW_SIMD for its lifetime; the encoder reads it when configured.
class SimdCap {
public:
    // Copies the outer value into a string before setenv runs, since the pointer getenv returns
    // may not survive a change to the environment. No outer value leaves saved_ empty.
    explicit SimdCap(const char* value) {
        if (const char* outer = std::getenv("ASFW_SIMD")) {
            saved_ = outer;
        }
        setenv("ASFW_SIMD", value, 1);
    }
    // Puts back what the constructor found. A variable that was absent is removed rather than set
    // to an empty string, so a variable set to nothing and one not set stay distinct.
    ~SimdCap() {
        if (saved_) {
            setenv("ASFW_SIMD", saved_->c_str(), 1);
        } else {
            unsetenv("ASFW_SIMD");
        }
    }
    // A copy would restore the environment a second time, when its own lifetime ends.
    SimdCap(const SimdCap&) = delete;
    SimdCap& operator=(const SimdCap&) = delete;

private:
    std::optional<std::string> saved_;
};

struct Case {
    int effort;
    int pqindex;  // 0: chosen from the bit target
    QuantizerMode quantizer;
    bool loop_filter;
    Motion motion;
    int b_pictures = 0;  // between references, coded after the later one
};

// Codes ten source pictures, 0 to 9, at one level with a fresh encoder and returns their bytes in
// coding order. Picture i in the result is therefore the same source picture for every level,
// which lets the test compare by index.
std::vector<std::vector<std::uint8_t>> encode(const Case& c, SimdLevel level) {
    constexpr int width = 96;
    constexpr int height = 80;
    Encoder encoder;
    EncoderConfig config;
    config.width = width;
    config.height = height;
    config.frame_duration = 333333;
    config.pqindex = c.pqindex;
    config.target_bits_per_picture = 6000;
    config.quantizer = c.quantizer;
    config.key_frame_spacing = 30;
    config.effort = c.effort;
    config.loop_filter = c.loop_filter;
    config.max_b_pictures = c.b_pictures;
    {
        // The cap covers configure alone: the scope ends here, so the outer value is back before
        // the first picture is coded.
        const SimdCap cap(simd_level_name(level));
        EXPECT_EQ(encoder.configure(config), Status::ok);
    }
    std::vector<std::vector<std::uint8_t>> pictures;
    // Position 0 codes a reference picture; a higher position codes a B picture at that place
    // between two references, c.b_pictures + 1 intervals apart. B pictures take a fixed quantiser
    // index of 10, whatever c.pqindex says.
    const auto code = [&](int index, int position) {
        const SequencePicture source(width, height, c.motion, index);
        EncodedPicture encoded;
        const int interval = c.b_pictures + 1;
        EXPECT_EQ(position == 0 ? encoder.encode(source.view(), encoded)
                                : encoder.encode_b(source.view(), 10, false, position, interval, encoded),
                  Status::ok);
        pictures.push_back(encoded.bytes);
    };
    code(0, 0);
    // Each reference goes first, then the B pictures that precede it in display order. With two B
    // pictures the sources are coded as 0, 3, 1, 2, 6, 4, 5, 9, 7, 8; with none, simply 0 to 9.
    for (int reference = c.b_pictures + 1; reference < 10; reference += c.b_pictures + 1) {
        code(reference, 0);
        for (int position = 1; position <= c.b_pictures; ++position) {
            code(reference - c.b_pictures - 1 + position, position);
        }
    }
    return pictures;
}

TEST(Vc1SimdDeterminism, EveryLevelWritesTheBytesOfTheCForms) {
    std::vector<Case> cases;
    for (int effort = 0; effort <= 4; ++effort) {
        cases.push_back({effort, 4, QuantizerMode::uniform, true, Motion::pan});
        cases.push_back({effort, 0, QuantizerMode::uniform, true, Motion::fast});
        cases.push_back({effort, 14, QuantizerMode::non_uniform, false, Motion::zoom});
        cases.push_back({effort, 6, QuantizerMode::uniform, true, Motion::fast, 2});
    }
    for (const Case& c : cases) {
        const auto reference = encode(c, SimdLevel::none);
        // Level 0 is the reference itself, so the comparison starts at 1. Where the detected level
        // is 0 the loop does not run and nothing is compared.
        for (int level = 1; level <= static_cast<int>(detected_simd_level()); ++level) {
            const auto fast = encode(c, static_cast<SimdLevel>(level));
            // Stops the test on a difference in count, because the loop below indexes both results
            // with one counter.
            ASSERT_EQ(fast.size(), reference.size());
            for (std::size_t i = 0; i < fast.size(); ++i) {
                EXPECT_EQ(fast[i], reference[i])
                    << simd_level_name(static_cast<SimdLevel>(level)) << " effort " << c.effort << " pqindex "
                    << c.pqindex << " " << testing::motion_name(c.motion) << " B " << c.b_pictures << " picture " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vc1
