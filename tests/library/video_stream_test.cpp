// AddVideo: the codec search, the codec's settings, the rewritten format, the
// stream's settings and properties, and what is examined.
#include <cstring>

#include "writer_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Copies the header out of the byte block, since a vector of bytes gives no promise of alignment
// for the struct. The function returns a value, so it can use EXPECT but not ASSERT; after a block
// that is too short it goes on, and the std::min keeps the copy inside the block while the rest of
// the header stays zero.
WMVIDEOINFOHEADER video_header_of(const scripted::StreamRecord& stream) {
    WMVIDEOINFOHEADER header{};
    EXPECT_GE(stream.media_type.block.size(), sizeof(header));
    std::memcpy(&header, stream.media_type.block.data(), std::min(sizeof(header), stream.media_type.block.size()));
    return header;
}

class VideoStreamTest : public WriterTest {
protected:
    // Init makes runtime calls of its own. Clearing the log afterwards lets the tests compare it
    // with exactly the calls that AddVideo makes.
    void SetUp() override {
        init();
        runtime.log.clear();
    }
};

// Follows one constant-bitrate stream from the codec search to the last release, then checks what
// the profile received and what the object stored. A deliberate change in the order of the runtime
// calls has to be repeated in the list below.
TEST_F(VideoStreamTest, ConfiguresTheStreamInTheOrderGiven) {
    ASSERT_EQ(writer.AddVideo(640, 480, 25, 1, 1000, 0, 1), 0);
    // The buffer holds the WM_MEDIA_TYPE structure followed by its format block, which is the
    // video header plus 4 bytes of codec data. It is computed because the structure contains
    // pointers and its size depends on the platform. The block alone is 88 + 4 = 92 bytes, the
    // number in the SetMediaType entry.
    const std::string media_size = std::to_string(sizeof(WM_MEDIA_TYPE) + sizeof(WMVIDEOINFOHEADER) + 4);
    // The whole log is compared, so an added, missing or moved call fails the test. GetMediaType
    // appears twice because the first call, without a buffer, only asks for the size. The
    // videoprops and vault views are released as soon as they have been used, whereas config and
    // mediaprops are held until the profile has taken the stream.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "codecs#1.GetCodecInfoCount(Video)",
                           "codecs#1.GetCodecName(Video, 0, 128)",
                           "codecs#1.GetCodecName(Video, 1, 128)",
                           "codecs#1.SetCodecEnumerationSetting(Video, 1, _VBRENABLED, 3, 0, 4)",
                           "codecs#1.SetCodecEnumerationSetting(Video, 1, _PASSESUSED, 0, 1, 4)",
                           "codecs#1.GetCodecFormat(Video, 1, 0) -> config#1",
                           "config#1.QueryInterface(IWMMediaProps) -> mediaprops#1",
                           "mediaprops#1.GetMediaType(null, 0)",
                           "mediaprops#1.GetMediaType(buffer, " + media_size + ")",
                           "mediaprops#1.SetMediaType(WMV3, 92)",
                           "config#1.SetBitrate(1000000)",
                           "config#1.SetBufferWindow(3000)",
                           "config#1.SetConnectionName(Video)",
                           "config#1.SetStreamName(Video)",
                           "config#1.SetStreamNumber(1)",
                           "config#1.QueryInterface(IWMVideoMediaProps) -> videoprops#1",
                           "videoprops#1.SetMaxKeyFrameSpacing(40000000)",
                           "videoprops#1.Release()",
                           "codecs#1.GetCodecProp(Video, 1, _COMPLEXITYEXOFFLINE, 4)",
                           "config#1.QueryInterface(IWMPropertyVault) -> vault#1",
                           "vault#1.SetProperty(_COMPLEXITYEX, 0, 2, 4)",
                           "vault#1.Release()",
                           "profile#1.AddStream(config#1)",
                           "config#1.Release()",
                           "mediaprops#1.Release()",
                       }));
    // Stops the test here if no stream was added, because the next line would otherwise index an
    // empty vector.
    ASSERT_EQ(runtime.added_streams.size(), 1u);
    const scripted::StreamRecord& stream = runtime.added_streams[0];
    EXPECT_EQ(stream.number, 1);
    EXPECT_EQ(stream.stream_name, u"Video");
    EXPECT_EQ(stream.connection_name, u"Video");
    EXPECT_EQ(stream.bitrate, 1'000'000u);
    EXPECT_EQ(stream.buffer_window, 3000u);
    EXPECT_EQ(stream.max_key_frame_spacing, 40'000'000);

    // The frame size, frame duration and bitrate are rewritten; everything else
    // keeps the codec's values, the codec data after the header included.
    WMVIDEOINFOHEADER expected = support::codec_video_header();
    expected.rcSource = RECT{0, 0, 640, 480};
    expected.rcTarget = RECT{0, 0, 640, 480};
    // Durations are in units of 100 ns: 10,000,000 * 1 / 25 = 400,000, which is 40 ms a frame.
    expected.AvgTimePerFrame = 400'000;
    expected.dwBitRate = 1'000'000;
    expected.bmiHeader.biWidth = 640;
    expected.bmiHeader.biHeight = 480;
    // The block is filled with the byte that the scripted codec uses for its data, and the header
    // is then copied over the front. The last 4 bytes keep the filler and so check that the data
    // behind the header came through unchanged.
    std::vector<BYTE> expected_block(sizeof(expected) + 4, 0xA5);
    std::memcpy(expected_block.data(), &expected, sizeof(expected));
    EXPECT_EQ(stream.media_type.block, expected_block);
    const scripted::MediaTypeScript codec_format = support::codec_video_format();
    EXPECT_EQ(stream.media_type.header.subtype, codec_format.header.subtype);
    EXPECT_EQ(stream.media_type.header.formattype, codec_format.header.formattype);
    EXPECT_EQ(stream.media_type.header.bFixedSizeSamples, codec_format.header.bFixedSizeSamples);

    EXPECT_EQ(fields().frame_rate, 25);
    EXPECT_EQ(fields().frame_scale, 1);
    EXPECT_EQ(fields().pre_pass, 0);
}

