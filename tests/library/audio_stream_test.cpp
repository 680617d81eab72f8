// AddAudio: the codec search by name prefix, the format walk that keeps the
// best candidate, and the stream handed to the profile.
#include "writer_test.h"

using ::testing::IsEmpty;

namespace {

class AudioStreamTest : public WriterTest {
protected:
    void SetUp() override {
        init();
        // Drops the calls made by init, so that the log compared in the tests begins with
        // AddAudio.
        runtime.log.clear();
    }
};

// The calls that examine format `number`, whose objects are config#n and mediaprops#n.
std::vector<std::string> format_walk(int number, int n) {
    const std::string config = "config#" + std::to_string(n);
    const std::string props = "mediaprops#" + std::to_string(n);
    const std::string size = std::to_string(sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
    return {"codecs#1.GetCodecFormatDesc(Audio, 0, " + std::to_string(number) + ", 256) -> " + config,
            config + ".QueryInterface(IWMMediaProps) -> " + props, props + ".GetMediaType(null, 0)",
            props + ".GetMediaType(buffer, " + size + ")"};
}

TEST_F(AudioStreamTest, WalksEveryFormatAndAddsTheBestAsStreamTwo) {
    // Taken before the call and compared after it, to show that a successful AddAudio leaves the
    // writer's own fields alone.
    const WriterFields before = fields();
    ASSERT_EQ(writer.AddAudio(48000, 2, 128), 1);
    EXPECT_EQ(fields(), before) << "AddAudio writes no field";
    // The complete list of calls in order. It is compared for equality, so an added, dropped or
    // moved call fails the test even when the chosen stream stays the same.
    std::vector<std::string> expected = {
        "codecs#1.GetCodecInfoCount(Audio)",
        "codecs#1.GetCodecName(Audio, 0, 128)",
        "codecs#1.SetCodecEnumerationSetting(Audio, 0, _VBRENABLED, 3, 0, 4)",
        "codecs#1.SetCodecEnumerationSetting(Audio, 0, _PASSESUSED, 0, 1, 4)",
        "codecs#1.GetCodecFormatCount(Audio, 0)",
    };
    const auto append = [&](std::vector<std::string> more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    // 64 kbit/s: the first candidate.
    append(format_walk(0, 1));
    // Keeping a candidate takes a reference of its own. The two references from the examination
    // are then released, which leaves config#1 held once, by the candidate.
    append({"config#1.AddRef()", "mediaprops#1.Release()", "config#1.Release()"});
    // 128 kbit/s: better; the earlier candidate is given back.
    append(format_walk(1, 2));
    // The old candidate is released before the new one gets its reference, so at most one
    // candidate is held at a time.
    append({"config#1.Release()", "config#2.AddRef()", "mediaprops#2.Release()", "config#2.Release()"});
    // 192 kbit/s is above the limit, 44.1 kHz and mono do not match.
    for (int number = 2; number < 5; ++number) {
        // These three formats are examined in full and then given back without an AddRef, so
        // config#2 stays the candidate.
        append(format_walk(number, number + 1));
        const std::string n = std::to_string(number + 1);
        append({"mediaprops#" + n + ".Release()", "config#" + n + ".Release()"});
    }
    // The kept config#2 itself becomes the stream, with no second query for its format. The
    // Release after AddStream gives up the candidate's reference.
    append({"config#2.SetStreamName(Audio)", "config#2.SetConnectionName(Audio)", "config#2.SetStreamNumber(2)",
            "profile#1.AddStream(config#2)", "config#2.Release()"});
    EXPECT_EQ(calls(), expected);

    ASSERT_EQ(runtime.added_streams.size(), 1u);
    const scripted::StreamRecord& stream = runtime.added_streams[0];
    EXPECT_EQ(stream.number, 2);
    EXPECT_EQ(stream.stream_name, u"Audio");
    EXPECT_EQ(stream.connection_name, u"Audio");
    // The codec's own format, taken unchanged; no bitrate or buffer window is set.
    EXPECT_EQ(stream.media_type.block, support::encoded_audio(2, 48000, 128).block);
    EXPECT_EQ(stream.bitrate, 0u);
    EXPECT_EQ(stream.buffer_window, 0u);
    // The same number that the failure tests expect after a refused AddAudio, so a successful one
    // leaves no additional reference behind.
    EXPECT_EQ(runtime.references_held(), 5u);
}

// One list of formats with the request made against it. The position in the list matters, since
// chosen is an index into it and equal bitrates are settled by order.
struct FormatChoice {
    const char* name;
    std::vector<scripted::MediaTypeScript> formats;
    std::int32_t sample_rate;
    std::int32_t channels;
    std::int32_t max_kbps;
    int chosen;  // index of the format, -1 for none
};
void PrintTo(const FormatChoice& row, std::ostream* out) { *out << row.name; }

class FormatChoiceTest : public AudioStreamTest, public ::testing::WithParamInterface<FormatChoice> {};

TEST_P(FormatChoiceTest, KeepsTheHighestBitrateWithinTheLimit) {
    const FormatChoice& row = GetParam();
    // Only the formats are replaced. The codec keeps its scripted name, so the name search still
    // finds it and the walk alone decides the result.
    runtime.script.audio_codecs[0].formats = row.formats;
    const std::int32_t result = writer.AddAudio(row.sample_rate, row.channels, row.max_kbps);
    if (row.chosen < 0) {
        EXPECT_EQ(result, -1);
        // Without a candidate, AddStream must not even be tried, so the log is checked as well as
        // the list of streams.
        EXPECT_THAT(runtime.added_streams, IsEmpty());
        EXPECT_EQ(runtime.log.count_of("AddStream"), 0u);
    } else {
        EXPECT_EQ(result, 1);
        ASSERT_EQ(runtime.added_streams.size(), 1u);
        // Format i of the walk came with config#(i+1).
        EXPECT_EQ(runtime.added_streams[0].configuration, "config#" + std::to_string(row.chosen + 1));
    }
    // Holds for success and failure alike: the walk must not stop at a format that already meets
    // the limit exactly.
    EXPECT_EQ(runtime.log.count_of("GetCodecFormatDesc"), row.formats.size()) << "every format is looked at";
}

using support::encoded_audio;
using support::wave_format;

// The last argument of wave_format is a byte rate, turned into whole kilobits by truncation:
// 16,000 * 8 / 1000 is 128, 16,124 gives 128.992 and so 128 too, and 16,125 gives 129. Hence
// 16,124 does not replace an earlier 16,000, and 16,125 wins under a limit of 129 but is refused
// under 128. A rate of 124 bytes comes to 0 kilobits and is not chosen even without a limit. A
// candidate is replaced only by a strictly higher bitrate, so of two formats at 128 the first
// stays.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatChoiceTest,
    ::testing::Values(
        FormatChoice{"FirstOfEqualBitratesWins",
                     {encoded_audio(2, 48000, 64), encoded_audio(2, 48000, 128), encoded_audio(2, 48000, 160),
                      encoded_audio(2, 48000, 128)},
                     48000,
                     2,
                     128,
                     1},
        FormatChoice{"FractionalKilobitsAreTruncated",
                     {wave_format(0x0161, 2, 48000, 16, 16'000), wave_format(0x0161, 2, 48000, 16, 16'124)},
                     48000,
                     2,
                     128,
                     0},
        FormatChoice{"OneByteMoreIsTheNextKilobit",
                     {wave_format(0x0161, 2, 48000, 16, 16'124), wave_format(0x0161, 2, 48000, 16, 16'125)},
                     48000,
                     2,
                     129,
                     1},
        FormatChoice{"OneByteMoreIsAboveTheLimit",
                     {wave_format(0x0161, 2, 48000, 16, 16'124), wave_format(0x0161, 2, 48000, 16, 16'125)},
                     48000,
                     2,
                     128,
                     0},
        FormatChoice{"NegativeLimitIsNoLimit",
                     {encoded_audio(2, 48000, 64), encoded_audio(2, 48000, 320), encoded_audio(2, 48000, 128)},
                     48000,
                     2,
                     -1,
                     1},
        FormatChoice{"ZeroLimitAcceptsNothing", {encoded_audio(2, 48000, 64)}, 48000, 2, 0, -1},
        FormatChoice{"ZeroKilobitsIsNeverChosen", {wave_format(0x0161, 2, 48000, 16, 124)}, 48000, 2, -1, -1},
        FormatChoice{"SampleRateMustMatch",
                     {encoded_audio(2, 48000, 192), encoded_audio(2, 44100, 128), encoded_audio(2, 44100, 96)},
                     44100,
                     2,
                     256,
                     1},
        FormatChoice{
            "ChannelsMustMatch", {encoded_audio(2, 48000, 128), encoded_audio(1, 48000, 64)}, 48000, 1, 256, 1},
        FormatChoice{"SixteenBitsOnly",
                     {encoded_audio(2, 48000, 192, 24), encoded_audio(2, 48000, 160, 8), encoded_audio(2, 48000, 96)},
                     48000,
                     2,
                     256,
                     2},
        FormatChoice{
            "NoMatchingFormat", {encoded_audio(2, 44100, 128), encoded_audio(1, 48000, 64)}, 48000, 2, 256, -1},
        FormatChoice{"NoFormats", {}, 48000, 2, 256, -1}),
    [](const auto& row) { return std::string(row.param.name); });

// A catalogue of codec names and the index the search should settle on, or -1 for none. The
// statuses answer the GetCodecName calls in order, and an empty list leaves them all to succeed.
struct AudioCodecSearch {
    const char* name;
    std::vector<std::u16string> names;
    std::deque<HRESULT> name_statuses;
    std::int32_t chosen;
};
void PrintTo(const AudioCodecSearch& row, std::ostream* out) { *out << row.name; }

class AudioCodecSearchTest : public AudioStreamTest, public ::testing::WithParamInterface<AudioCodecSearch> {};

TEST_P(AudioCodecSearchTest, TakesTheFirstNameWithThePrefixAndAtMostThreeMore) {
    const AudioCodecSearch& row = GetParam();
    runtime.script.audio_codecs.clear();
    for (const std::u16string& name : row.names) {
        // Each codec gets the same matching format, so the result depends on the names alone.
        runtime.script.audio_codecs.push_back({name, {encoded_audio(2, 48000, 128)}});
    }
    runtime.script.answer("codecs.GetCodecName", row.name_statuses);
    const std::int32_t result = writer.AddAudio(48000, 2, 128);
    if (row.chosen < 0) {
        EXPECT_EQ(result, -1);
        // When no name fits, each one has been asked for exactly once and no codec has had its
        // enumeration settings touched.
        EXPECT_EQ(runtime.log.count_of("SetCodecEnumerationSetting"), 0u);
        EXPECT_EQ(runtime.log.count_of("GetCodecName"), row.names.size());
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(calls_of("GetCodecFormatCount"),
                  std::vector<std::string>{"codecs#1.GetCodecFormatCount(Audio, " + std::to_string(row.chosen) + ")"});
        // The search stops at its first match: for index 2 the names 0, 1 and 2 are read, which
        // makes 3 calls.
        EXPECT_EQ(runtime.log.count_of("GetCodecName"), static_cast<std::size_t>(row.chosen) + 1);
    }
}

// The prefix "Windows Media Audio 9" has 21 characters, so a name may have up to 24. " Pr" adds 3
// and fits, while " Pro" adds 4 and is passed over, as is " Voice". "Windows Media Audio 10"
// already differs at character 21, and "Windows Media Audio " ends one short of it. In the row
// with E_FAIL both names are the same, so index 1 can only come from the failed first query.
INSTANTIATE_TEST_SUITE_P(
    Names, AudioCodecSearchTest,
    ::testing::Values(
        AudioCodecSearch{"ExactPrefix", {u"Windows Media Audio 9"}, {}, 0},
        AudioCodecSearch{"PrefixAndThreeMore", {u"Windows Media Audio 9 Pr"}, {}, 0},
        AudioCodecSearch{"AnyLetterCase", {u"wINDOWS mEDIA aUDIO 9.2"}, {}, 0},
        AudioCodecSearch{"FourMoreIsTooLong",
                         {u"Windows Media Audio 9 Pro", u"Windows Media Audio 9 Voice", u"Windows Media Audio 9.2"},
                         {},
                         2},
        AudioCodecSearch{"DiffersWithinThePrefix", {u"Windows Media Audio 10", u"Windows_Media Audio 9"}, {}, -1},
        AudioCodecSearch{"ShorterThanThePrefix", {u"Windows Media Audio", u"Windows Media Audio "}, {}, -1},
        AudioCodecSearch{"LowerNumberOfTwo", {u"Windows Media Audio 9.1", u"Windows Media Audio 9.2"}, {}, 0},
        AudioCodecSearch{
            "FailedNameQueryIsPassedOver", {u"Windows Media Audio 9.2", u"Windows Media Audio 9.2"}, {E_FAIL}, 1},
        AudioCodecSearch{"EmptyCatalogue", {}, {}, -1}),
    [](const auto& row) { return std::string(row.param.name); });

struct AudioFailure {
    const char* name;
    // A plain function pointer, which is enough for the lambdas below because they capture
    // nothing. It changes the script before AddAudio runs.
    void (*arrange)(scripted::Script&);
};
void PrintTo(const AudioFailure& row, std::ostream* out) { *out << row.name; }

class AudioFailureTest : public AudioStreamTest, public ::testing::WithParamInterface<AudioFailure> {};

TEST_P(AudioFailureTest, ReturnsMinusOneHoldingNothing) {
    const WriterFields before = fields();
    GetParam().arrange(runtime.script);
    EXPECT_EQ(writer.AddAudio(48000, 2, 128), -1);
    EXPECT_THAT(runtime.added_streams, IsEmpty());
    EXPECT_EQ(fields(), before);
    // The count is the same as after a success, so whatever AddAudio had acquired before the
    // failing step has been released again, a kept candidate included.
    EXPECT_EQ(runtime.references_held(), 5u);
}

// The rows follow AddAudio from the codec count to AddStream. The last three spoil every format of
// the codec, because a single usable one would be chosen and the call would succeed.
INSTANTIATE_TEST_SUITE_P(
    Failures, AudioFailureTest,
    ::testing::Values(
        AudioFailure{"CodecCount", [](scripted::Script& s) { s.fail("codecs.GetCodecInfoCount"); }},
        AudioFailure{"BitrateModeRefused",
                     [](scripted::Script& s) { s.answer("codecs.SetCodecEnumerationSetting", {E_FAIL}); }},
        AudioFailure{"PassCountRefused",
                     [](scripted::Script& s) {
                         // The statuses are handed out call by call. The first setting made is
                         // _VBRENABLED and the second _PASSESUSED, so this lets the bitrate mode
                         // through and refuses the pass count.
                         s.answer("codecs.SetCodecEnumerationSetting", {S_OK, E_FAIL});
                     }},
        AudioFailure{"FormatCount", [](scripted::Script& s) { s.fail("codecs.GetCodecFormatCount"); }},
        AudioFailure{"StreamRefused", [](scripted::Script& s) { s.fail("profile.AddStream"); }},
        AudioFailure{"NoFormatGivesAnObject", [](scripted::Script& s) { s.fail("codecs.GetCodecFormatDesc"); }},
        AudioFailure{"NoFormatBlocks",
                     [](scripted::Script& s) {
                         for (auto& format : s.audio_codecs[0].formats) {
                             format.no_format_pointer = true;
                         }
                     }},
        AudioFailure{"FormatBlocksTooShort",
                     [](scripted::Script& s) {
                         // A block two bytes short of a WAVEFORMATEX can't be read as one, so no
                         // format becomes a candidate.
                         for (auto& format : s.audio_codecs[0].formats) {
                             format.block.resize(sizeof(WAVEFORMATEX) - 2);
                         }
                     }}),
    [](const auto& row) { return std::string(row.param.name); });

// A format the runtime does not describe is passed over; the walk goes on.
struct PassedOverFormat {
    const char* name;
    void (*arrange)(scripted::Script&);
};
void PrintTo(const PassedOverFormat& row, std::ostream* out) { *out << row.name; }

class PassedOverFormatTest : public AudioStreamTest, public ::testing::WithParamInterface<PassedOverFormat> {};

// With format 1 out of the way the 64 kbit/s format 0 is the best left, as the 192 kbit/s one is
// above the limit of 128. The result shows that a bad format neither ends the walk nor discards
// the candidate found before it.
TEST_P(PassedOverFormatTest, TheNextBestIsChosen) {
    GetParam().arrange(runtime.script);  // spoils format 1, the 128 kbit/s one
    ASSERT_EQ(writer.AddAudio(48000, 2, 128), 1);
    ASSERT_EQ(runtime.added_streams.size(), 1u);
    EXPECT_EQ(runtime.added_streams[0].media_type.block, encoded_audio(2, 48000, 64).block);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PassedOverFormatTest,
    ::testing::Values(
        PassedOverFormat{"DescriptionRefused",
                         [](scripted::Script& s) {
                             // One description is asked for per format, so the second answer
                             // belongs to format 1.
                             s.answer("codecs.GetCodecFormatDesc", {S_OK, E_FAIL});
                         }},
        PassedOverFormat{"NoMediaPropsView",
                         [](scripted::Script& s) {
                             s.answer("config.QueryInterface(IWMMediaProps)", {S_OK, E_NOINTERFACE});
                         }},
        PassedOverFormat{"MediaTypeRefused",
                         [](scripted::Script& s) {
                             // Each format takes two GetMediaType calls. The first two answers
                             // serve format 0, and the third fails the size query of format 1.
                             s.answer("mediaprops.GetMediaType", {S_OK, S_OK, E_FAIL});
                         }},
        PassedOverFormat{"SizeNotGiven",
                         [](scripted::Script& s) { s.audio_codecs[0].formats[1].size_unanswered = true; }},
        PassedOverFormat{"FormatBlockOutsideTheBuffer",
                         [](scripted::Script& s) { s.audio_codecs[0].formats[1].format_bytes_missing = 1; }}),
    [](const auto& row) { return std::string(row.param.name); });

// The parameter is the script's key for a call whose failure AddAudio ignores. The stream is still
// added and the result is still 1.
class AudioUnexaminedTest : public AudioStreamTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AudioUnexaminedTest, RefusalIsNotReported) {
    runtime.script.fail(GetParam());
    EXPECT_EQ(writer.AddAudio(48000, 2, 128), 1);
    EXPECT_EQ(runtime.added_streams.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, AudioUnexaminedTest,
                         ::testing::Values("config.SetStreamName", "config.SetConnectionName",
                                           "config.SetStreamNumber"),
                         [](const auto& row) {
                             // Test names can't contain a dot, so only the part after it is kept:
                             // "config.SetStreamName" becomes "SetStreamName".
                             std::string name = row.param;
                             return name.substr(name.find('.') + 1);
                         });

}  // namespace
