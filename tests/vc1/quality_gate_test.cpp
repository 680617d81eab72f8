// The quality gate: a short clip coded at every effort, at one fixed quantiser and at one bit
// target, whose bits and PSNR-Y must stay at the recorded values. The other suites check that the
// bytes decode right, not that they are few; this one fails when a change to the decisions costs
// compression (a skip threshold made four times looser fails it), and also when one gains, so
// that the table follows every deliberate change.
//
// To update the table after a change that was meant to move it (measured on the natural clips too):
//   ASFW_PRINT_QUALITY_TABLE=1 build/tests/vc1/vc1_tests --gtest_filter='*QualityGate*'
// prints the measured rows in the form below (a failing row prints itself anyway); paste them over
// `recorded` and give the old and new values in the commit message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_sequences.h"

namespace vc1::testing {
namespace {

constexpr int width = 256;
constexpr int height = 176;
constexpr int pictures = 30;

// Allowed distance from a recorded value.
constexpr double bits_tolerance = 0.02;  // of the recorded bits
constexpr double psnr_tolerance = 0.05;  // dB

struct Recorded {
    int effort;
    int pqindex;                // 0: chosen per picture from target_bits
    std::uint32_t target_bits;  // per picture
    std::int64_t bits;          // the whole clip's
    double psnr_y;              // over the whole clip's luma, dB
};

// clang-format off
constexpr Recorded recorded[] = {
    {0, 6, 0, 253840, 39.696},
    {1, 6, 0, 253288, 39.666},
    {2, 6, 0, 252288, 39.620},
    {3, 6, 0, 231632, 39.723},
    {4, 6, 0, 224152, 39.924},
    {0, 0, 8000, 178544, 35.525},
    {1, 0, 8000, 178768, 35.512},
    {2, 0, 8000, 178360, 35.505},
    {3, 0, 8000, 174272, 35.795},
    {4, 0, 8000, 177632, 36.159},
};
// clang-format on

// Half the clip a slow pan with two fast objects crossing it, then a cut to another scene that
// pans 3 samples a picture; sensor noise throughout.
std::vector<SequencePicture> make_clip() {
    std::vector<SequencePicture> clip;
    clip.reserve(pictures);
    for (int i = 0; i < pictures; ++i) {
        clip.push_back(i < pictures / 2 ? SequencePicture(width, height, Motion::fast, i)
                                        : SequencePicture(width, height, Motion::scene_cuts, 20 + i - pictures / 2));
    }
    return clip;
}

const std::vector<SequencePicture>& clip() {
    static const std::vector<SequencePicture> made = make_clip();
    return made;
}

struct Measured {
    std::int64_t bits = 0;
    double psnr_y = 0;
    int key_frames = 0;
};

Measured code_clip(const std::vector<SequencePicture>& clip, const Recorded& row) {
    EncoderConfig config;
    config.width = width;
    config.height = height;
    config.frame_duration = 400'000;
    config.pqindex = row.pqindex;
    config.target_bits_per_picture = row.target_bits;
    config.key_frame_spacing = 200;
    config.effort = row.effort;
    Encoder encoder;
    EXPECT_EQ(encoder.configure(config), Status::ok);
    Measured measured;
    double squared_error = 0;
    for (const SequencePicture& source : clip) {
        EncodedPicture coded;
        EXPECT_EQ(encoder.encode(source.view(), coded), Status::ok);
        measured.bits += 8 * static_cast<std::int64_t>(coded.bytes.size());
        measured.key_frames += coded.key_frame ? 1 : 0;
        const std::vector<std::uint8_t>& decoded = encoder.reconstruction().y;
        const PlaneView original = source.view().y;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double d =
                    original.data[y * original.stride + x] - decoded[static_cast<std::size_t>(y * width + x)];
                squared_error += d * d;
            }
        }
    }
    const double samples = static_cast<double>(width) * height * pictures;
    measured.psnr_y = 10 * std::log10(255.0 * 255.0 * samples / squared_error);
    return measured;
}

std::string row_name(const Recorded& row) {
    return "effort" + std::to_string(row.effort) +
           (row.pqindex > 0 ? "_pqindex" + std::to_string(row.pqindex) : "_bits" + std::to_string(row.target_bits));
}

void PrintTo(const Recorded& row, std::ostream* out) { *out << row_name(row); }

// One row a test, so that the rows run side by side.
class QualityGate : public ::testing::TestWithParam<Recorded> {};

TEST_P(QualityGate, BitsAndPsnrStayAtTheRecordedValues) {
    const Recorded& row = GetParam();
    const Measured m = code_clip(clip(), row);
    // The first picture and the cut; anything else means the clip is not the one recorded.
    EXPECT_EQ(m.key_frames, 2);
    const double bits_off = std::abs(static_cast<double>(m.bits - row.bits)) / static_cast<double>(row.bits);
    EXPECT_LE(bits_off, bits_tolerance) << m.bits << " bits, recorded " << row.bits;
    EXPECT_LE(std::abs(m.psnr_y - row.psnr_y), psnr_tolerance)
        << "PSNR-Y " << m.psnr_y << " dB, recorded " << row.psnr_y;
    const char* print = std::getenv("ASFW_PRINT_QUALITY_TABLE");
    if (HasFailure()) {
        std::printf("The measured row, to paste over its row of `recorded` in %s if the change was meant to move it:\n",
                    __FILE__);
    }
    if (HasFailure() || (print != nullptr && std::string(print) == "1")) {
        std::printf("    {%d, %d, %u, %lld, %.3f},\n", row.effort, row.pqindex, row.target_bits,
                    static_cast<long long>(m.bits), m.psnr_y);
    }
}

std::string test_name(const ::testing::TestParamInfo<Recorded>& row) { return row_name(row.param); }

INSTANTIATE_TEST_SUITE_P(EveryEffort, QualityGate, ::testing::ValuesIn(recorded), test_name);

}  // namespace
}  // namespace vc1::testing
