/*
 * Builds and drives the runtime's objects for tests through its COM interfaces. A catalogue taken
 * from a profile manager yields stream configurations, which video_config and audio_config shape
 * by reading, editing and replacing their media types. start_writing then puts the configurations
 * into a profile, gives the profile to a writer, binds the writer's inputs, attaches a file sink
 * and begins writing, after which write_bytes can feed samples. Calls are mostly checked with
 * EXPECT, so a failed step is reported in the running test while the helper goes on.
 */
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "profile/stream_settings_source.h"
#include "writer/input_props.h"

namespace rt::test {

CountedRef<IWMProfileManager> make_manager() {
    CountedRef<IWMProfileManager> manager;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(WMCreateProfileManager(manager.put()), S_OK);
    return manager;
}

CountedRef<IWMCodecInfo3> catalogue_of(IWMProfileManager* manager) {
    return query<IWMCodecInfo3>(manager, IID_IWMCodecInfo3);
}

CountedRef<IWMProfile> make_profile(IWMProfileManager* manager) {
    CountedRef<IWMProfile> profile;
    EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.put()), S_OK);
    return profile;
}

HRESULT set_dword_setting(IWMCodecInfo3* catalogue, const GUID& type, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                          DWORD value) {
    // Settings travel as raw bytes with a type tag; a WMT_TYPE_BOOL value is passed as four bytes
    // too, so one DWORD serves both types. The 0 is the codec index, the same one GetCodecFormat
    // is given below.
    return catalogue->SetCodecEnumerationSetting(type, 0, name, data_type, reinterpret_cast<const BYTE*>(&value),
                                                 sizeof value);
}

MediaType media_type_of(IUnknown* object) {
    const auto props = query<IWMMediaProps>(object, IID_IWMMediaProps);
    MediaType type;
    EXPECT_TRUE(props);
    // If the object has no media properties, the caller gets a default MediaType and the test a
    // recorded failure.
    if (props) {
        EXPECT_EQ(read_media_type(*props.get(), &type), S_OK);
    }
    return type;
}

HRESULT set_media_type(IWMStreamConfig* config, const MediaType& type) {
    const auto props = query<IWMMediaProps>(config, IID_IWMMediaProps);
    // 64-bit words keep the header aligned for its pointer members. The byte count is rounded up
    // to whole words: 180 bytes become 23 words, or 184 bytes.
    std::vector<std::uint64_t> buffer((type.buffer_size() + 7) / 8);
    auto* header = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    DWORD size = static_cast<DWORD>(buffer.size() * 8);
    EXPECT_EQ(type.copy_out(header, &size), S_OK);
    // The header and its format block die with this buffer on return, so this relies on
    // SetMediaType taking a copy.
    return props->SetMediaType(header);
}

WMVIDEOINFOHEADER video_info_of(IWMStreamConfig* config) {
    const auto info = media_type_of(config).video_info();
    EXPECT_TRUE(info.has_value());
    // A type without a video header gives an all-zero structure beside the recorded failure, so
    // callers need no check of their own.
    return info.value_or(WMVIDEOINFOHEADER{});
}

HRESULT set_video_info(IWMStreamConfig* config, const WMVIDEOINFOHEADER& info) {
    const MediaType type = media_type_of(config);
    // Starting from the whole existing block keeps the bytes that follow the WMVIDEOINFOHEADER;
    // only the leading header is overwritten. The block must already be at least that long.
    std::vector<BYTE> block(type.format_block().begin(), type.format_block().end());
    std::memcpy(block.data(), &info, sizeof info);
    MediaType edited = MediaType::of(type.major_type(), type.subtype(), type.format_type(), block);
    return set_media_type(config, edited);
}

const StreamSettings& settings_of(IWMStreamConfig* config) {
    // The query result is used unchecked, so config must be an object that offers
    // IStreamSettingsSource.
    const auto source = query<IStreamSettingsSource>(config, IID_IStreamSettingsSource);
    // The configuration keeps the settings alive; the view only reads them.
    return source->settings();
}

namespace {

void set_vault_dword(IWMPropertyVault* vault, LPCWSTR name, WMT_ATTR_DATATYPE type, DWORD value) {
    EXPECT_EQ(vault->SetProperty(name, type, reinterpret_cast<const BYTE*>(&value), sizeof value), S_OK);
}

}  // namespace

