// OpenFile: the profile goes to the writer, the inputs are found by their
// connection names and bound to the raw formats, the sink is opened and
// attached, writing begins.
#include "writer_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using scripted::InputScript;
using scripted::MediaTypeScript;
using support::pcm;
using support::raw_video;
using support::wave_format;

// Every test starts with the references of Init held and one stream of each kind described, video
// as stream 0 and audio as stream 1. The log is emptied last, so it shows only what the test
// itself causes.
class OpenFileTest : public WriterTest {
protected:
    void SetUp() override {
        init();
        ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 0, 1), 0);
        ASSERT_EQ(writer.AddAudio(48000, 2, 128), 1);
        runtime.log.clear();
    }
    // The labels of the formats SetInputProps was given, by input.
    std::vector<std::string> bindings() const { return calls_of("SetInputProps"); }

    // A first file written and closed, then both streams described anew: the
    // times hold the first file's values when the next OpenFile comes.
    void start_again_after_an_earlier_file() {
        // Close keeps the times, which is how they outlast this file. The second init() brings new
        // runtime objects, so labels such as writer#2 follow.
        ASSERT_EQ(writer.OpenFile("first.wmv"), 0);
        ASSERT_EQ(write(0, 16), 0);
        ASSERT_EQ(write(1, 3840), 0);
        writer.Close();
        init();
        ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 0, 1), 0);
        ASSERT_EQ(writer.AddAudio(48000, 2, 128), 1);
        // Without nonzero times here, a later check could not tell times that were left alone from
        // times set to 0.
        ASSERT_NE(fields().video_time, 0u);
        ASSERT_NE(fields().audio_time, 0u);
        runtime.log.clear();
    }
};

// A media type arrives as one buffer, the header with its format block behind it. The sizes are
// computed because the header contains pointers and so differs between 32-bit and 64-bit builds.
const std::string audio_type_size = std::to_string(sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
const std::string video_type_size = std::to_string(sizeof(WM_MEDIA_TYPE) + sizeof(WMVIDEOINFOHEADER));

// Each format is asked for its size with a null buffer, then read into a buffer of that size. On
// both inputs format 0 is passed over and format 1 bound. Format labels run on across inputs, so
// input 1 starts at inputformat#3. A format is released before the next is fetched, the input's
// properties after its last format, and the advanced view before writing begins.
TEST_F(OpenFileTest, BindsTheInputsOpensTheSinkAndBeginsWriting) {
    ASSERT_EQ(writer.OpenFile("out.wmv"), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "writer#1.SetProfile(profile#1)",
                           "writer#1.GetInputCount()",
                           "writer#1.GetInputProps(0) -> inputprops#1",
                           "inputprops#1.GetConnectionName(32)",
                           "writer#1.GetInputFormatCount(0)",
                           "writer#1.GetInputFormat(0, 0) -> inputformat#1",
                           "inputformat#1.GetMediaType(null, 0)",
                           "inputformat#1.GetMediaType(buffer, " + audio_type_size + ")",
                           "inputformat#1.Release()",
                           "writer#1.GetInputFormat(0, 1) -> inputformat#2",
                           "inputformat#2.GetMediaType(null, 0)",
                           "inputformat#2.GetMediaType(buffer, " + audio_type_size + ")",
                           "writer#1.SetInputProps(0, inputformat#2)",
                           "inputformat#2.Release()",
                           "inputprops#1.Release()",
                           "writer#1.GetInputProps(1) -> inputprops#2",
                           "inputprops#2.GetConnectionName(32)",
                           "writer#1.GetInputFormatCount(1)",
                           "writer#1.GetInputFormat(1, 0) -> inputformat#3",
                           "inputformat#3.GetMediaType(null, 0)",
                           "inputformat#3.GetMediaType(buffer, " + video_type_size + ")",
                           "inputformat#3.Release()",
                           "writer#1.GetInputFormat(1, 1) -> inputformat#4",
                           "inputformat#4.GetMediaType(null, 0)",
                           "inputformat#4.GetMediaType(buffer, " + video_type_size + ")",
                           "writer#1.SetInputProps(1, inputformat#4)",
                           "inputformat#4.Release()",
                           "inputprops#2.Release()",
                           "writer#1.QueryInterface(IWMWriterAdvanced2) -> advanced#1",
                           "sink#1.Open(out.wmv)",
                           "advanced#1.AddSink(sink#1)",
                           "advanced#1.Release()",
                           "writer#1.BeginWriting()",
                       }));
    // The scripted runtime puts audio on input 0 and video on input 1, the reverse of the stream
    // numbers. Input numbers must therefore come from the connection names and not from the order
    // of AddVideo and AddAudio.
    EXPECT_EQ(fields().audio_input, 0);
    EXPECT_EQ(fields().video_input, 1);
    EXPECT_EQ(fields().video_time, 0u);
    EXPECT_EQ(fields().audio_time, 0u);
    // The five references from Init are left; everything fetched during OpenFile was given back.
    EXPECT_EQ(runtime.references_held(), 5u);
}

