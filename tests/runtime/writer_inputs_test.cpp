// The writer's inputs: named by the streams' connection names, listing raw
// formats, taking only those.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runtime_status.h"
#include "runtime_fixtures.h"
#include "writer/input_props.h"

namespace rt::test {
namespace {

// Builds a writer over a profile with a 33x17 video stream and an audio stream, then checks what
// it reports and accepts at its inputs. The setup adds the streams before handing the profile to
// the writer, video first, so the tests address video as input 0 and audio as input 1. formats_of
// collects an input's whole format list for the two listing tests. The tests after the fixture's
// create their own writer, to query it without a profile and through its other interfaces.
class Inputs : public ::testing::Test {
protected:
    void SetUp() override {
        VideoSpec spec;
        // Odd sides make the chroma rounding visible: half of 33x17 is 17x9 rounded up but 16x8
        // rounded down.
        spec.width = 33;
        spec.height = 17;
        ASSERT_EQ(profile->AddStream(video_config(catalogue.get(), spec).get()), S_OK);
        ASSERT_EQ(profile->AddStream(audio_config(catalogue.get(), AudioSpec{44100, 1, 64'000}).get()), S_OK);
        ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
        ASSERT_EQ(writer->SetProfile(profile.get()), S_OK);
    }

    std::vector<MediaType> formats_of(DWORD input) {
        DWORD count = 0;
        // EXPECT rather than ASSERT, because googletest's ASSERT macros return no value and so
        // need a void function.
        EXPECT_EQ(writer->GetInputFormatCount(input, &count), S_OK);
        std::vector<MediaType> formats;
        for (DWORD f = 0; f < count; ++f) {
            CountedRef<IWMInputMediaProps> props;
            EXPECT_EQ(writer->GetInputFormat(input, f, props.put()), S_OK);
            formats.push_back(media_type_of(props.get()));
        }
        return formats;
    }

    // Members initialise in declaration order, and the catalogue and profile are made from the
    // manager, so it must stay ahead of them.
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
    CountedRef<IWMProfile> profile = make_profile(manager.get());
    CountedRef<IWMWriter> writer;
};

TEST_F(Inputs, OneInputPerStreamNamedByItsConnectionName) {
    DWORD count = 0;
    ASSERT_EQ(writer->GetInputCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    const char16_t* names[] = {u"Video", u"Audio"};
    for (DWORD i = 0; i < count; ++i) {
        CountedRef<IWMInputMediaProps> props;
        ASSERT_EQ(writer->GetInputProps(i, props.put()), S_OK);
        WORD capacity = 0;
        // A null buffer asks for the size: five letters and the terminator make 6.
        ASSERT_EQ(props->GetConnectionName(nullptr, &capacity), S_OK);
        EXPECT_EQ(capacity, 6);
        WCHAR name[32];
        // The capacity is both input and output, so it is set again before the next call.
        capacity = 32;
        ASSERT_EQ(props->GetConnectionName(name, &capacity), S_OK);
        EXPECT_EQ(std::u16string(name), names[i]);
        WCHAR tiny[3] = {u'#', u'#', u'#'};
        capacity = 3;
        // Three characters cannot hold the 6 needed; the call must fail with the first marker
        // intact, not leave a cut-off name.
        EXPECT_EQ(props->GetConnectionName(tiny, &capacity), RT_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(tiny[0], u'#');
    }
    CountedRef<IWMInputMediaProps> none;
    // With two inputs, 2 is the first index out of range, and the failure must leave the holder
    // empty.
    EXPECT_EQ(writer->GetInputProps(2, none.put()), RT_E_NO_SUCH_INPUT);
    EXPECT_FALSE(none);
}

TEST_F(Inputs, VideoListsYv12BeforeI420AtTheStreamsFrameSize) {
    const auto formats = formats_of(0);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_TRUE(formats[0].subtype() == WMMEDIASUBTYPE_YV12);
    EXPECT_TRUE(formats[1].subtype() == WMMEDIASUBTYPE_I420);
    for (const MediaType& type : formats) {
        const auto info = type.video_info();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->bmiHeader.biWidth, 33);
        EXPECT_EQ(info->bmiHeader.biHeight, 17);
        EXPECT_EQ(info->bmiHeader.biBitCount, 12);
        // A FOURCC subtype GUID carries its code in Data1, the same value biCompression holds.
        EXPECT_EQ(info->bmiHeader.biCompression, type.subtype().Data1);
        // That is 561 luma bytes plus 306 chroma, 867 in all. Twelve bits for each of 561 pixels
        // would give 841.5 bytes, so at odd sizes the figure cannot come from biBitCount.
        EXPECT_EQ(info->bmiHeader.biSizeImage, 33u * 17 + 2 * 17 * 9);  // chroma 17x9, rounded up
    }
}

TEST_F(Inputs, AudioListsSixteenBitPcmAtCommonRatesMonoAndStereo) {
    const auto formats = formats_of(1);
    // The flags gather matches over the whole list, so the order of the rates does not matter.
    bool has_48k_stereo = false;
    bool has_44k_mono = false;
    bool has_8k_stereo = false;
    for (const MediaType& type : formats) {
        const auto wave = type.wave_format();
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wave->wBitsPerSample, 16);
        EXPECT_EQ(wave->nBlockAlign, wave->nChannels * 2);
        EXPECT_EQ(wave->nAvgBytesPerSec, wave->nSamplesPerSec * wave->nBlockAlign);
        has_48k_stereo |= wave->nSamplesPerSec == 48000 && wave->nChannels == 2;
        has_44k_mono |= wave->nSamplesPerSec == 44100 && wave->nChannels == 1;
        has_8k_stereo |= wave->nSamplesPerSec == 8000 && wave->nChannels == 2;
    }
    EXPECT_TRUE(has_48k_stereo);
    EXPECT_TRUE(has_44k_mono);
    EXPECT_TRUE(has_8k_stereo);
    // The exact count also catches a duplicate or an extra entry, which the flags would let
    // through.
    EXPECT_EQ(formats.size(), 14u);
}

TEST_F(Inputs, SetInputPropsTakesOnlyListedFormats) {
    CountedRef<IWMInputMediaProps> i420;
    ASSERT_EQ(writer->GetInputFormat(0, 1, i420.put()), S_OK);
    EXPECT_EQ(writer->SetInputProps(0, i420.get()), S_OK);
    CountedRef<IWMInputMediaProps> current;
    // Reading the input back shows that S_OK really changed its format.
    ASSERT_EQ(writer->GetInputProps(0, current.put()), S_OK);
    EXPECT_TRUE(media_type_of(current.get()).subtype() == WMMEDIASUBTYPE_I420);

    // The same format with another frame size is not listed.
    MediaType type = media_type_of(i420.get());
    std::vector<BYTE> block(type.format_block().begin(), type.format_block().end());
    WMVIDEOINFOHEADER info;
    // Copying the header out and back avoids reading a byte vector through a struct pointer, with
    // its alignment and aliasing rules.
    std::memcpy(&info, block.data(), sizeof info);
    info.bmiHeader.biWidth = 32;
    std::memcpy(block.data(), &info, sizeof info);
    // 64 eight-byte words give 512 bytes aligned for the header; the size passed below has to
    // match this.
    std::vector<std::uint64_t> storage(64);
    auto* header = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    DWORD size = 512;
    ASSERT_EQ(MediaType::of(type.major_type(), type.subtype(), type.format_type(), block).copy_out(header, &size),
              S_OK);
    // The props object takes the altered type, so the refusal that follows comes from the writer.
    ASSERT_EQ(i420->SetMediaType(header), S_OK);
    EXPECT_EQ(writer->SetInputProps(0, i420.get()), RT_E_FORMAT_NOT_LISTED);

    // An audio format offered to the video input is not listed there.
    CountedRef<IWMInputMediaProps> pcm;
    ASSERT_EQ(writer->GetInputFormat(1, 0, pcm.put()), S_OK);
    EXPECT_EQ(writer->SetInputProps(0, pcm.get()), RT_E_FORMAT_NOT_LISTED);
    // The same object passes here, so its refusal above was about the input, not the format
    // itself.
    EXPECT_EQ(writer->SetInputProps(1, pcm.get()), S_OK);
    EXPECT_EQ(writer->SetInputProps(1, nullptr), E_POINTER);
    EXPECT_EQ(writer->SetInputProps(7, pcm.get()), RT_E_NO_SUCH_INPUT);
}

TEST(WriterWithoutProfile, RefusesInputQueriesAndWriting) {
    CountedRef<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
    DWORD count = 0;
    EXPECT_EQ(writer->GetInputCount(&count), RT_E_NO_PROFILE);
    CountedRef<IWMInputMediaProps> props;
    EXPECT_EQ(writer->GetInputProps(0, props.put()), RT_E_NO_PROFILE);
    EXPECT_EQ(writer->BeginWriting(), RT_E_NO_PROFILE);
    // The missing profile is not what gets reported here: ending fails because writing was not
    // begun.
    EXPECT_EQ(writer->EndWriting(), RT_E_NOT_WRITING);

    const auto manager = make_manager();
    const auto empty = make_profile(manager.get());
    EXPECT_EQ(writer->SetProfile(empty.get()), RT_E_EMPTY_PROFILE);
    EXPECT_EQ(writer->SetProfile(nullptr), E_POINTER);
}

TEST(WriterViews, AdvancedAndPreprocessViewsAreTheWriter) {
    CountedRef<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
    const auto advanced = query<IWMWriterAdvanced2>(writer.get(), IID_IWMWriterAdvanced2);
    const auto preprocess = query<IWMWriterPreprocess>(writer.get(), IID_IWMWriterPreprocess);
    ASSERT_TRUE(advanced);
    ASSERT_TRUE(preprocess);
    // Going back from another view must give the very same IWMWriter pointer, not a second object.
    EXPECT_EQ(query<IWMWriter>(preprocess.get(), IID_IWMWriter).get(), writer.get());
    EXPECT_EQ(advanced->AddSink(nullptr), E_POINTER);
    EXPECT_FALSE(query<IWMWriterFileSink>(writer.get(), IID_IWMWriterFileSink));
}

}  // namespace
}  // namespace rt::test