// One combination of quality and pass count with the calls and properties it has to produce. A
// property is written as name, data type, value and size in bytes, so "_VBRENABLED 3 1 4" is a
// value of type 3 (BOOL) set to 1 in 4 bytes.
struct BitrateMode {
    const char* name;
    std::int32_t quality;
    std::int32_t passes;
    std::int32_t kbps;
    std::vector<std::string> codec_settings;
    std::vector<std::string> properties;
};
void PrintTo(const BitrateMode& row, std::ostream* out) { *out << row.name; }

class BitrateModeTest : public VideoStreamTest, public ::testing::WithParamInterface<BitrateMode> {};

// Both lists are compared in order. The bitrate is checked in two places, on the stream
// configuration and in the format header, because AddVideo sets them separately and they have to
// agree.
TEST_P(BitrateModeTest, SetsTheCodecAndTheStreamProperties) {
    const BitrateMode& row = GetParam();
    ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, row.kbps, row.quality, row.passes), 0);
    EXPECT_EQ(calls_of("SetCodecEnumerationSetting"), row.codec_settings);
    ASSERT_EQ(runtime.added_streams.size(), 1u);
    EXPECT_EQ(runtime.added_streams[0].properties, row.properties);
    // The conversion to unsigned comes before the multiplication, so a large rate wraps instead of
    // overflowing a signed integer: 5,000,000 * 1000 leaves 705,032,704 in 32 bits.
    const std::uint32_t bits = static_cast<std::uint32_t>(row.kbps) * 1000u;
    EXPECT_EQ(runtime.added_streams[0].bitrate, bits);
    EXPECT_EQ(video_header_of(runtime.added_streams[0]).dwBitRate, bits);
}

