// The forward transform against the decoder's inverse, and the bit writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bit_writer.h"
#include "transform.h"

namespace vc1 {
namespace {

int round_trip_error(const Block samples) {
    std::int16_t coefficients[64];
    std::int16_t back[64];
    forward_transform_8x8(samples, coefficients);
    inverse_transform_8x8(coefficients, back);
    int worst = 0;
    for (int i = 0; i < 64; ++i) {
        worst = std::max(worst, std::abs(back[i] - samples[i]));
    }
    return worst;
}

// Unquantised, the pair must give back 8-bit blocks within one level, extremes included.
TEST(Vc1Transform, RoundTripWithinOneLevel) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(0, 255);
    for (int trial = 0; trial < 4000; ++trial) {
        std::int16_t block[64];
        for (int i = 0; i < 64; ++i) {
            switch (trial % 4) {
            case 0:
                block[i] = static_cast<std::int16_t>(sample(random));
                break;
            case 1:  // checkerboard of the extremes, inverted now and then
                block[i] = static_cast<std::int16_t>(((i / 8 + i % 8 + trial / 4) & 1) * 255);
                break;
            case 2:  // a ramp with a random slope
                block[i] = static_cast<std::int16_t>((i * (trial % 5)) % 256);
                break;
            default:
                block[i] = static_cast<std::int16_t>(sample(random) < 128 ? 0 : 255);
            }
        }
        ASSERT_LE(round_trip_error(block), 1) << "trial " << trial;
    }
}

TEST(Vc1Transform, FlatBlockGivesOnlyTheDc) {
    for (const int value : {0, 1, 128, 255}) {
        std::int16_t block[64];
        std::fill(block, block + 64, static_cast<std::int16_t>(value));
        std::int16_t coefficients[64];
        forward_transform_8x8(block, coefficients);
        EXPECT_EQ(coefficients[0], static_cast<std::int16_t>(std::lround(64.0 * value / 9))) << value;
        for (int k = 1; k < 64; ++k) {
            EXPECT_EQ(coefficients[k], 0) << value << " at " << k;
        }
    }
}

TEST(Vc1BitWriter, PacksMostSignificantBitFirstAndPadsWithZeros) {
    BitWriter writer;
    writer.put(0b1, 1);
    writer.put(0b0110, 4);
    writer.put(0, 0);
    writer.put(0xABCDE, 20);
    writer.put(0xFFFFFFFFu, 32);
    writer.put(0b11, 2);
    EXPECT_EQ(writer.bit_count(), 59);
    // 1 0110 1010 1011 1100 1101 1110, 32 ones, 2 ones, 5 zero pad bits.
    EXPECT_EQ(writer.finish(), (std::vector<std::uint8_t>{0xB5, 0x5E, 0x6F, 0x7F, 0xFF, 0xFF, 0xFF, 0xE0}));
    EXPECT_EQ(writer.bit_count(), 0);
    EXPECT_TRUE(writer.finish().empty());
}

// Rows of a picture are written apart and put together: appending a finished writer's bits
// at any offset gives what writing them in one piece gives.
TEST(Vc1BitWriter, AppendedBitsEqualThoseWrittenInOnePiece) {
    const std::uint32_t values[] = {0b1, 0b0110, 0xABCDE, 0xFFFFFFFFu, 0b11, 0x5A, 0};
    const int counts[] = {1, 4, 20, 32, 2, 8, 3};
    for (int split = 0; split <= 7; ++split) {
        for (int lead = 0; lead < 8; ++lead) {
            BitWriter whole;
            BitWriter first;
            BitWriter second;
            whole.put(0x55, lead);
            first.put(0x55, lead);
            for (int i = 0; i < 7; ++i) {
                whole.put(values[i], counts[i]);
                (i < split ? first : second).put(values[i], counts[i]);
            }
            const std::int64_t second_bits = second.bit_count();
            first.append(second.finish(), second_bits);
            EXPECT_EQ(first.bit_count(), whole.bit_count()) << "split " << split << ", lead " << lead;
            EXPECT_EQ(first.finish(), whole.finish()) << "split " << split << ", lead " << lead;
        }
    }
}

// Long runs of codes of every length, with pieces appended at every bit offset (the word the
// writer fills crosses each of them), against the bits set one at a time.
TEST(Vc1BitWriter, LongRandomCodesAndAppendsMatchBitByBit) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<bool> expected;
        BitWriter whole;
        BitWriter piece;
        for (int code = 0; code < 400; ++code) {
            const int count = static_cast<int>(random() % 33);
            const std::uint32_t value = static_cast<std::uint32_t>(random());
            for (int b = count - 1; b >= 0; --b) {
                expected.push_back((value >> b & 1) != 0);
            }
            piece.put(value, count);
            if (random() % 16 == 0) {
                const std::int64_t bits = piece.bit_count();
                whole.append(piece.finish(), bits);
            }
        }
        const std::int64_t bits = piece.bit_count();
        whole.append(piece.finish(), bits);
        ASSERT_EQ(whole.bit_count(), static_cast<std::int64_t>(expected.size()));
        const std::vector<std::uint8_t> bytes = whole.finish();
        ASSERT_EQ(bytes.size(), (expected.size() + 7) / 8);
        for (std::size_t i = 0; i < 8 * bytes.size(); ++i) {
            const bool bit = (bytes[i / 8] >> (7 - i % 8) & 1) != 0;
            ASSERT_EQ(bit, i < expected.size() && expected[i]) << "trial " << trial << ", bit " << i;
        }
    }
}

}  // namespace
}  // namespace vc1
