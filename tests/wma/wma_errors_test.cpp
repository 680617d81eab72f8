// Refusals: formats the encoder cannot produce, raw input it cannot take,
// and calls out of order. Each names what is wrong.
#include <gtest/gtest.h>

#include <functional>

#include "encode_helpers.h"

namespace {

// Returns a copy, so each case can spoil its own format without touching the listed one.
wma::Format good() { return wma_test::listed(48000, 2, 128000); }

// One refusal: a change to a good format, or raw input parameters that are wrong by themselves.
// Cases that test the raw input still need a spoil that does nothing, because calling an empty
// std::function throws.
struct BadOpen {
    const char* name;
    std::function<void(wma::Format&)> spoil;
    std::uint32_t input_rate;
    std::uint16_t input_channels;
    // Matched as a substring, so the rest of the error's wording can change freely.
    const char* message;  // a part of the error
};

TEST(WmaErrors, OpenRefusesWhatTheEncoderCannotDo) {
    // Each case should break one rule only, or another check could answer first with a different
    // message. The block align case is off by one byte: 16000 bytes/s * 2048 / 48000 is 682.67,
    // and the message names 682.
    const BadOpen cases[] = {
        {"rate too high", [](wma::Format& f) { f.sample_rate = 96000; }, 48000, 2, "96000 Hz is not supported"},
        {"rate zero", [](wma::Format& f) { f.sample_rate = 0; }, 48000, 2, "0 Hz is not supported"},
        {"3 channels", [](wma::Format& f) { f.channels = 3; }, 48000, 2, "3 channels is not supported"},
        {"no channels", [](wma::Format& f) { f.channels = 0; }, 48000, 2, "0 channels is not supported"},
        {"bitrate too low",
         [](wma::Format& f) {
             // The byte rate moves along with the bitrate, 20000 / 8 = 2500, so that the bitrate /
             // 8 rule still holds and the refusal is about the bitrate.
             f.bitrate = 20000;
             f.avg_bytes_per_sec = 2500;
         },
         48000, 2, "20000 bit/s is below"},
        {"24-bit", [](wma::Format& f) { f.bits_per_sample = 24; }, 48000, 2, "24 bits per sample"},
        {"byte rate off", [](wma::Format& f) { f.avg_bytes_per_sec = 15000; }, 48000, 2, "not its bitrate / 8"},
        {"block align off", [](wma::Format& f) { f.block_align = 683; }, 48000, 2, "blocks of 682 bytes"},
        {"block length off", [](wma::Format& f) { f.samples_per_block = 1024; }, 48000, 2,
         "encodes 2048 samples per block"},
        {"extra bytes off", [](wma::Format& f) { f.extra[4] = 0x17; }, 48000, 2, "differ from the format's extra"},
        {"3 input channels", [](wma::Format&) {}, 48000, 3, "raw audio with 3 channels"},
        {"input rate zero", [](wma::Format&) {}, 0, 2, "raw audio at 0 Hz"},
        {"input rate too high", [](wma::Format&) {}, 768000, 2, "raw audio at 768000 Hz"},
    };
    for (const BadOpen& c : cases) {
        SCOPED_TRACE(c.name);
        wma::Format format = good();
        c.spoil(format);
        wma::Encoder encoder;
        EXPECT_FALSE(encoder.open(format, c.input_rate, c.input_channels));
        EXPECT_NE(encoder.error().find(c.message), std::string::npos) << encoder.error();
        // A refused encoder stays refused and keeps its first error.
        const std::string first_error = encoder.error();
        // Neither call may replace the error with one about calling order, nor append blocks, and
        // the delay has to read 0 after a refused open.
        std::vector<wma::Block> out;
        const std::uint8_t pcm[4]{};
        EXPECT_FALSE(encoder.push(pcm, out));
        EXPECT_FALSE(encoder.flush(out));
        EXPECT_EQ(encoder.error(), first_error);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(encoder.delay(), 0);
    }
}

// Each scope uses a fresh encoder, since a refusal sticks and would hide the next one. They share
// out, so a block appended by any refused call would show up in the final count.
TEST(WmaErrors, CallsOutOfOrderAreRefused) {
    const std::uint8_t pcm[400]{};
    std::vector<wma::Block> out;
    {
        wma::Encoder encoder;
        EXPECT_FALSE(encoder.push(pcm, out));
        EXPECT_NE(encoder.error().find("before open()"), std::string::npos) << encoder.error();
    }
    {
        wma::Encoder encoder;
        EXPECT_FALSE(encoder.flush(out));
        EXPECT_NE(encoder.error().find("before open()"), std::string::npos) << encoder.error();
    }
    {
        wma::Encoder encoder;
        ASSERT_TRUE(encoder.open(good(), 48000, 2));
        // The arguments are the same valid ones as before, so only the repeated call can be the
        // reason for the refusal.
        EXPECT_FALSE(encoder.open(good(), 48000, 2));
        EXPECT_NE(encoder.error().find("opened twice"), std::string::npos) << encoder.error();
    }
    {
        // Flushing ends the encoder's life: neither more audio nor a second flush is accepted.
        wma::Encoder encoder;
        ASSERT_TRUE(encoder.open(good(), 48000, 2));
        ASSERT_TRUE(encoder.push(pcm, out));
        ASSERT_TRUE(encoder.flush(out));
        EXPECT_FALSE(encoder.push(pcm, out));
        EXPECT_NE(encoder.error().find("after flush()"), std::string::npos) << encoder.error();
        EXPECT_FALSE(encoder.flush(out));
    }
    // The 400 bytes are 100 stereo frames of 16-bit audio, far less than one block of 2048
    // samples, so the audio itself takes a single block.
    EXPECT_EQ(out.size(), 3u);  // the one flushed encoder: priming, its audio and the delay block
}

}  // namespace
