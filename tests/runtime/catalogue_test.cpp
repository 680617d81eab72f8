// The codec catalogue: its two codecs, their settings, formats and properties.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runtime_status.h"
#include "runtime_fixtures.h"
#include "wma/wma_encoder.h"

namespace rt::test {
namespace {

// GoogleTest builds a new fixture for each test, so settings made on one test's catalogue do not
// carry over to the next. The manager is declared first because the catalogue's initialiser uses
// it.
class Catalogue : public ::testing::Test {
protected:
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
};

// Asks twice: a null buffer yields the capacity needed, terminator included, and the second call
// fills a buffer of that size. The resize drops the terminator, so a name of 21 characters reports
// 22 and comes back as 21.
std::u16string codec_name(IWMCodecInfo3* catalogue, const GUID& type) {
    DWORD capacity = 0;
    EXPECT_EQ(catalogue->GetCodecName(type, 0, nullptr, &capacity), S_OK);
    std::u16string name(capacity, u'?');
    EXPECT_EQ(catalogue->GetCodecName(type, 0, name.data(), &capacity), S_OK);
    name.resize(capacity - 1);
    return name;
}

TEST_F(Catalogue, OffersOneVideoAndOneAudioCodecByName) {
    // Starts at a value that is not expected, so a call that succeeds without writing the count
    // fails the test.
    DWORD count = 9;
    ASSERT_EQ(catalogue->GetCodecInfoCount(WMMEDIATYPE_Video, &count), S_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(catalogue->GetCodecInfoCount(WMMEDIATYPE_Audio, &count), S_OK);
    EXPECT_EQ(count, 1u);
    // I420 is a subtype, not a major type. Asking for it is no error; it simply has no codecs.
    ASSERT_EQ(catalogue->GetCodecInfoCount(WMMEDIASUBTYPE_I420, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(codec_name(catalogue.get(), WMMEDIATYPE_Video), u"Windows Media Video 9");
    EXPECT_EQ(codec_name(catalogue.get(), WMMEDIATYPE_Audio), u"Windows Media Audio 9.2");
    WCHAR name[128];
    DWORD capacity = 128;
    // Index 1 is the first past the single codec, and the buffer is large enough, so only the
    // index can be the cause.
    EXPECT_EQ(catalogue->GetCodecName(WMMEDIATYPE_Video, 1, name, &capacity), RT_E_NO_SUCH_CODEC);
}

TEST_F(Catalogue, ShortNameBufferGetsTheSizeNeededAndIsNotOverrun) {
    WCHAR name[8];
    // The whole array is marked although the call is told of 4 characters. A partial name in the
    // first four, or a write beyond them, would replace a mark.
    std::fill(std::begin(name), std::end(name), u'#');
    DWORD capacity = 4;
    EXPECT_EQ(catalogue->GetCodecName(WMMEDIATYPE_Video, 0, name, &capacity), RT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(capacity, 22u);  // 21 characters and the terminator
    for (WCHAR c : name)
        EXPECT_EQ(c, u'#');
}

// One row of the settings table. The value travels as a DWORD for BOOL settings too, and the
// datatype is given separately so that a row can pair a name with the wrong type.
struct SettingCase {
    const char* what;
    bool video;
    LPCWSTR name;
    WMT_ATTR_DATATYPE type;
    DWORD value;
    HRESULT expected;
};

TEST_F(Catalogue, EnumerationSettingsAcceptWhatTheCodecCanDo) {
    const SettingCase cases[] = {
        {"video CBR", true, u"_VBRENABLED", WMT_TYPE_BOOL, 0, S_OK},
        {"video VBR", true, u"_VBRENABLED", WMT_TYPE_BOOL, 1, S_OK},
        {"video 1 pass", true, u"_PASSESUSED", WMT_TYPE_DWORD, 1, S_OK},
        {"video 2 passes", true, u"_PASSESUSED", WMT_TYPE_DWORD, 2, S_OK},
        {"video 0 passes", true, u"_PASSESUSED", WMT_TYPE_DWORD, 0, RT_E_SETTING_REFUSED},
        {"video 3 passes", true, u"_PASSESUSED", WMT_TYPE_DWORD, 3, RT_E_SETTING_REFUSED},
        {"audio CBR", false, u"_VBRENABLED", WMT_TYPE_BOOL, 0, S_OK},
        {"audio VBR", false, u"_VBRENABLED", WMT_TYPE_BOOL, 1, RT_E_SETTING_REFUSED},
        {"audio 1 pass", false, u"_PASSESUSED", WMT_TYPE_DWORD, 1, S_OK},
        {"audio 2 passes", false, u"_PASSESUSED", WMT_TYPE_DWORD, 2, RT_E_SETTING_REFUSED},
        {"BOOL setting as DWORD", true, u"_VBRENABLED", WMT_TYPE_DWORD, 1, RT_E_SETTING_TYPE},
        {"DWORD setting as BOOL", true, u"_PASSESUSED", WMT_TYPE_BOOL, 1, RT_E_SETTING_TYPE},
        {"unknown name", true, u"_VBRENABLEDX", WMT_TYPE_BOOL, 1, RT_E_UNKNOWN_SETTING},
    };
    // All rows run on the same catalogue, so an accepted value stays set while later rows run. The
    // expected results must therefore not depend on the order of the rows.
    for (const SettingCase& c : cases) {
        const GUID& type = c.video ? WMMEDIATYPE_Video : WMMEDIATYPE_Audio;
        EXPECT_EQ(set_dword_setting(catalogue.get(), type, c.name, c.type, c.value), c.expected) << c.what;
    }
    // The declared type is right here but 2 bytes are too few for a DWORD, and that counts as a
    // type error, not as a refused value.
    DWORD value = 1;
    EXPECT_EQ(catalogue->SetCodecEnumerationSetting(WMMEDIATYPE_Video, 0, u"_PASSESUSED", WMT_TYPE_DWORD,
                                                    reinterpret_cast<const BYTE*>(&value), 2),
              RT_E_SETTING_TYPE);
    // A null name is a pointer error, kept apart from a name the codec does not know.
    EXPECT_EQ(catalogue->SetCodecEnumerationSetting(WMMEDIATYPE_Video, 0, nullptr, WMT_TYPE_DWORD,
                                                    reinterpret_cast<const BYTE*>(&value), 4),
              E_POINTER);
}

TEST_F(Catalogue, VideoFormatZeroIsAWmv3VideoInfoHeaderWithTheSequenceHeaderAfterIt) {
    DWORD count = 0;
    ASSERT_EQ(catalogue->GetCodecFormatCount(WMMEDIATYPE_Video, 0, &count), S_OK);
    EXPECT_EQ(count, 1u);
    CountedRef<IWMStreamConfig> config;
    ASSERT_EQ(catalogue->GetCodecFormat(WMMEDIATYPE_Video, 0, 0, config.put()), S_OK);
    const MediaType type = media_type_of(config.get());
    EXPECT_TRUE(type.major_type() == WMMEDIATYPE_Video);
    EXPECT_TRUE(type.subtype() == WMMEDIASUBTYPE_WMV3);
    EXPECT_TRUE(type.format_type() == WMFORMAT_VideoInfo);
    const auto info = type.video_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bmiHeader.biCompression, make_fourcc('W', 'M', 'V', '3'));
    // 44 is the 40 bytes of a BITMAPINFOHEADER plus the 4 bytes of codec data that follow it, so
    // biSize has to grow with that data. The format block is checked for the same 4 extra bytes
    // below.
    EXPECT_EQ(info->bmiHeader.biSize, 44u);
    EXPECT_EQ(type.format_block().size(), sizeof(WMVIDEOINFOHEADER) + 4);
    EXPECT_EQ(type.video_codec_data().size(), 4u);
    EXPECT_GT(info->AvgTimePerFrame, 0);
    EXPECT_GT(info->bmiHeader.biWidth, 0);

    CountedRef<IWMStreamConfig> none;
    // With a single format, index 1 is already out of range, and the refused call must leave the
    // output pointer empty.
    EXPECT_EQ(catalogue->GetCodecFormat(WMMEDIATYPE_Video, 0, 1, none.put()), RT_E_NO_SUCH_FORMAT);
    EXPECT_FALSE(none);
}

TEST_F(Catalogue, VideoSettingsInForceWhenAFormatIsTakenStayWithIt) {
    ASSERT_EQ(set_dword_setting(catalogue.get(), WMMEDIATYPE_Video, u"_VBRENABLED", WMT_TYPE_BOOL, 1), S_OK);
    ASSERT_EQ(set_dword_setting(catalogue.get(), WMMEDIATYPE_Video, u"_PASSESUSED", WMT_TYPE_DWORD, 2), S_OK);
    CountedRef<IWMStreamConfig> two_pass;
    ASSERT_EQ(catalogue->GetCodecFormat(WMMEDIATYPE_Video, 0, 0, two_pass.put()), S_OK);
    // Changed only after the format was taken: two_pass must still report 2 passes, which shows
    // that a configuration keeps the settings of its own moment.
    ASSERT_EQ(set_dword_setting(catalogue.get(), WMMEDIATYPE_Video, u"_PASSESUSED", WMT_TYPE_DWORD, 1), S_OK);
    EXPECT_EQ(settings_of(two_pass.get()).codec_setup.passes, 2u);
    EXPECT_TRUE(settings_of(two_pass.get()).codec_setup.vbr);

    WCHAR description[256];
    DWORD capacity = 256;
    // The description follows the catalogue's present settings instead: VBR is still on, and the
    // pass count is now 1.
    ASSERT_EQ(catalogue->GetCodecFormatDesc(WMMEDIATYPE_Video, 0, 0, nullptr, description, &capacity), S_OK);
    EXPECT_EQ(std::u16string(description), u"VC-1 Main profile, quality-based variable bitrate, 1 pass");
}

TEST_F(Catalogue, AudioFormatsAreTheEncodersConstantBitrateList) {
    DWORD count = 0;
    ASSERT_EQ(catalogue->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
    // The encoder's own list is the reference, and the order counts too: catalogue format i is
    // compared with entry i. The check for more than 20 entries keeps two short or empty lists
    // from passing as equal.
    const auto& formats = wma::cbr_formats();
    ASSERT_EQ(count, formats.size());
    ASSERT_GT(count, 20u);
    for (DWORD i = 0; i < count; ++i) {
        CountedRef<IWMStreamConfig> config;
        ASSERT_EQ(catalogue->GetCodecFormat(WMMEDIATYPE_Audio, 0, i, config.put()), S_OK);
        const MediaType type = media_type_of(config.get());
        const auto wave = type.wave_format();
        ASSERT_TRUE(wave);
        // The subtype GUID is built from the wave format tag, so it has to agree with the
        // wFormatTag checked next.
        EXPECT_TRUE(type.subtype() == media_guid_from_tag(0x0161));
        EXPECT_EQ(wave->wFormatTag, 0x0161);
        EXPECT_EQ(wave->nSamplesPerSec, formats[i].sample_rate);
        EXPECT_EQ(wave->nChannels, formats[i].channels);
        EXPECT_EQ(wave->wBitsPerSample, 16);
        EXPECT_EQ(wave->nAvgBytesPerSec, formats[i].avg_bytes_per_sec);
        EXPECT_EQ(wave->nBlockAlign, formats[i].block_align);
        // cbSize counts the codec bytes after the wave header, so it must match the length of the
        // codec data read back below.
        EXPECT_EQ(wave->cbSize, 10);
        EXPECT_EQ(type.wave_codec_data().size(), 10u);
    }
}

TEST_F(Catalogue, AudioListHoldsTheMeasuredFormatsOfTheCommonRates) {
    // Rows measured with wmav2 (rate, channels, nAvgBytesPerSec, nBlockAlign).
    struct Row {
        DWORD rate;
        WORD channels;
        DWORD bytes_per_second;
        WORD block_align;
    };
    // The block sizes fit bytes per second times 2048 samples divided by the rate, rounded down:
    // 16000 * 2048 / 48000 is 682.67, giving 682, and 8000 * 2048 / 44100 is 371.5, giving 371.
    const Row rows[] = {{48000, 2, 16000, 682},
                        {44100, 2, 16000, 743},
                        {32000, 2, 16000, 1024},
                        {44100, 1, 8000, 371},
                        {48000, 1, 8000, 341}};
    const auto& formats = wma::cbr_formats();
    for (const Row& row : rows) {
        // Searches the whole list, so formats may be added or moved without breaking this test as
        // long as these rows remain.
        const bool listed = std::any_of(formats.begin(), formats.end(), [&](const wma::Format& f) {
            return f.sample_rate == row.rate && f.channels == row.channels &&
                   f.avg_bytes_per_sec == row.bytes_per_second && f.block_align == row.block_align;
        });
        EXPECT_TRUE(listed) << row.rate << " Hz, " << row.channels << " channels";
    }
}

TEST_F(Catalogue, AudioDescriptionsReadAsBitrateRateAndChannels) {
    DWORD count = 0;
    ASSERT_EQ(catalogue->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
    // Without this flag the test would pass even if the one format whose text is compared were
    // missing from the list.
    bool found = false;
    for (DWORD i = 0; i < count; ++i) {
        CountedRef<IWMStreamConfig> config;
        WCHAR description[256];
        DWORD capacity = 256;
        // One call returns both the configuration and its text, so the description is checked
        // against the very format it came with. For the format picked out below, 16000 bytes per
        // second times 8 gives the 128 kbps in the text.
        ASSERT_EQ(catalogue->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, i, config.put(), description, &capacity), S_OK);
        ASSERT_TRUE(config);
        const auto wave = media_type_of(config.get()).wave_format();
        if (wave->nSamplesPerSec == 48000 && wave->nChannels == 2 && wave->nAvgBytesPerSec == 16000) {
            EXPECT_EQ(std::u16string(description), u"128 kbps, 48 kHz, stereo CBR");
            found = true;
        }
    }
    EXPECT_TRUE(found);

    // Neither a configuration nor a text buffer is passed, which makes this a plain size query.
    // Its answer is the reference for the failed call below, which must report the same size.
    DWORD capacity = 0;
    ASSERT_EQ(catalogue->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, 0, nullptr, nullptr, &capacity), S_OK);
    EXPECT_GT(capacity, 1u);
    WCHAR tiny[2];
    DWORD small = 2;
    EXPECT_EQ(catalogue->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, 0, nullptr, tiny, &small), RT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, capacity);
    CountedRef<IWMStreamConfig> none;
    // count is the first index past the end. The index is refused even though no text is asked
    // for.
    EXPECT_EQ(catalogue->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, count, none.put(), nullptr, nullptr),
              RT_E_NO_SUCH_FORMAT);
}

TEST_F(Catalogue, OfflineComplexityIsADword) {
    // Starts as a type the property does not have, so the check below proves that the call wrote
    // it.
    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    DWORD value = 0;
    DWORD size = 4;
    ASSERT_EQ(catalogue->GetCodecProp(WMMEDIATYPE_Video, 0, u"_COMPLEXITYEXOFFLINE", &type,
                                      reinterpret_cast<BYTE*>(&value), &size),
              S_OK);
    EXPECT_EQ(type, WMT_TYPE_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 3u);

    DWORD live = 0;
    ASSERT_EQ(catalogue->GetCodecProp(WMMEDIATYPE_Video, 0, u"_COMPLEXITYEXLIVE", &type, reinterpret_cast<BYTE*>(&live),
                                      &size),
              S_OK);
    EXPECT_LT(live, value);

    // A size that is too small is refused and replaced by the size needed, as with the names and
    // descriptions.
    size = 2;
    EXPECT_EQ(catalogue->GetCodecProp(WMMEDIATYPE_Video, 0, u"_COMPLEXITYEXOFFLINE", &type,
                                      reinterpret_cast<BYTE*>(&value), &size),
              RT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    // The size is right for a DWORD, so the refusal can only mean that the audio codec has no such
    // property.
    size = 4;
    EXPECT_EQ(catalogue->GetCodecProp(WMMEDIATYPE_Audio, 0, u"_COMPLEXITYEXOFFLINE", &type,
                                      reinterpret_cast<BYTE*>(&value), &size),
              RT_E_UNKNOWN_SETTING);
}

// Settings belong to one catalogue object, not to the process. The second catalogue exists before
// the setting is made on the first, and its formats must still have 1 pass.
TEST_F(Catalogue, TwoCataloguesKeepTheirOwnSettings) {
    const auto other_manager = make_manager();
    const auto other = catalogue_of(other_manager.get());
    ASSERT_EQ(set_dword_setting(catalogue.get(), WMMEDIATYPE_Video, u"_PASSESUSED", WMT_TYPE_DWORD, 2), S_OK);
    CountedRef<IWMStreamConfig> config;
    ASSERT_EQ(other->GetCodecFormat(WMMEDIATYPE_Video, 0, 0, config.put()), S_OK);
    EXPECT_EQ(settings_of(config.get()).codec_setup.passes, 1u);
}

}  // namespace
}  // namespace rt::test