// The two codec settings of a mode, in the order they must be made: first whether the bitrate is
// variable, then the number of passes. Codec number 1 is the matching one in the standard script.
std::vector<std::string> settings(const char* vbr, const char* passes) {
    return {std::string("codecs#1.SetCodecEnumerationSetting(Video, 1, _VBRENABLED, 3, ") + vbr + ", 4)",
            std::string("codecs#1.SetCodecEnumerationSetting(Video, 1, _PASSESUSED, 0, ") + passes + ", 4)"};
}

// Quality 0 selects constant bitrate whatever the pass count. Any other quality is variable: with
// one pass the quality itself is stored, -5 as 4,294,967,291 in 32 bits, while 0, 2 or 3 passes
// store a peak instead. That _RMAX is 2500 times the kbit/s, so 500 gives 1,250,000. In the last
// row 12,500,000,000 wraps to 3,910,065,408; multiplying the wrapped bitrate by 2.5 would give
// 1,762,581,760 instead.
INSTANTIATE_TEST_SUITE_P(
    Modes, BitrateModeTest,
    ::testing::Values(
        BitrateMode{"ConstantOnePass", 0, 1, 500, settings("0", "1"), {"_COMPLEXITYEX 0 2 4"}},
        BitrateMode{"ConstantTwoPasses", 0, 2, 500, settings("0", "2"), {"_COMPLEXITYEX 0 2 4"}},
        BitrateMode{"QualityBased",
                    75,
                    1,
                    500,
                    settings("1", "1"),
                    {"_COMPLEXITYEX 0 2 4", "_VBRENABLED 3 1 4", "_VBRQUALITY 0 75 4", "_RMAX 0 0 4", "_BMAX 0 0 4"}},
        BitrateMode{
            "NegativeQualityIsVariable",
            -5,
            1,
            500,
            settings("1", "1"),
            {"_COMPLEXITYEX 0 2 4", "_VBRENABLED 3 1 4", "_VBRQUALITY 0 4294967291 4", "_RMAX 0 0 4", "_BMAX 0 0 4"}},
        BitrateMode{"PeakConstrained",
                    50,
                    2,
                    1000,
                    settings("1", "2"),
                    {"_COMPLEXITYEX 0 2 4", "_VBRENABLED 3 1 4", "_RMAX 0 2500000 4", "_BMAX 0 6000 4"}},
        BitrateMode{"PeakConstrainedZeroPasses",
                    50,
                    0,
                    500,
                    settings("1", "0"),
                    {"_COMPLEXITYEX 0 2 4", "_VBRENABLED 3 1 4", "_RMAX 0 1250000 4", "_BMAX 0 6000 4"}},
        BitrateMode{"PeakConstrainedThreePasses",
                    50,
                    3,
                    500,
                    settings("1", "3"),
                    {"_COMPLEXITYEX 0 2 4", "_VBRENABLED 3 1 4", "_RMAX 0 1250000 4", "_BMAX 0 6000 4"}},
        // 5,000,000 kbit/s does not fit 32 bits in bits per second: the low 32 bits go.
        BitrateMode{"BitrateKeepsTheLow32Bits",
                    50,
                    2,
                    5'000'000,
                    settings("1", "2"),
                    {"_COMPLEXITYEX 0 2 4", "_VBRENABLED 3 1 4", "_RMAX 0 3910065408 4", "_BMAX 0 6000 4"}}),
    [](const auto& row) { return std::string(row.param.name); });

// "Rate25Scale1", "RateMinus25Scale1": a frame rate as a test name.
std::string rate_name(std::int32_t rate, std::int32_t scale) {
    // gtest allows no minus sign in a test name, so it is spelled out. The value is widened to 64
    // bits before the sign is changed, because the lowest 32-bit integer has no positive
    // counterpart in 32 bits.
    const auto number = [](std::int32_t value) {
        return value < 0 ? "Minus" + std::to_string(-static_cast<std::int64_t>(value)) : std::to_string(value);
    };
    return "Rate" + number(rate) + "Scale" + number(scale);
}