CountedRef<IWMStreamConfig> video_config(IWMCodecInfo3* catalogue, const VideoSpec& spec) {
    // Both settings belong to the catalogue and are written before the format is fetched, for CBR
    // as well. Otherwise values from an earlier call on the same catalogue would still be in
    // force.
    EXPECT_EQ(set_dword_setting(catalogue, WMMEDIATYPE_Video, u"_VBRENABLED", WMT_TYPE_BOOL, spec.vbr ? 1 : 0), S_OK);
    EXPECT_EQ(set_dword_setting(catalogue, WMMEDIATYPE_Video, u"_PASSESUSED", WMT_TYPE_DWORD, spec.passes), S_OK);
    CountedRef<IWMStreamConfig> config;
    EXPECT_EQ(catalogue->GetCodecFormat(WMMEDIATYPE_Video, 0, 0, config.put()), S_OK);
    if (!config) return config;

    WMVIDEOINFOHEADER info = video_info_of(config.get());
    // The picture size stands in three places, both rectangles and the bitmap header, and all are
    // changed together. Values are not checked here, so tests can pass sizes that AddStream must
    // refuse.
    info.rcSource = RECT{0, 0, spec.width, spec.height};
    info.rcTarget = info.rcSource;
    info.AvgTimePerFrame = spec.frame_duration;
    info.dwBitRate = spec.bitrate;
    info.bmiHeader.biWidth = spec.width;
    info.bmiHeader.biHeight = spec.height;
    EXPECT_EQ(set_video_info(config.get(), info), S_OK);
    // The bitrate is held twice, in the format header above and as the stream's own value.
    EXPECT_EQ(config->SetBitrate(spec.bitrate), S_OK);
    EXPECT_EQ(config->SetBufferWindow(3000), S_OK);
    EXPECT_EQ(config->SetConnectionName(u"Video"), S_OK);
    EXPECT_EQ(config->SetStreamName(u"Video"), S_OK);
    // Number 1 and the name "Video" differ from the 2 and "Audio" of audio_config, so one profile
    // can take both streams. bind_input later tells the inputs apart by the connection name.
    EXPECT_EQ(config->SetStreamNumber(1), S_OK);
    const auto video = query<IWMVideoMediaProps>(config.get(), IID_IWMVideoMediaProps);
    // In units of 100 ns, so 4 seconds, or 100 pictures at the default frame duration of 400'000.
    EXPECT_EQ(video->SetMaxKeyFrameSpacing(40'000'000), S_OK);
    const auto vault = query<IWMPropertyVault>(config.get(), IID_IWMPropertyVault);
    set_vault_dword(vault.get(), u"_COMPLEXITYEX", WMT_TYPE_DWORD, 3);
    if (spec.vbr) {
        set_vault_dword(vault.get(), u"_VBRENABLED", WMT_TYPE_BOOL, 1);
        // With one pass the quality steers the encoder and the peak limits are set to zero. With
        // more passes the peak is two and a half times the average: 750'000 / 2 * 5 is 1'875'000.
        if (spec.passes == 1) {
            set_vault_dword(vault.get(), u"_VBRQUALITY", WMT_TYPE_DWORD, spec.quality);
            set_vault_dword(vault.get(), u"_RMAX", WMT_TYPE_DWORD, 0);
            set_vault_dword(vault.get(), u"_BMAX", WMT_TYPE_DWORD, 0);
        } else {
            set_vault_dword(vault.get(), u"_RMAX", WMT_TYPE_DWORD, spec.bitrate / 2 * 5);
            set_vault_dword(vault.get(), u"_BMAX", WMT_TYPE_DWORD, 6000);
        }
    }
    return config;
}

