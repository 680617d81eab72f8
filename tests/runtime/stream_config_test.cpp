// Stream configurations, their media types and views, and the profile's copies.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runtime_status.h"
#include "profile/profile_contents.h"
#include "runtime_fixtures.h"

namespace rt::test {
namespace {

// Members are initialised in the order declared, so manager must stay first: the other two are
// made from it. GoogleTest builds a new fixture for each test, so catalogue settings and added
// streams do not carry over.
class Streams : public ::testing::Test {
protected:
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
    CountedRef<IWMProfile> profile = make_profile(manager.get());
};

TEST_F(Streams, MediaTypeSizeQueryThenCopyIntoOneBuffer) {
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    const auto props = query<IWMMediaProps>(config.get(), IID_IWMMediaProps);
    DWORD size = 0;
    // A null buffer asks only for the size: the header, the video header and the 4 bytes that
    // follow it in the format block.
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    EXPECT_EQ(size, sizeof(WM_MEDIA_TYPE) + sizeof(WMVIDEOINFOHEADER) + 4);

    // Leaves 9 to 16 patterned bytes behind the reported size, whatever its remainder by 8. For
    // 180 bytes there are 24 words, 192 bytes, so 12 are left to show an overrun.
    std::vector<std::uint64_t> storage(size / 8 + 2, 0x5A5A5A5A5A5A5A5Aull);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    DWORD filled = size;
    ASSERT_EQ(props->GetMediaType(type, &filled), S_OK);
    EXPECT_EQ(filled, size);
    // The format block must lie directly behind the header in the caller's own buffer, so that one
    // allocation holds the whole type and nothing is freed separately.
    EXPECT_EQ(type->pbFormat, reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE));
    EXPECT_EQ(type->cbFormat, sizeof(WMVIDEOINFOHEADER) + 4);
    const BYTE* const past = reinterpret_cast<const BYTE*>(type) + size;
    for (std::size_t i = 0; i < storage.size() * 8 - size; ++i)
        EXPECT_EQ(past[i], 0x5A) << "byte " << i << " past the end";
}

TEST_F(Streams, TooSmallMediaTypeBufferIsRefusedUntouched) {
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    const auto props = query<IWMMediaProps>(config.get(), IID_IWMMediaProps);
    // The storage is larger than the whole type although the size passed in claims less, so a
    // wrong write would land in the pattern and be seen.
    std::vector<std::uint64_t> storage(32, 0x5A5A5A5A5A5A5A5Aull);
    // Room for the header and ten bytes of the block: a call that copied the part that fits would
    // be caught.
    DWORD size = sizeof(WM_MEDIA_TYPE) + 10;
    ASSERT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(storage.data()), &size), RT_E_BUFFER_TOO_SMALL);
    // A refused call still reports the size needed, so the caller can allocate and try again.
    EXPECT_EQ(size, sizeof(WM_MEDIA_TYPE) + sizeof(WMVIDEOINFOHEADER) + 4);
    for (std::uint64_t word : storage)
        EXPECT_EQ(word, 0x5A5A5A5A5A5A5A5Aull);
    EXPECT_EQ(props->GetMediaType(nullptr, nullptr), E_POINTER);
}