struct FrameRate {
    std::int32_t rate;
    std::int32_t scale;
    REFERENCE_TIME duration;
};
// The suite below also builds its test names from this text through PrintToString, so it has to
// stay unique for each row and free of punctuation.
void PrintTo(const FrameRate& row, std::ostream* out) { *out << rate_name(row.rate, row.scale); }

class FrameDurationTest : public VideoStreamTest, public ::testing::WithParamInterface<FrameRate> {};

// The duration is 10,000,000 * scale / rate with the fraction dropped. For 30000/1001 that is
// 10,010,000,000 / 30,000 = 333,666.67, stored as 333,666 where rounding would give 333,667. The
// object keeps rate and scale as they were passed, so the exact ratio is not lost with the
// fraction.
TEST_P(FrameDurationTest, IsTruncatedNotRounded) {
    const FrameRate& row = GetParam();
    ASSERT_EQ(writer.AddVideo(320, 240, row.rate, row.scale, 500, 0, 1), 0);
    ASSERT_EQ(runtime.added_streams.size(), 1u);
    EXPECT_EQ(video_header_of(runtime.added_streams[0]).AvgTimePerFrame, row.duration);
    EXPECT_EQ(fields().frame_rate, row.rate);
    EXPECT_EQ(fields().frame_scale, row.scale);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameDurationTest,
                         ::testing::Values(FrameRate{25, 1, 400'000}, FrameRate{30000, 1001, 333'666},
                                           FrameRate{30, 1, 333'333}, FrameRate{3, 2, 6'666'666},
                                           // The product is formed in 64 bits: no 32-bit scale overflows it.
                                           FrameRate{1, 2'147'483'647, 21'474'836'470'000'000}),
                         [](const auto& row) { return ::testing::PrintToString(row.param); });

// A catalogue of codec names, the statuses that successive name queries return, and the index that
// has to be picked. An empty status list lets every query succeed.
struct CodecSearch {
    const char* name;
    std::vector<std::u16string> names;
    std::deque<HRESULT> name_statuses;
    std::int32_t chosen;  // -1: none
};
void PrintTo(const CodecSearch& row, std::ostream* out) { *out << row.name; }

class VideoCodecSearchTest : public VideoStreamTest, public ::testing::WithParamInterface<CodecSearch> {};

TEST_P(VideoCodecSearchTest, TakesTheFirstCodecNamedExactly) {
    const CodecSearch& row = GetParam();
    // Replaces the standard catalogue. Init has already run in SetUp, so this also relies on the
    // codecs being read during AddVideo and not before.
    runtime.script.video_codecs.clear();
    for (const std::u16string& name : row.names) {
        runtime.script.video_codecs.push_back({name, {support::codec_video_format()}});
    }
    runtime.script.answer("codecs.GetCodecName", row.name_statuses);
    const WriterFields before = fields();

    const std::int32_t result = writer.AddVideo(320, 240, 25, 1, 500, 0, 1);
    // The search has to stop at its first match: choosing index 1 takes two name queries. Without
    // a match each codec is asked exactly once.
    EXPECT_EQ(calls_of("GetCodecName").size(), row.chosen < 0 ? row.names.size() : std::size_t(row.chosen) + 1);
    // A failed search must leave no trace: no codec setting is touched, no field changes and no
    // stream reaches the profile.
    if (row.chosen < 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(calls_of("SetCodecEnumerationSetting").size(), 0u);
        EXPECT_EQ(fields(), before);
        EXPECT_THAT(runtime.added_streams, IsEmpty());
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_THAT(calls_of("GetCodecFormat"),
                    ElementsAre("codecs#1.GetCodecFormat(Video, " + std::to_string(row.chosen) + ", 0) -> config#1"));
    }
}

// A name has to match as a whole, so a longer profile name, other letter case, a trailing space or
// a shorter name is not accepted. When two codecs share the name, the lower index wins. A query
// that fails, or a name of 200 units that exceeds the 128 offered, only rules out that one codec
// and the search goes on.
INSTANTIATE_TEST_SUITE_P(
    Catalogues, VideoCodecSearchTest,
    ::testing::Values(
        CodecSearch{"OnlyTheCodec", {u"Windows Media Video 9"}, {}, 0}, CodecSearch{"EmptyCatalogue", {}, {}, -1},
        CodecSearch{"NamesThatOnlyBeginWithItOrDifferInCase",
                    {u"Windows Media Video 9 Advanced Profile", u"windows media video 9", u"Windows Media Video 9 ",
                     u"Windows Media Video"},
                    {},
                    -1},
        CodecSearch{
            "LowerNumberOfTwo", {u"Windows Media Video 8", u"Windows Media Video 9", u"Windows Media Video 9"}, {}, 1},
        CodecSearch{"FailedNameQueryIsPassedOver", {u"Windows Media Video 9", u"Windows Media Video 9"}, {E_FAIL}, 1},
        CodecSearch{"NameTooLongForTheBuffer", {std::u16string(200, u'W'), u"Windows Media Video 9"}, {}, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// Every failure after which the call gives -1: the profile gets no stream,
// the object's fields stay as they were and whatever was held is released.
struct VideoFailure {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they can
    // change is the script they are given.
    void (*arrange)(scripted::Script&);
};
void PrintTo(const VideoFailure& row, std::ostream* out) { *out << row.name; }

// Derives from WriterTest directly, so the test body has to call init itself.
class VideoFailureTest : public WriterTest, public ::testing::WithParamInterface<VideoFailure> {};

TEST_P(VideoFailureTest, ReturnsMinusOneAndChangesNothing) {
    init();
    // Fields with values of an earlier stream and an open pass, to see they stay.
    ASSERT_EQ(writer.AddVideo(320, 240, 50, 2, 500, 0, 1), 0);
    // Sets the pass flag, which a successful AddVideo would clear. If the failing call below
    // touched it, the comparison of the fields would show it.
    ASSERT_EQ(writer.StartPrePass(), 0);
    // Removes the record of the successful stream, so that the IsEmpty check further down speaks
    // only of the failing call.
    runtime.added_streams.clear();
    const WriterFields before = fields();
    // The script is changed only now, because the first AddVideo above has to succeed.
    GetParam().arrange(runtime.script);

    EXPECT_EQ(writer.AddVideo(640, 480, 25, 1, 1000, 0, 1), -1);
    EXPECT_EQ(fields(), before);
    EXPECT_THAT(runtime.added_streams, IsEmpty());
    // Six is also the number of interface pointers in WriterFields. A stream configuration, view
    // or vault that the failing call did not release would raise the count.
    EXPECT_EQ(runtime.references_held(), 6u) << "only the object's own references may remain";
}

// The rows reach from the first codec query to the final AddStream, so each exit has to release
// what was obtained up to that point. Some fail without an error status: a call that succeeds but
// yields no object, a size that is not given, a missing format pointer, a format block that claims
// 8 bytes more than the buffer has, or one that is a byte shorter than the header. Index 1 is the
// codec that the search picks in the standard script.
INSTANTIATE_TEST_SUITE_P(
    Failures, VideoFailureTest,
    ::testing::Values(
        VideoFailure{"CodecCount", [](scripted::Script& s) { s.fail("codecs.GetCodecInfoCount"); }},
        VideoFailure{"BitrateModeRefused",
                     [](scripted::Script& s) { s.answer("codecs.SetCodecEnumerationSetting", {E_FAIL}); }},
        VideoFailure{"PassCountRefused",
                     [](scripted::Script& s) {
                         // Statuses are handed out call by call: the variable-bitrate setting
                         // succeeds and the pass count after it is refused.
                         s.answer("codecs.SetCodecEnumerationSetting", {S_OK, E_FAIL});
                     }},
        VideoFailure{"NoFormat", [](scripted::Script& s) { s.fail("codecs.GetCodecFormat"); }},
        VideoFailure{"FormatWithoutObject",
                     [](scripted::Script& s) { s.yield_nothing.insert("codecs.GetCodecFormat"); }},
        VideoFailure{"NoMediaPropsView", [](scripted::Script& s) { s.fail("config.QueryInterface(IWMMediaProps)"); }},
        VideoFailure{"MediaTypeRefused", [](scripted::Script& s) { s.fail("mediaprops.SetMediaType"); }},
        VideoFailure{"NoVideoPropsView",
                     [](scripted::Script& s) { s.fail("config.QueryInterface(IWMVideoMediaProps)"); }},
        VideoFailure{"NoPropertyVault", [](scripted::Script& s) { s.fail("config.QueryInterface(IWMPropertyVault)"); }},
        VideoFailure{"StreamRefused", [](scripted::Script& s) { s.fail("profile.AddStream"); }},
        VideoFailure{"MediaTypeUnreadable", [](scripted::Script& s) { s.fail("mediaprops.GetMediaType"); }},
        VideoFailure{"MediaTypeSizeNotGiven",
                     [](scripted::Script& s) { s.video_codecs[1].formats[0].size_unanswered = true; }},
        VideoFailure{"NoFormatBlock",
                     [](scripted::Script& s) { s.video_codecs[1].formats[0].no_format_pointer = true; }},
        VideoFailure{"FormatBlockClaimsMoreThanTheBuffer",
                     [](scripted::Script& s) { s.video_codecs[1].formats[0].format_bytes_missing = 8; }},
        VideoFailure{
            "FormatBlockTooShort",
            [](scripted::Script& s) { s.video_codecs[1].formats[0].block.resize(sizeof(WMVIDEOINFOHEADER) - 1); }}),
    [](const auto& row) { return std::string(row.param.name); });

class VideoUnexaminedTest : public VideoStreamTest, public ::testing::WithParamInterface<const char*> {};

// The parameter names one runtime operation to refuse. AddVideo does not look at the status of
// these calls, so it must still return 0, store the frame rate and add the stream.
TEST_P(VideoUnexaminedTest, RefusalIsNotReported) {
    runtime.script.fail(GetParam());
    EXPECT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 75, 1), 0);
    EXPECT_EQ(fields().frame_rate, 25);
    EXPECT_EQ(runtime.added_streams.size(), 1u);
    // The steps after the refused one all ran.
    EXPECT_EQ(calls_of("AddStream").size(), 1u);
    // Quality 75 with one pass writes five properties: complexity, variable bitrate, quality,
    // _RMAX and _BMAX. All five must be attempted even when SetProperty itself is the refused
    // operation.
    EXPECT_EQ(calls_of("SetProperty").size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, VideoUnexaminedTest,
                         ::testing::Values("config.SetBitrate", "config.SetBufferWindow", "config.SetConnectionName",
                                           "config.SetStreamName", "config.SetStreamNumber",
                                           "videoprops.SetMaxKeyFrameSpacing", "vault.SetProperty"),
                         [](const auto& row) {
                             // A dot is not allowed in a test name, so only the part behind it is
                             // kept: "config.SetBitrate" becomes SetBitrate. Two receivers with
                             // the same operation would therefore end up with the same name.
                             std::string name = row.param;
                             return name.substr(name.find('.') + 1);
                         });

// The codec's reply to the complexity query, with its status, data type and size, and the
// properties that the stream should end up with.
struct ComplexityAnswer {
    const char* name;
    HRESULT status;
    WMT_ATTR_DATATYPE type;
    DWORD size;
    std::vector<std::string> properties;
};
void PrintTo(const ComplexityAnswer& row, std::ostream* out) { *out << row.name; }

class ComplexityTest : public VideoStreamTest, public ::testing::WithParamInterface<ComplexityAnswer> {};

TEST_P(ComplexityTest, CarriesOverOnlyAValueThatWasGiven) {
    const ComplexityAnswer& row = GetParam();
    runtime.script.complexity_type = row.type;
    // The standard script answers 2, so a 3 in the result proves that the value came from this
    // query and is not a fixed one.
    runtime.script.complexity_value = 3;
    runtime.script.complexity_size = row.size;
    // The row's own status is used; with S_OK the query goes through and the type and size above
    // decide the outcome.
    runtime.script.fail("codecs.GetCodecProp", row.status);
    // A failed query does not fail the call: the stream is added in every row, at most without a
    // complexity property.
    ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 60, 1), 0);
    ASSERT_EQ(runtime.added_streams.size(), 1u);
    EXPECT_EQ(runtime.added_streams[0].properties, row.properties);
}

// What quality 60 with one pass writes apart from the complexity. The 60 has to agree with the
// AddVideo call in the test above.
const std::vector<std::string> quality_properties = {"_VBRENABLED 3 1 4", "_VBRQUALITY 0 60 4", "_RMAX 0 0 4",
                                                     "_BMAX 0 0 4"};

// The complexity goes to the front because AddVideo writes it before the bitrate properties, and
// the lists are compared in order.
std::vector<std::string> with_complexity(std::string complexity) {
    std::vector<std::string> all{std::move(complexity)};
    all.insert(all.end(), quality_properties.begin(), quality_properties.end());
    return all;
}

// The value is passed on with the type and size that the codec reported: a WORD stays type 5 with
// 2 bytes and is not widened to a DWORD.
INSTANTIATE_TEST_SUITE_P(
    Answers, ComplexityTest,
    ::testing::Values(ComplexityAnswer{"Dword", S_OK, WMT_TYPE_DWORD, 4, with_complexity("_COMPLEXITYEX 0 3 4")},
                      ComplexityAnswer{"WordWithItsOwnSize", S_OK, WMT_TYPE_WORD, 2,
                                       with_complexity("_COMPLEXITYEX 5 3 2")},
                      ComplexityAnswer{"QueryFailed", E_FAIL, WMT_TYPE_DWORD, 4, quality_properties},
                      // Larger than the 4 bytes offered: the codec refuses, nothing is carried over.
                      ComplexityAnswer{"TooLarge", S_OK, WMT_TYPE_QWORD, 8, quality_properties}),
    [](const auto& row) { return std::string(row.param.name); });

struct BadFrameRate {
    std::int32_t rate;
    std::int32_t scale;
};
void PrintTo(const BadFrameRate& row, std::ostream* out) { *out << rate_name(row.rate, row.scale); }

class BadFrameRateTest : public VideoStreamTest, public ::testing::WithParamInterface<BadFrameRate> {};

// The log was cleared in SetUp, so an empty one proves that rate and scale are checked before the
// codec search begins. This also keeps a zero rate from ever reaching the division that gives the
// frame duration.
TEST_P(BadFrameRateTest, IsRefusedWithoutCallingTheRuntime) {
    const WriterFields before = fields();
    EXPECT_EQ(writer.AddVideo(320, 240, GetParam().rate, GetParam().scale, 500, 0, 1), -1);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(fields(), before);
}

// Rate and scale each have to be positive on their own. The last row divides to a plausible
// positive duration, yet it is refused as well.
INSTANTIATE_TEST_SUITE_P(RatesAndScales, BadFrameRateTest,
                         ::testing::Values(BadFrameRate{0, 1}, BadFrameRate{-25, 1}, BadFrameRate{25, 0},
                                           BadFrameRate{25, -1}, BadFrameRate{-30000, -1001}),
                         [](const auto& row) { return ::testing::PrintToString(row.param); });

// The flag is confirmed to be 1 between the two AddVideo calls, so the 0 at the end shows that the
// second call cleared it. This is the counterpart of VideoFailureTest, where a failed call has to
// leave the flag set.
TEST_F(VideoStreamTest, SuccessClearsThePrePassFlag) {
    ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 0, 2), 0);
    ASSERT_EQ(writer.StartPrePass(), 0);
    ASSERT_EQ(fields().pre_pass, 1);
    ASSERT_EQ(writer.AddVideo(320, 240, 30, 1, 500, 0, 2), 0);
    EXPECT_EQ(fields().pre_pass, 0);
    EXPECT_EQ(fields().frame_rate, 30);
}

}  // namespace
