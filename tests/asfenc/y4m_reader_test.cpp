/*
 * Covers Y4M input from the header line to the frames. The header tests call parse_y4m_header
 * directly, while the reader tests build a stream whose byte values can be predicted for each
 * frame. read_frame() gives true for a frame, false at a clean end and throws Error for a damaged
 * stream; header faults already throw in the constructor. The last test checks that detecting the
 * format leaves the file ready for reading from its start.
 */
#include "y4m_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"
#include "test_files.h"

namespace asfenc {
namespace {

using testing::file_holding;

TEST(Y4mHeader, ReadsSizeAndRateAndIgnoresWhatTheEncoderDoesNotNeed) {
    struct Case {
        std::string_view line;
        FrameSize size;
        FrameRate rate;
    };
    // Fields may come in any order, with extra spaces between them, and unneeded ones such as A
    // and X are passed over. An unknown interlacing mark, I?, counts as acceptable, and so does a
    // header with no C field. Sizes from 1 up to 4096 are taken.
    const Case cases[] = {
        {"YUV4MPEG2 W640 H480 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG XCOLORRANGE=LIMITED",
         {640, 480},
         {30000, 1001}},
        {"YUV4MPEG2 W33 H17 F25:1", {33, 17}, {25, 1}},  // odd size, 4:2:0 by default
        {"YUV4MPEG2 F24000:1001 H2 W4096 I? C420mpeg2", {4096, 2}, {24000, 1001}},
        {"YUV4MPEG2 W1 H1 F1:1 C420paldv", {1, 1}, {1, 1}},
        {"YUV4MPEG2  W8 H8  F50:1 C420", {8, 8}, {50, 1}},  // doubled spaces
    };
    for (const auto& c : cases) {
        Y4mHeader header = parse_y4m_header(c.line, "test");
        EXPECT_EQ(header.size, c.size) << c.line;
        EXPECT_EQ(header.rate, c.rate) << c.line;
    }
}

TEST(Y4mHeader, RefusesWhatTheEncoderCannotTakeAndSaysWhatToDo) {
    struct Case {
        std::string_view line;
        std::string_view expected;
    };
    // The expected fragments check the advice as well as the reason, such as the pixel format
    // option for a wrong chroma. YUV4MPEG2X shows that the magic must be a whole word and not just
    // a prefix, and W-8 that a sign does not pass as a number.
    const Case cases[] = {
        {"YUV4MPEG2 W64 H64 F25:1 It", "interlaced"},
        {"YUV4MPEG2 W64 H64 F25:1 Ib", "deinterlace"},
        {"YUV4MPEG2 W64 H64 F25:1 Im", "interlaced"},
        {"YUV4MPEG2 W64 H64 F25:1 C422", "chroma C422 is not supported"},
        {"YUV4MPEG2 W64 H64 F25:1 C444", "-pix_fmt yuv420p"},
        {"YUV4MPEG2 W64 H64 F25:1 Cmono", "Cmono"},
        {"YUV4MPEG2 W64 H64 F25:1 C420p10", "C420p10"},
        {"YUV4MPEG2 H64 F25:1", "no frame size"},
        {"YUV4MPEG2 W64 F25:1", "no frame size"},
        {"YUV4MPEG2 W64 H64", "no frame rate"},
        {"YUV4MPEG2 W64 H64 F0:1", "bad frame rate"},
        {"YUV4MPEG2 W64 H64 F25:0", "bad frame rate"},
        {"YUV4MPEG2 W64 H64 F25", "bad frame rate"},
        {"YUV4MPEG2 W0 H64 F25:1", "bad width"},
        {"YUV4MPEG2 W-8 H64 F25:1", "bad width"},
        {"YUV4MPEG2 W64 Hx F25:1", "bad height"},
        {"YUV4MPEG2 W8192 H64 F25:1", "larger than the encoder's limit"},
        {"YUV4MPEG2X W64 H64 F25:1", "does not start with YUV4MPEG2"},
        {"P6 64 64 255", "does not start with YUV4MPEG2"},
    };
    for (const auto& c : cases) {
        try {
            // The label is handed in ready quoted, and each message must contain it so that the
            // user learns which input was refused.
            parse_y4m_header(c.line, "'clip.y4m'");
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const Error& error) {
            std::string message = error.what();
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            EXPECT_NE(message.find("'clip.y4m'"), std::string::npos) << message;
        }
    }
}

// A stream of 33x17 frames whose bytes count up from a per-frame start.
std::string odd_sized_stream(int frames, std::string_view frame_line = "FRAME") {
    std::string stream = "YUV4MPEG2 W33 H17 F25:1 Ip C420jpeg\n";
    for (int f = 0; f < frames; ++f) {
        stream += frame_line;
        stream += '\n';
        // Frame f starts at 50 * f and counts up modulo 256. A 33x17 frame has 867 bytes, so frame
        // 0 runs from 0 to 866 & 0xFF = 98 and frame 1 from 50 to 148.
        for (size_t i = 0; i < i420_frame_bytes({33, 17}); ++i) {
            stream += static_cast<char>((static_cast<size_t>(f) * 50 + i) & 0xFF);
        }
    }
    return stream;
}

TEST(Y4mReader, ReadsOddSizedFramesWithTheirChromaRoundedUp) {
    // Luma is 33 * 17 = 561 bytes and each chroma plane 17 * 9 = 153, together 867. Rounding the
    // chroma down would give 817, and the second frame would be read from the wrong place.
    ASSERT_EQ(i420_frame_bytes({33, 17}), 33u * 17 + 2 * 17 * 9);
    // Parameters after the FRAME marker must be skipped up to the newline and not be taken for
    // pixels.
    Y4mReader reader(file_holding(odd_sized_stream(2, "FRAME Ixyz")));
    EXPECT_EQ(reader.size(), (FrameSize{33, 17}));
    EXPECT_EQ(reader.rate(), (FrameRate{25, 1}));
    std::vector<uint8_t> frame(i420_frame_bytes(reader.size()));
    ASSERT_TRUE(reader.read_frame(frame));
    EXPECT_EQ(frame.front(), 0);
    EXPECT_EQ(frame.back(), (frame.size() - 1) & 0xFF);
    ASSERT_TRUE(reader.read_frame(frame));
    EXPECT_EQ(frame.front(), 50);
    EXPECT_EQ(frame.back(), (50 + frame.size() - 1) & 0xFF);
    EXPECT_FALSE(reader.read_frame(frame));
}

TEST(Y4mReader, RewindStartsAgainAtTheFirstFrame) {
    Y4mReader reader(file_holding(odd_sized_stream(3)));
    std::vector<uint8_t> frame(i420_frame_bytes(reader.size()));
    int first_pass = 0;
    // Reads to the end first, so rewind() has to work after the end was reached. It must also land
    // behind the header line, since the next read expects a FRAME marker.
    while (reader.read_frame(frame))
        ++first_pass;
    reader.rewind();
    ASSERT_TRUE(reader.read_frame(frame));
    EXPECT_EQ(frame.front(), 0);
    EXPECT_EQ(first_pass, 3);
}

TEST(Y4mReader, ATruncatedFrameIsAnErrorThatNamesTheFrame) {
    std::string stream = odd_sized_stream(2);
    // The first frame stays whole and the second keeps 867 - 10 = 857 bytes. The message counts
    // frames from 1.
    stream.resize(stream.size() - 10);
    Y4mReader reader(file_holding(stream));
    std::vector<uint8_t> frame(i420_frame_bytes(reader.size()));
    ASSERT_TRUE(reader.read_frame(frame));
    try {
        reader.read_frame(frame);
        FAIL() << "read a truncated frame";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("ends inside frame 2 (857 of 867 bytes)"), std::string::npos)
            << error.what();
    }
}

TEST(Y4mReader, RefusesDamagedStreams) {
    std::string no_marker = odd_sized_stream(1);
    no_marker.replace(no_marker.find("FRAME"), 5, "FRAMX");
    // One good frame comes before the cut marker, so the first read succeeds and the error comes
    // with the second. That is why the check below reads in a loop; it also shows that leftover
    // bytes are not taken for a clean end.
    std::string cut_marker = odd_sized_stream(1) + "FRA";
    std::string endless_header = "YUV4MPEG2 W8 H8 F25:1 " + std::string(5000, 'X');
    for (const std::string& stream : {no_marker, cut_marker}) {
        Y4mReader reader(file_holding(stream));
        std::vector<uint8_t> frame(i420_frame_bytes(reader.size()));
        EXPECT_THROW(
            {
                while (reader.read_frame(frame)) {
                }
            },
            Error);
    }
    // These three fail in the constructor, because none of them has a complete header line.
    EXPECT_THROW(Y4mReader(file_holding(endless_header)), Error);
    EXPECT_THROW(Y4mReader(file_holding(std::string_view{})), Error);
    EXPECT_THROW(Y4mReader(file_holding("YUV4MPEG2 W8 H8 F25:1")), Error);  // no newline
}

TEST(Y4mReader, TellsY4mFromRawFramesAndLeavesTheFileAtItsStart) {
    InputFile y4m = file_holding(odd_sized_stream(1));
    EXPECT_TRUE(looks_like_y4m(y4m));
    // The position must be back at 0 so that the same file can go on to a reader, whichever way
    // the answer falls.
    EXPECT_EQ(y4m.position(), 0);
    InputFile raw = file_holding(std::string(100, '\x10'));
    EXPECT_FALSE(looks_like_y4m(raw));
    EXPECT_EQ(raw.position(), 0);
    // Shorter than the magic itself: the check has to answer false here and not throw over the
    // missing bytes.
    InputFile tiny = file_holding("YUV");
    EXPECT_FALSE(looks_like_y4m(tiny));
}

}  // namespace
}  // namespace asfenc