TEST_F(WriterTest, TheRawAudioInputIs48kWhateverTheEncodedRate) {
    init();
    ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 0, 1), 0);
    ASSERT_EQ(writer.AddAudio(44100, 2, 256), 1);
    // Makes sure the encoded stream really is at 44,100 Hz; otherwise the 48,000 Hz binding below
    // would prove nothing about the two rates being independent.
    ASSERT_EQ(runtime.added_streams.back().media_type.block, support::encoded_audio(2, 44100, 128).block);
    ASSERT_EQ(writer.OpenFile("out.wmv"), 0);
    // Input 0 offers PCM at 44,100 Hz first: the 48,000 Hz format after it is bound.
    EXPECT_EQ(calls_of("SetInputProps").front(), "writer#1.SetInputProps(0, inputformat#2)");
}

// The expected numbers are positions in connection_names, with -1 for a kind that does not occur.
struct InputLayout {
    const char* name;
    std::vector<std::u16string> connection_names;
    std::int32_t audio_input;
    std::int32_t video_input;
};
void PrintTo(const InputLayout& row, std::ostream* out) { *out << row.name; }

class InputLayoutTest : public OpenFileTest, public ::testing::WithParamInterface<InputLayout> {};

// An input without one of the two names is not an error, and neither is having no input at all:
// OpenFile returns 0 and the missing number stays -1.
TEST_P(InputLayoutTest, RecordsTheNumbersTheWriterGives) {
    const InputLayout& row = GetParam();
    runtime.script.inputs.clear();
    for (const std::u16string& name : row.connection_names) {
        // Each input offers both a raw audio and a raw video format, so whichever kind its name
        // selects finds something to bind.
        runtime.script.inputs.push_back({name, {pcm(2, 48000, 16), raw_video(WMMEDIASUBTYPE_I420)}});
    }
    ASSERT_EQ(writer.OpenFile("out.wmv"), 0);
    EXPECT_EQ(fields().audio_input, row.audio_input);
    EXPECT_EQ(fields().video_input, row.video_input);
    // Every input is visited; only the two named ones have their formats looked at.
    EXPECT_EQ(runtime.log.count_of("GetInputProps"), row.connection_names.size());
    // Derived from the expected numbers: a row with 6 and 7 gives 2, VideoOnly gives 1, and a row
    // with -1 twice gives 0.
    const std::size_t named = (row.audio_input >= 0 ? 1u : 0u) + (row.video_input >= 0 ? 1u : 0u);
    EXPECT_EQ(runtime.log.count_of("GetInputFormatCount"), named);
    EXPECT_EQ(runtime.log.count_of("SetInputProps"), named);
}

