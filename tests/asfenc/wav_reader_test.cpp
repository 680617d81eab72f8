/*
 * Tests the parsing of WAV headers and the raw bytes read from the data chunk, on files assembled
 * by build_wav. The constructor parses the header and throws Error for a file it refuses, so the
 * refusal cases need no read(). After construction format() describes the samples and read()
 * returns byte counts, with 0 at the end. Several damaged files are made by cutting or patching a
 * good one at fixed offsets, so they depend on the builder's layout.
 */
#include "wav_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"
#include "test_files.h"
#include "wav_builder.h"

namespace asfenc {
namespace {

using testing::build_wav;
using testing::file_holding;
using testing::WavSpec;

// 7 shares no factor with 256, so the values repeat only after 256 bytes. The data in these tests
// is shorter, at most 240 bytes, so a lost or shifted byte shows up in the comparison.
std::vector<uint8_t> counting_bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

// Counts bytes, unlike a frame-based read. 64 is no multiple of the 3-, 6- or 24-byte frames used
// below, so the loop takes whatever length each call reports.
std::vector<uint8_t> read_all(WavReader& reader) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> block(64);
    while (size_t got = reader.read(block))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

TEST(WavReader, ReadsTheFormatsAsfencConverts) {
    struct Case {
        WavSpec spec;
        SampleKind kind;
    };
    // The extensible rows expect the same kinds as plain headers, so the tag must be taken from
    // the sub-format and not from the 0xFFFE in front. Plain headers carry no channel mask and
    // must report 0.
    const Case cases[] = {
        {{.tag = 1, .channels = 2, .rate = 48000, .bits = 16}, SampleKind::signed16},
        {{.tag = 1, .channels = 1, .rate = 44100, .bits = 16}, SampleKind::signed16},
        {{.tag = 1, .channels = 1, .rate = 44100, .bits = 24, .extensible = true, .channel_mask = 4},
         SampleKind::signed24},
        {{.tag = 1, .channels = 2, .rate = 96000, .bits = 24}, SampleKind::signed24},
        {{.tag = 1, .channels = 2, .rate = 8000, .bits = 8}, SampleKind::unsigned8},
        {{.tag = 1, .channels = 6, .rate = 48000, .bits = 32}, SampleKind::signed32},
        {{.tag = 3, .channels = 2, .rate = 32000, .bits = 32}, SampleKind::float32},
        {{.tag = 3, .channels = 2, .rate = 48000, .bits = 32, .extensible = true, .channel_mask = 3},
         SampleKind::float32},
        {{.tag = 3, .channels = 1, .rate = 22050, .bits = 64}, SampleKind::float64},
    };
    for (const auto& c : cases) {
        WavSpec spec = c.spec;
        size_t frame = size_t{spec.channels} * spec.bits / 8;
        // Ten whole frames, so nothing is lost to rounding and the bytes read must equal the bytes
        // written: 6 channels of 32 bits make 24-byte frames and 240 bytes.
        spec.data = counting_bytes(frame * 10);
        WavReader reader(file_holding(build_wav(spec)));
        const WavFormat& format = reader.format();
        EXPECT_EQ(format.kind, c.kind) << spec.bits << " bits, tag " << spec.tag;
        EXPECT_EQ(format.channels, spec.channels);
        EXPECT_EQ(format.sample_rate, static_cast<int32_t>(spec.rate));
        EXPECT_EQ(format.channel_mask, spec.channel_mask);
        EXPECT_EQ(format.block_align, static_cast<int32_t>(frame));
        EXPECT_EQ(read_all(reader), spec.data);
    }
}

TEST(WavReader, SkipsOtherChunksAndStopsAtTheDeclaredDataSize) {
    WavSpec spec{.list_chunk_first = true, .data = counting_bytes(40)};
    spec.declared_data_size = 24;  // the rest is a trailing chunk, not samples
    WavReader reader(file_holding(build_wav(spec)));
    std::vector<uint8_t> expected(spec.data.begin(), spec.data.begin() + 24);
    EXPECT_EQ(read_all(reader), expected);
}

TEST(WavReader, AStreamWithoutSizesIsReadToItsEndInWholeFrames) {
    // What a writer that cannot seek back leaves: an unknown size, and here a
    // last frame cut short.
    WavSpec spec{.declared_data_size = 0xFFFFFFFF, .data = counting_bytes(4 * 5 + 3)};
    WavReader reader(file_holding(build_wav(spec)));
    // 23 bytes hold five 4-byte frames and 3 bytes over; the incomplete frame is dropped without
    // an error.
    std::vector<uint8_t> expected(spec.data.begin(), spec.data.begin() + 20);
    EXPECT_EQ(read_all(reader), expected);
}

TEST(WavReader, RefusesTruncatedDamagedAndForeignFiles) {
    // Supplies samples when a case gives none, so that a missing payload is not what gets the file
    // refused.
    auto wav = [](WavSpec spec) {
        if (spec.data.empty()) spec.data = counting_bytes(64);
        return build_wav(spec);
    };
    std::vector<uint8_t> good = wav({});
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string_view expected;
    };
    // In a plain file the fmt contents fill bytes 20 to 35, the data chunk starts at 36 and the
    // samples at 44. A cut at 30 therefore lands inside fmt, and one at 36 removes the data chunk
    // cleanly. With 0 channels the computed block size would also be 0, so it is set to 2 to leave
    // the channel count as the fault.
    std::vector<Case> cases = {
        {"empty", {}, "truncated or not a WAV"},
        {"riff only", std::vector<uint8_t>(good.begin(), good.begin() + 4), "truncated or not a WAV"},
        {"garbage", std::vector<uint8_t>(100, 'z'), "not a WAV file"},
        {"cut in fmt", std::vector<uint8_t>(good.begin(), good.begin() + 30), "truncated"},
        {"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36), "no data chunk"},
        {"cut in samples", std::vector<uint8_t>(good.begin(), good.end() - 10), "truncated"},
        {"adpcm", wav({.tag = 2, .bits = 4}), "format 0x0002"},
        {"12-bit", wav({.bits = 12, .block_align = 4}), "12-bit"},
        {"no channels", wav({.channels = 0, .block_align = 2}), "0 channels"},
        {"nine channels", wav({.channels = 9}), "9 channels"},
        {"rate 100", wav({.rate = 100}), "100 Hz"},
        {"bad block", wav({.block_align = 3}), "sample frame has 3 bytes"},
    };
    std::vector<uint8_t> avi = good;
    std::copy_n("AVI ", 4, avi.begin() + 8);
    cases.push_back({"avi", avi, "not a WAV file"});
    std::vector<uint8_t> rf64 = good;
    std::copy_n("RF64", 4, rf64.begin());
    cases.push_back({"rf64", rf64, "64-bit sizes (RF64)"});
    std::vector<uint8_t> data_first = good;
    // Offset 12 is the fmt identifier, right after the 12-byte RIFF header. The reader skips the
    // renamed chunk and meets the data chunk without knowing a format.
    std::copy_n("junk", 4, data_first.begin() + 12);  // the fmt chunk becomes unknown
    cases.push_back({"data before fmt", data_first, "before its format chunk"});
    std::vector<uint8_t> odd_guid = wav({.extensible = true});
    // In an extensible file the sub-format starts at byte 44, 24 bytes into the fmt contents that
    // begin at 20. The tag in its first two bytes stays valid, so the reader must compare the rest
    // as well.
    odd_guid[44 + 10] ^= 0xFF;  // a byte of the sub-format GUID
    cases.push_back({"unknown sub-format", odd_guid, "unknown extensible sub-format"});

    for (const auto& c : cases) {
        try {
            WavReader reader(file_holding(c.bytes));
            // Records the failure and lets the loop go on, so one accepted file does not hide the
            // cases after it.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

}  // namespace
}  // namespace asfenc