TEST_F(Streams, ConfigurationKeepsEveryValueSet) {
    // Each value set here differs from the VideoSpec default, so one that was dropped on the way
    // would show.
    VideoSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.frame_duration = 333'666;
    spec.bitrate = 750'000;
    spec.vbr = true;
    spec.passes = 2;
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), spec);
    // Reads the stored settings directly, not through the interfaces that set them.
    const StreamSettings& settings = settings_of(config.get());
    EXPECT_EQ(settings.bitrate, 750'000u);
    EXPECT_EQ(settings.buffer_window_ms, 3000u);
    EXPECT_EQ(settings.connection_name, u"Video");
    EXPECT_EQ(settings.stream_name, u"Video");
    EXPECT_EQ(settings.stream_number, 1);
    EXPECT_EQ(settings.max_key_frame_spacing, 40'000'000);
    EXPECT_EQ(settings.properties.dword(u"_COMPLEXITYEX"), 3u);
    EXPECT_EQ(settings.properties.dword(u"_VBRENABLED"), 1u);
    // 750'000 / 2 * 5, the peak that video_config derives for VBR with two passes.
    EXPECT_EQ(settings.properties.dword(u"_RMAX"), 1'875'000u);
    EXPECT_EQ(settings.properties.dword(u"_BMAX"), 6000u);
    const auto info = settings.media_type.video_info();
    // ASSERT, because the lines below dereference info.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bmiHeader.biWidth, 176);
    EXPECT_EQ(info->bmiHeader.biHeight, 144);
    EXPECT_EQ(info->AvgTimePerFrame, 333'666);
    EXPECT_EQ(info->dwBitRate, 750'000u);
    // The rectangles start at 0, 0, so right is the width and bottom the height; one edge of each
    // is sampled.
    EXPECT_EQ(info->rcSource.right, 176);
    EXPECT_EQ(info->rcTarget.bottom, 144);
}

TEST_F(Streams, MediaTypeIsCopiedNotReferenced) {
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    MediaType type = media_type_of(config.get());
    std::vector<std::uint64_t> storage((type.buffer_size() + 7) / 8);
    auto* header = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    DWORD size = type.buffer_size();
    ASSERT_EQ(type.copy_out(header, &size), S_OK);
    const auto props = query<IWMMediaProps>(config.get(), IID_IWMMediaProps);
    ASSERT_EQ(props->SetMediaType(header), S_OK);
    // pbFormat points into storage, so this edits the caller's buffer after the call. The
    // configuration must still report the default width of 64, not 999.
    reinterpret_cast<WMVIDEOINFOHEADER*>(header->pbFormat)->bmiHeader.biWidth = 999;
    EXPECT_EQ(video_info_of(config.get()).bmiHeader.biWidth, 64);
}

TEST_F(Streams, UnusableMediaTypesAreRefusedBySetMediaType) {
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    const auto props = query<IWMMediaProps>(config.get(), IID_IWMMediaProps);
    EXPECT_EQ(props->SetMediaType(nullptr), E_POINTER);
    // Announces 88 bytes of format while pbFormat is null; the type must be refused without
    // reading the block.
    WM_MEDIA_TYPE announced_without_block{};
    announced_without_block.majortype = WMMEDIATYPE_Video;
    announced_without_block.cbFormat = 88;
    EXPECT_EQ(props->SetMediaType(&announced_without_block), RT_E_BAD_MEDIA_TYPE);
    // The major type must match the kind of stream the configuration was made for.
    WM_MEDIA_TYPE audio_on_video{};
    audio_on_video.majortype = WMMEDIATYPE_Audio;
    EXPECT_EQ(props->SetMediaType(&audio_on_video), RT_E_BAD_MEDIA_TYPE);
}

TEST_F(Streams, ViewsAreOfTheSameObject) {
    CountedRef<IWMStreamConfig> video = video_config(catalogue.get(), VideoSpec{});
    const auto props = query<IWMMediaProps>(video.get(), IID_IWMMediaProps);
    // Going to another interface and back must give the same pointer, so changes made through one
    // view reach the same stream.
    const auto back = query<IWMStreamConfig>(props.get(), IID_IWMStreamConfig);
    EXPECT_EQ(back.get(), video.get());
    CountedRef<IWMStreamConfig> audio = audio_config(catalogue.get(), AudioSpec{});
    // Video properties are offered by video configurations only, while the property vault is there
    // for audio as well.
    EXPECT_FALSE(query<IWMVideoMediaProps>(audio.get(), IID_IWMVideoMediaProps));
    EXPECT_TRUE(query<IWMPropertyVault>(audio.get(), IID_IWMPropertyVault));
}

TEST_F(Streams, PropertyVaultChecksTheValuesItReads) {
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    const auto vault = query<IWMPropertyVault>(config.get(), IID_IWMPropertyVault);
    const DWORD value = 80;
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    // The runtime knows this name and wants a DWORD of exactly four bytes; a wrong size and a
    // wrong type get the same status.
    EXPECT_EQ(vault->SetProperty(u"_VBRQUALITY", WMT_TYPE_DWORD, bytes, 2), RT_E_SETTING_TYPE);
    EXPECT_EQ(vault->SetProperty(u"_VBRQUALITY", WMT_TYPE_STRING, bytes, 4), RT_E_SETTING_TYPE);
    EXPECT_EQ(vault->SetProperty(nullptr, WMT_TYPE_DWORD, bytes, 4), E_POINTER);
    EXPECT_EQ(vault->SetProperty(u"_ANYTHING", WMT_TYPE_DWORD, nullptr, 4), E_POINTER);
    // A name the runtime does not know is stored with the type and size given, here 3 bytes,
    // though a null value is still refused.
    EXPECT_EQ(vault->SetProperty(u"_ANYTHING", WMT_TYPE_BINARY, bytes, 3), S_OK);
    EXPECT_EQ(vault->SetProperty(u"_VBRQUALITY", WMT_TYPE_DWORD, bytes, 4), S_OK);
    EXPECT_EQ(settings_of(config.get()).properties.dword(u"_VBRQUALITY"), 80u);
    EXPECT_EQ(settings_of(config.get()).properties.find(u"_ANYTHING")->value.size(), 3u);
}

TEST_F(Streams, ProfileKeepsACopyTakenWhenTheStreamIsAdded) {
    CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), VideoSpec{});
    ASSERT_EQ(profile->AddStream(config.get()), S_OK);
    // Changed after AddStream on purpose: the profile must go on showing 500'000 and "Video", the
    // values at the time of adding.
    ASSERT_EQ(config->SetBitrate(1), S_OK);
    ASSERT_EQ(config->SetConnectionName(u"Changed"), S_OK);
    const auto contents = query<IProfileContents>(profile.get(), IID_IProfileContents);
    ASSERT_EQ(contents->streams().size(), 1u);
    EXPECT_EQ(contents->streams()[0].bitrate, 500'000u);
    EXPECT_EQ(contents->streams()[0].connection_name, u"Video");
    config.reset();  // the profile does not depend on the configuration living on
    EXPECT_EQ(contents->streams()[0].stream_number, 1);
}

// One row of the table below: the values for a VideoSpec and the status AddStream must give. The
// duration is in units of 100 ns, and what names the row in failure messages.
struct StreamCase {
    const char* what;
    LONG width;
    LONG height;
    REFERENCE_TIME duration;
    DWORD bitrate;
    bool vbr;
    DWORD passes;
    HRESULT expected;
};

TEST_F(Streams, AddStreamRefusesVideoThatCannotBeEncoded) {
    // Width and height may run from 1 to 4096, odd values included, and both ends are tried along
    // with values just outside. A zero bitrate passes only with VBR in one pass, where quality
    // steers the encoder; CBR and two-pass VBR need a rate.
    const StreamCase cases[] = {
        {"usual", 640, 480, 333'666, 1'000'000, false, 1, S_OK},
        {"smallest", 1, 1, 400'000, 100'000, false, 1, S_OK},
        {"largest", 4096, 4096, 400'000, 100'000, false, 1, S_OK},
        {"odd size", 17, 33, 400'000, 100'000, false, 1, S_OK},
        {"zero width", 0, 480, 400'000, 1'000'000, false, 1, RT_E_FRAME_SIZE},
        {"negative height", 640, -480, 400'000, 1'000'000, false, 1, RT_E_FRAME_SIZE},
        {"past 4096", 4097, 480, 400'000, 1'000'000, false, 1, RT_E_FRAME_SIZE},
        {"zero frame duration", 640, 480, 0, 1'000'000, false, 1, RT_E_FRAME_DURATION},
        {"negative frame duration", 640, 480, -400'000, 1'000'000, false, 1, RT_E_FRAME_DURATION},
        {"zero bitrate, CBR", 640, 480, 400'000, 0, false, 1, RT_E_BITRATE},
        {"zero bitrate, CBR 2 passes", 640, 480, 400'000, 0, false, 2, RT_E_BITRATE},
        {"zero bitrate, peak-constrained VBR", 640, 480, 400'000, 0, true, 2, RT_E_BITRATE},
        {"zero bitrate, quality VBR", 640, 480, 400'000, 0, true, 1, S_OK},
    };
    for (const StreamCase& c : cases) {
        // A new profile for each row, since video_config gives every stream number 1 and the name
        // "Video"; a second accepted row would clash with the first.
        const auto fresh = make_profile(manager.get());
        VideoSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.frame_duration = c.duration;
        spec.bitrate = c.bitrate;
        spec.vbr = c.vbr;
        spec.passes = c.passes;
        // Reaches the stream only in the row with VBR and one pass; video_config ignores it
        // otherwise.
        spec.quality = 50;
        CountedRef<IWMStreamConfig> config = video_config(catalogue.get(), spec);
        EXPECT_EQ(fresh->AddStream(config.get()), c.expected) << c.what;
        const auto contents = query<IProfileContents>(fresh.get(), IID_IProfileContents);
        // A refused stream must leave the profile empty, not half added.
        EXPECT_EQ(contents->streams().size(), SUCCEEDED(c.expected) ? 1u : 0u) << c.what;
    }
}

TEST_F(Streams, AddStreamRefusesClashingOrMissingIdentities) {
    CountedRef<IWMStreamConfig> video = video_config(catalogue.get(), VideoSpec{});
    ASSERT_EQ(profile->AddStream(video.get()), S_OK);
    CountedRef<IWMStreamConfig> audio = audio_config(catalogue.get(), AudioSpec{});
    // Number 1 is taken by the video stream; 0 and 128 below lie just outside the valid range of 1
    // to 127.
    ASSERT_EQ(audio->SetStreamNumber(1), S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), RT_E_STREAM_NUMBER);
    ASSERT_EQ(audio->SetStreamNumber(0), S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), RT_E_STREAM_NUMBER);
    ASSERT_EQ(audio->SetStreamNumber(128), S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), RT_E_STREAM_NUMBER);
    // The number is made valid first, so that the refusals that follow can only come from the
    // name, first a duplicate and then an empty one.
    ASSERT_EQ(audio->SetStreamNumber(2), S_OK);
    ASSERT_EQ(audio->SetConnectionName(u"Video"), S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), RT_E_CONNECTION_NAME);
    ASSERT_EQ(audio->SetConnectionName(u""), S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), RT_E_CONNECTION_NAME);
    // The same object is accepted once mended, which shows that the refused attempts reserved
    // neither its number nor its name.
    ASSERT_EQ(audio->SetConnectionName(u"Audio"), S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), S_OK);
    EXPECT_EQ(profile->AddStream(nullptr), E_POINTER);
}

TEST_F(Streams, AddStreamRefusesAnAudioFormatTheCodecDoesNotList) {
    CountedRef<IWMStreamConfig> audio = audio_config(catalogue.get(), AudioSpec{});
    MediaType type = media_type_of(audio.get());
    std::vector<BYTE> block(type.format_block().begin(), type.format_block().end());
    WAVEFORMATEX wave;
    // Copied out and back with memcpy because a byte vector's contents are not a WAVEFORMATEX
    // object to be edited in place.
    std::memcpy(&wave, block.data(), sizeof wave);
    // One step off in a single field, with rate and channels unchanged: SetMediaType accepts it,
    // and AddStream is where the format is compared with the codec's list.
    wave.nBlockAlign = static_cast<WORD>(wave.nBlockAlign + 1);
    std::memcpy(block.data(), &wave, sizeof wave);
    ASSERT_EQ(set_media_type(audio.get(), MediaType::of(type.major_type(), type.subtype(), type.format_type(), block)),
              S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), RT_E_AUDIO_FORMAT);

    // The altered nBlockAlign is still in the block, so the status below also shows that a
    // truncated block is reported ahead of an unlisted format.
    block.resize(sizeof(WAVEFORMATEX) + 4);  // cbSize says 10 bytes follow
    ASSERT_EQ(set_media_type(audio.get(), MediaType::of(type.major_type(), type.subtype(), type.format_type(), block)),
              S_OK);
    EXPECT_EQ(profile->AddStream(audio.get()), RT_E_BAD_MEDIA_TYPE);
}

// A stream configuration of someone else's making.
class ForeignConfig final : public IWMStreamConfig {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // Answers for just these two interfaces, so a query for IStreamSettingsSource, which
        // settings_of relies on, fails.
        if (iid == IID_IUnknown || iid == IID_IWMStreamConfig) {
            *out = this;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The counts are fixed and nothing is deleted, because the test keeps the object on the stack.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetStreamNumber(WORD) override { return S_OK; }
    HRESULT SetStreamName(LPCWSTR) override { return S_OK; }
    HRESULT SetConnectionName(LPCWSTR) override { return S_OK; }
    HRESULT SetBitrate(DWORD) override { return S_OK; }
    HRESULT SetBufferWindow(DWORD) override { return S_OK; }
};

TEST_F(Streams, AddStreamRefusesAConfigurationOfAnotherRuntime) {
    ForeignConfig foreign;
    // The pointer is a valid IWMStreamConfig, so the refusal is about where the object comes from
    // and has its own status, not E_POINTER.
    EXPECT_EQ(profile->AddStream(&foreign), RT_E_FOREIGN_OBJECT);
}

}  // namespace
}  // namespace rt::test