CountedRef<IWMStreamConfig> audio_config(IWMCodecInfo3* catalogue, const AudioSpec& spec) {
    // Fixed to CBR with one pass before the formats are counted, since these settings govern what
    // the catalogue lists.
    EXPECT_EQ(set_dword_setting(catalogue, WMMEDIATYPE_Audio, u"_VBRENABLED", WMT_TYPE_BOOL, 0), S_OK);
    EXPECT_EQ(set_dword_setting(catalogue, WMMEDIATYPE_Audio, u"_PASSESUSED", WMT_TYPE_DWORD, 1), S_OK);
    DWORD count = 0;
    EXPECT_EQ(catalogue->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
    CountedRef<IWMStreamConfig> best;
    DWORD best_rate = 0;
    for (DWORD i = 0; i < count; ++i) {
        CountedRef<IWMStreamConfig> config;
        EXPECT_EQ(catalogue->GetCodecFormat(WMMEDIATYPE_Audio, 0, i, config.put()), S_OK);
        const auto wave = media_type_of(config.get()).wave_format();
        if (!wave) continue;
        // Bytes to bits per second: 16'000 bytes give 128'000, which the default limit still
        // admits.
        const DWORD bitrate = wave->nAvgBytesPerSec * 8;
        // The strict comparison with best_rate keeps the earlier of two formats with equal
        // bitrates.
        if (wave->nSamplesPerSec == spec.sample_rate && wave->nChannels == spec.channels && bitrate > best_rate &&
            bitrate <= spec.max_bitrate) {
            best = config;
            best_rate = bitrate;
        }
    }
    EXPECT_TRUE(best) << "no audio format for " << spec.sample_rate << " Hz, " << spec.channels << " channels";
    if (!best) return best;
    EXPECT_EQ(best->SetStreamName(u"Audio"), S_OK);
    EXPECT_EQ(best->SetConnectionName(u"Audio"), S_OK);
    EXPECT_EQ(best->SetStreamNumber(2), S_OK);
    return best;
}

namespace {

// Binds the input to the first listed format whose subtype (and, for PCM,
// rate and channels) match; the input number when the name matches.
void bind_input(IWMWriter* writer, DWORD input, WritingSetup& setup) {
    CountedRef<IWMInputMediaProps> props;
    // ASSERT leaves only this function; start_writing carries on, and the input number in setup
    // stays -1.
    ASSERT_EQ(writer->GetInputProps(input, props.put()), S_OK);
    WCHAR name[32];
    WORD capacity = 32;
    ASSERT_EQ(props->GetConnectionName(name, &capacity), S_OK);
    const std::u16string connection(name);
    DWORD formats = 0;
    ASSERT_EQ(writer->GetInputFormatCount(input, &formats), S_OK);
    // If no listed format is wanted, the input keeps the properties it has and its number is still
    // recorded.
    for (DWORD f = 0; f < formats; ++f) {
        CountedRef<IWMInputMediaProps> format;
        ASSERT_EQ(writer->GetInputFormat(input, f, format.put()), S_OK);
        const MediaType type = media_type_of(format.get());
        const auto wave = type.wave_format();
        // An input not named "Video" is treated as audio; the test of wave comes first because a
        // type may carry no wave format.
        const bool wanted = connection == u"Video"
                                ? type.subtype() == WMMEDIASUBTYPE_I420
                                : wave && wave->wFormatTag == WAVE_FORMAT_PCM && wave->nChannels == 2 &&
                                      wave->nSamplesPerSec == 48000 && wave->wBitsPerSample == 16;
        if (wanted) {
            ASSERT_EQ(writer->SetInputProps(input, format.get()), S_OK);
            break;
        }
    }
    (connection == u"Video" ? setup.video_input : setup.audio_input) = static_cast<int>(input);
}

}  // namespace

WritingSetup start_writing(const std::vector<CountedRef<IWMStreamConfig>>& streams, const std::string& path,
                           HRESULT* begin_status) {
    WritingSetup setup;
    const auto manager = make_manager();
    const auto profile = make_profile(manager.get());
    for (const auto& stream : streams)
        EXPECT_EQ(profile->AddStream(stream.get()), S_OK);
    EXPECT_EQ(WMCreateWriter(nullptr, setup.writer.put()), S_OK);
    // The inputs come from the profile's streams, so the profile must be set before they are
    // counted and bound.
    EXPECT_EQ(setup.writer->SetProfile(profile.get()), S_OK);
    DWORD inputs = 0;
    EXPECT_EQ(setup.writer->GetInputCount(&inputs), S_OK);
    for (DWORD i = 0; i < inputs; ++i)
        bind_input(setup.writer.get(), i, setup);

    CountedRef<IWMWriterFileSink> sink;
    EXPECT_EQ(WMCreateWriterFileSink(sink.put()), S_OK);
    setup.sink = query<IWMWriterFileSink2>(sink.get(), IID_IWMWriterFileSink2);
    EXPECT_EQ(setup.sink->Open(utf16(path).c_str()), S_OK);
    const auto advanced = query<IWMWriterAdvanced2>(setup.writer.get(), IID_IWMWriterAdvanced2);
    EXPECT_EQ(advanced->AddSink(setup.sink.get()), S_OK);
    const HRESULT begun = setup.writer->BeginWriting();
    // Without begin_status a failed start fails the test; with it the status goes to the caller
    // unjudged, for tests that expect a refusal.
    if (begin_status)
        *begin_status = begun;
    else
        EXPECT_EQ(begun, S_OK);
    return setup;
}

HRESULT write_bytes(IWMWriter* writer, DWORD input, QWORD time, const std::vector<BYTE>& bytes) {
    CountedRef<INSSBuffer> sample;
    const HRESULT allocated = writer->AllocateSample(static_cast<DWORD>(bytes.size()), sample.put());
    // A failed allocation is returned before the empty sample pointer can be used.
    if (FAILED(allocated)) return allocated;
    BYTE* buffer = nullptr;
    EXPECT_EQ(sample->GetBuffer(&buffer), S_OK);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    EXPECT_EQ(sample->SetLength(static_cast<DWORD>(bytes.size())), S_OK);
    return writer->WriteSample(input, time, 0, sample.get());
}

}  // namespace rt::test