// Names must match exactly. Other case, a trailing space, a longer name and a shorter one are all
// passed over, so the six leading entries of the long row push Audio to 6 and Video to 7.
INSTANTIATE_TEST_SUITE_P(
    Layouts, InputLayoutTest,
    ::testing::Values(InputLayout{"VideoOnly", {u"Video"}, -1, 0},
                      InputLayout{"VideoFirst", {u"Video", u"Audio"}, 1, 0}, InputLayout{"NoNamedInputs", {}, -1, -1},
                      InputLayout{"OtherNamesGetNoNumber",
                                  {u"video", u"AUDIO", u"Video ", u"Audio2", u"Vid", u"Script", u"Audio", u"Video"},
                                  6,
                                  7},
                      InputLayout{"WalkGoesOnAfterBothAreFound", {u"Audio", u"Video", u"Other", u"Other"}, 0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// A row describes a writer with a single input, number 0, of the kind the audio flag selects.
struct FormatBinding {
    const char* name;
    bool audio;  // the audio input's formats, else the video input's
    std::vector<MediaTypeScript> formats;
    // Answers for successive SetInputProps calls; once they are used up the call succeeds, so
    // {E_FAIL} refuses only the first attempt.
    std::deque<HRESULT> set_statuses;
    int bound;  // index of the format bound, -1 for none
    std::size_t formats_looked_at;
};
void PrintTo(const FormatBinding& row, std::ostream* out) { *out << row.name; }

class FormatBindingTest : public OpenFileTest, public ::testing::WithParamInterface<FormatBinding> {};

// Formats are tried in the order offered, and one the writer refuses is followed by the next. The
// search ends at the first accepted one. If none is left, OpenFile returns -1 and never begins
// writing.
TEST_P(FormatBindingTest, BindsTheFirstRawFormatTheWriterAccepts) {
    const FormatBinding& row = GetParam();
    InputScript input{row.audio ? u"Audio" : u"Video", row.formats};
    runtime.script.inputs = {input};
    runtime.script.answer("writer.SetInputProps", row.set_statuses);
    const std::int32_t result = writer.OpenFile("out.wmv");
    // This needs count_of to compare whole operation names: GetInputFormatCount is also called,
    // yet the row without formats expects 0.
    EXPECT_EQ(runtime.log.count_of("GetInputFormat"), row.formats_looked_at);
    if (row.bound < 0) {
        // No sample in the library's raw format could reach this input.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(fields().audio_input, -1);
        EXPECT_EQ(fields().video_input, -1);
        EXPECT_EQ(runtime.log.count_of("BeginWriting"), 0u);
    } else {
        EXPECT_EQ(result, 0);
        // Format labels start at 1 and there is only one input, so index 4 is inputformat#5.
        EXPECT_EQ(bindings().back(), "writer#1.SetInputProps(0, inputformat#" + std::to_string(row.bound + 1) + ")");
        EXPECT_EQ(row.audio ? fields().audio_input : fields().video_input, 0);
    }
}

// Everything but the subtype is wrong for video here, and the format block is empty. It is still
// bound, because for video only the subtype is compared.
MediaTypeScript i420_with_other_header() {
    MediaTypeScript type = raw_video(WMMEDIASUBTYPE_I420);
    type.header.majortype = WMMEDIATYPE_Audio;
    type.header.formattype = WMFORMAT_WaveFormatEx;
    type.block.clear();
    return type;
}

// In the stereo row the first four formats each miss the wanted one in a single property: rate,
// channels, sample size, format tag. Index 4 is bound after five looks, and the equal format
// behind it is never fetched.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatBindingTest,
    ::testing::Values(
        FormatBinding{"AudioLaterFormatsNotLookedAt", true, {pcm(2, 48000, 16), pcm(2, 48000, 16)}, {}, 0, 1},
        FormatBinding{"AudioOnlyPcmStereo16At48k",
                      true,
                      {pcm(2, 44100, 16), pcm(1, 48000, 16), pcm(2, 48000, 8), wave_format(3, 2, 48000, 16, 192000),
                       pcm(2, 48000, 16), pcm(2, 48000, 16)},
                      {},
                      4,
                      5},
        FormatBinding{"AudioNoneOffered", true, {pcm(2, 44100, 16), pcm(1, 48000, 16)}, {}, -1, 2},
        FormatBinding{"AudioNoFormatsAtAll", true, {}, {}, -1, 0},
        FormatBinding{"AudioRefusedThenAccepted", true, {pcm(2, 48000, 16), pcm(2, 48000, 16)}, {E_FAIL}, 1, 2},
        FormatBinding{"AudioAllRefused", true, {pcm(2, 48000, 16)}, {E_FAIL}, -1, 1},
        FormatBinding{"AudioBlockTooShort",
                      true,
                      [] {
                          MediaTypeScript cut = pcm(2, 48000, 16);
                          // Four bytes short of a whole WAVEFORMATEX. Such a block must be passed
                          // over and not read as if complete, so the intact format at index 1 is
                          // bound after two looks.
                          cut.block.resize(sizeof(WAVEFORMATEX) - 4);
                          return std::vector<MediaTypeScript>{cut, pcm(2, 48000, 16)};
                      }(),
                      {},
                      1,
                      2},
        FormatBinding{"VideoI420AfterYV12",
                      false,
                      {raw_video(WMMEDIASUBTYPE_YV12), raw_video(WMMEDIASUBTYPE_I420), raw_video(WMMEDIASUBTYPE_I420)},
                      {},
                      1,
                      2},
        FormatBinding{"VideoOnlyTheSubtypeCounts", false, {i420_with_other_header()}, {}, 0, 1},
        FormatBinding{"VideoNoI420", false, {raw_video(WMMEDIASUBTYPE_YV12)}, {}, -1, 1},
        FormatBinding{"VideoRefused", false, {raw_video(WMMEDIASUBTYPE_I420)}, {E_FAIL}, -1, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// Every -1 after SetProfile leaves both inputs unbound, so no sample reaches a
// writer that is not writing.
struct OpenFailure {
    const char* name;
    // A plain function pointer, so the lambdas in the rows cannot capture; they change only the
    // script they are given.
    void (*arrange)(scripted::Script&);
    const char* last_call;  // the operation after which OpenFile stops
};
void PrintTo(const OpenFailure& row, std::ostream* out) { *out << row.name; }

class OpenFailureTest : public OpenFileTest, public ::testing::WithParamInterface<OpenFailure> {};

// The earlier file matters: its times are nonzero while the inputs are already -1, so equality
// with the fields taken before shows both that any binding was undone and that the times were not
// reset.
TEST_P(OpenFailureTest, UnbindsTheInputsAndStops) {
    start_again_after_an_earlier_file();
    const WriterFields before = fields();
    GetParam().arrange(runtime.script);
    EXPECT_EQ(writer.OpenFile("out.wmv"), -1);
    // Cleanup releases follow the failing call, so they are skipped to find the step that stopped
    // OpenFile.
    EXPECT_EQ(last_operation_besides_release(), GetParam().last_call);
    // Both inputs unbound again, and the times not started.
    EXPECT_EQ(fields(), before);
    runtime.log.clear();
    // With both inputs at -1 the samples are refused by the object itself, before the writer is
    // called.
    EXPECT_EQ(write(0, 16), -1);
    EXPECT_EQ(write(1, 16), -1);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(runtime.references_held(), 5u);
}

// The rows follow the order of the steps. In the second, input 0 has only a 44,100 Hz format, and
// the last call is GetMediaType: the walk ends there and does not go on to bind the video input.
// The last three rows fail after both inputs were bound, so there the unbinding has real work to
// do.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"ProfileRefused", [](scripted::Script& s) { s.fail("writer.SetProfile"); }, "SetProfile"},
        OpenFailure{"AudioInputWithoutRawFormat",
                    [](scripted::Script& s) { s.inputs[0].formats = {pcm(2, 44100, 16)}; }, "GetMediaType"},
        OpenFailure{"VideoInputFormatsNotCounted", [](scripted::Script& s) { s.fail("writer.GetInputFormatCount"); },
                    "GetInputFormatCount"},
        OpenFailure{"NoAdvancedView",
                    [](scripted::Script& s) { s.fail("writer.QueryInterface(IWMWriterAdvanced2)", E_NOINTERFACE); },
                    "QueryInterface"},
        OpenFailure{"SinkCannotOpen", [](scripted::Script& s) { s.fail("sink.Open"); }, "Open"},
        OpenFailure{"SinkNotAttached", [](scripted::Script& s) { s.fail("advanced.AddSink"); }, "AddSink"},
        OpenFailure{"WritingDoesNotBegin", [](scripted::Script& s) { s.fail("writer.BeginWriting"); }, "BeginWriting"}),
    [](const auto& row) { return std::string(row.param.name); });

// SetProfile is the first runtime call, so a refusal there is the only line in the log. The
// objects carry the number 2 because init() ran a second time.
TEST_F(OpenFileTest, RefusedProfileLeavesTheObjectAsItWas) {
    // Times from an earlier file, to see that they stay.
    ASSERT_EQ(writer.OpenFile("first.wmv"), 0);
    ASSERT_EQ(write(0, 16), 0);
    ASSERT_EQ(write(1, 3840), 0);
    writer.Close();
    init();
    ASSERT_EQ(writer.AddVideo(320, 240, 25, 1, 500, 0, 1), 0);
    const WriterFields before = fields();
    ASSERT_NE(before.video_time, 0u);
    runtime.log.clear();
    runtime.script.fail("writer.SetProfile");

    EXPECT_EQ(writer.OpenFile("out.wmv"), -1);
    EXPECT_THAT(calls(), ElementsAre("writer#2.SetProfile(profile#2)"));
    EXPECT_EQ(fields(), before);
}

// The helper has checked that both times are nonzero, so the zeros below come from this OpenFile.
TEST_F(OpenFileTest, StartsBothTimesAtZeroAlsoAfterAnEarlierFile) {
    start_again_after_an_earlier_file();
    ASSERT_EQ(writer.OpenFile("second.wmv"), 0);
    EXPECT_EQ(fields().video_time, 0u);
    EXPECT_EQ(fields().audio_time, 0u);
}

// Statuses that stay unexamined: OpenFile goes on and succeeds.
struct UnexaminedOpenStatus {
    const char* name;
    void (*arrange)(scripted::Script&);
    std::int32_t audio_input;
    std::int32_t video_input;
};
void PrintTo(const UnexaminedOpenStatus& row, std::ostream* out) { *out << row.name; }

class UnexaminedOpenStatusTest : public OpenFileTest, public ::testing::WithParamInterface<UnexaminedOpenStatus> {};

TEST_P(UnexaminedOpenStatusTest, OpenFileGoesOn) {
    GetParam().arrange(runtime.script);
    EXPECT_EQ(writer.OpenFile("out.wmv"), 0);
    EXPECT_EQ(fields().audio_input, GetParam().audio_input);
    EXPECT_EQ(fields().video_input, GetParam().video_input);
    // Writing begins even in the rows where no input was bound.
    EXPECT_EQ(runtime.log.count_of("BeginWriting"), 1u);
}

// One E_FAIL from GetInputProps or GetConnectionName hits input 0, so audio is lost and video is
// still found at 1. One from GetInputFormat or GetMediaType hits only audio's format 0, which
// would not have been bound anyway, so the numbers stay 0 and 1. Without a count, or without any
// properties object, no input is found.
INSTANTIATE_TEST_SUITE_P(
    Statuses, UnexaminedOpenStatusTest,
    ::testing::Values(
        UnexaminedOpenStatus{"InputCount", [](scripted::Script& s) { s.fail("writer.GetInputCount"); }, -1, -1},
        UnexaminedOpenStatus{"InputProps", [](scripted::Script& s) { s.answer("writer.GetInputProps", {E_FAIL}); }, -1,
                             1},
        UnexaminedOpenStatus{"InputPropsWithoutObject",
                             [](scripted::Script& s) { s.yield_nothing.insert("writer.GetInputProps"); }, -1, -1},
        UnexaminedOpenStatus{"ConnectionName",
                             [](scripted::Script& s) { s.answer("inputprops.GetConnectionName", {E_FAIL}); }, -1, 1},
        UnexaminedOpenStatus{"InputFormat", [](scripted::Script& s) { s.answer("writer.GetInputFormat", {E_FAIL}); }, 0,
                             1},
        UnexaminedOpenStatus{"FormatMediaType",
                             [](scripted::Script& s) { s.answer("inputformat.GetMediaType", {E_FAIL}); }, 0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

struct PathCase {
    const char* name;
    std::string path;
    // Left empty in the refused rows, where no sink is opened and the value is not read.
    std::u16string converted;  // what the sink receives
};
void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }

class PathTest : public OpenFileTest, public ::testing::WithParamInterface<PathCase> {};

// Exactly one path is opened and it equals the expected text in full, so a path cut at the limit
// would fail here.
TEST_P(PathTest, ReachesTheSinkWhole) {
    ASSERT_EQ(writer.OpenFile(GetParam().path.c_str()), 0);
    EXPECT_THAT(runtime.opened_paths, ElementsAre(GetParam().converted));
}

class RefusedPathTest : public OpenFileTest, public ::testing::WithParamInterface<PathCase> {};

// The path is converted before SetProfile. A bad path therefore costs nothing: no runtime call is
// made, no field changes, and OpenFile can be tried again.
TEST_P(RefusedPathTest, NeverReachesTheWriter) {
    const WriterFields before = fields();
    EXPECT_EQ(writer.OpenFile(GetParam().path.c_str()), -1);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(fields(), before);
}

#if defined(_WIN32)
// The byte 0x80 becomes the euro sign only in this code page, so under another one the path tables
// would fail for a reason unrelated to OpenFile.
TEST(WindowsPaths, AreReadInCodePage1252) {
    // The tables below are written for it; run_under_wine.sh sets the locale that gives it.
    ASSERT_EQ(GetACP(), 1252u);
}

// On Windows the path is in the ANSI code page (1252 under the tests' wine):
// one byte a character, 0x80 and up not Latin-1 throughout.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTest,
    ::testing::Values(PathCase{"Ascii", "C:\\out.wmv", u"C:\\out.wmv"},
                      PathCase{"LatinLetter", "C:\\caf\xE9.wmv", u"C:\\caf\u00E9.wmv"},
                      PathCase{"EuroSignOutsideLatin1", "C:\\\x80.wmv", u"C:\\\u20AC.wmv"}, PathCase{"Empty", "", u""},
                      PathCase{"LongestThatFits", std::string(259, 'a'), std::u16string(259, u'a')},
                      PathCase{"LongestThatFitsEndingInALatinLetter", std::string(258, 'a') + "\xE9",
                               std::u16string(258, u'a') + u"\u00E9"}),
    [](const auto& row) { return std::string(row.param.name); });

// The limit is 259 characters, which with the terminator makes 260. Both rows have 260 before the
// terminator, the second with its non-ASCII letter as the one too many.
INSTANTIATE_TEST_SUITE_P(Paths, RefusedPathTest,
                         ::testing::Values(PathCase{"OneUnitTooLong", std::string(260, 'a'), {}},
                                           PathCase{"LatinLetterCrossesTheEnd", std::string(259, 'a') + "\xE9", {}}),
                         [](const auto& row) { return std::string(row.param.name); });

#else
// Here the path is read as UTF-8, and the limit counts UTF-16 units, not bytes. 258 letters and a
// two-byte character are 260 bytes but 259 units, so they fit. A character beyond the basic plane
// takes two units.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTest,
    ::testing::Values(PathCase{"Ascii", "/tmp/out.wmv", u"/tmp/out.wmv"},
                      PathCase{"TwoByteCharacter", "/tmp/caf\xC3\xA9.wmv", u"/tmp/caf\u00E9.wmv"},
                      PathCase{"BeyondTheBasicPlane", "/tmp/\xF0\x9F\x8E\xAC.wmv", u"/tmp/\U0001F3AC.wmv"},
                      PathCase{"Empty", "", u""},
                      PathCase{"LongestThatFits", std::string(259, 'a'), std::u16string(259, u'a')},
                      PathCase{"LongestThatFitsEndingInATwoByteCharacter", std::string(258, 'a') + "\xC3\xA9",
                               std::u16string(258, u'a') + u"\u00E9"}),
    [](const auto& row) { return std::string(row.param.name); });

// 258 letters and a surrogate pair make 260 units, one too many, and the pair is not split to fit.
// The other rows are malformed UTF-8: a lead byte without its continuation, a continuation byte
// alone, a slash spelled in two bytes, the surrogate U+D800, and U+110000, just above the last
// code point. Each is refused, with no replacement character put in.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedPathTest,
    ::testing::Values(PathCase{"OneUnitTooLong", std::string(260, 'a'), {}},
                      PathCase{"SurrogatePairCrossesTheEnd", std::string(258, 'a') + "\xF0\x9F\x8E\xAC", {}},
                      PathCase{"TruncatedSequence", "/tmp/caf\xC3", {}},
                      PathCase{"StrayContinuationByte", "/tmp/\x80.wmv", {}},
                      PathCase{"Overlong", "/tmp/\xC0\xAF.wmv", {}},
                      PathCase{"EncodedSurrogate", "/tmp/\xED\xA0\x80.wmv", {}},
                      PathCase{"AboveUnicode", "/tmp/\xF4\x90\x80\x80.wmv", {}}),
    [](const auto& row) { return std::string(row.param.name); });

#endif

// Null differs from the empty path, which is converted and handed to the sink like any other.
TEST_F(OpenFileTest, NullPathIsRefusedWithoutARuntimeCall) {
    EXPECT_EQ(writer.OpenFile(nullptr), -1);
    EXPECT_THAT(calls(), IsEmpty());
}

}  // namespace
