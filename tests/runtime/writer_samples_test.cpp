// Samples at the writer: sizes, lengths, states and times.
#include <gtest/gtest.h>

#include "core/runtime_status.h"
#include "runtime_fixtures.h"
#include "writer/raw_formats.h"
#include "writer/sample_buffer.h"

namespace rt::test {
namespace {

// Feeds video and audio samples to a writer and checks which ones it takes, by length, state and
// time. Most fixture tests call start, which returns a writer already writing to a file in the
// temporary folder along with the input numbers of its two streams. They then write samples and
// finish with EndWriting, which also shows that a refused sample leaves the file able to be
// completed. Tests of the states before writing build their own profile and writer, and buffer
// allocation and frame sizes are checked without the fixture.
class Samples : public ::testing::Test {
protected:
    WritingSetup start(LONG width, LONG height) {
        VideoSpec spec;
        spec.width = width;
        spec.height = height;
        return start_writing({video_config(catalogue.get(), spec), audio_config(catalogue.get(), AudioSpec{})},
                             folder.path("samples.wmv"));
    }

    // Declared first, so it is destroyed after the other members; each WritingSetup is local to a
    // test body and is gone before that.
    TempFolder folder;
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
};

TEST(SampleBuffers, AllocateTheSizeAskedAndRefuseAbsurdOnes) {
    CountedRef<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
    CountedRef<INSSBuffer> sample;
    ASSERT_EQ(writer->AllocateSample(4096, sample.put()), S_OK);
    DWORD capacity = 0;
    ASSERT_EQ(sample->GetMaxLength(&capacity), S_OK);
    EXPECT_EQ(capacity, 4096u);
    // One past the capacity of 4096 is refused, while a shorter length is kept and reported in
    // place of the capacity.
    EXPECT_EQ(sample->SetLength(4097), E_INVALIDARG);
    EXPECT_EQ(sample->SetLength(100), S_OK);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(length, 100u);

    CountedRef<INSSBuffer> empty;
    ASSERT_EQ(writer->AllocateSample(0, empty.put()), S_OK);
    ASSERT_EQ(empty->GetBuffer(&bytes), S_OK);
    EXPECT_NE(bytes, nullptr) << "a copy of 0 bytes needs a valid pointer";

    CountedRef<INSSBuffer> huge;
    // The unsigned size must be refused before allocation, and the holder stays empty.
    EXPECT_EQ(writer->AllocateSample(0xFFFFFFFFu, huge.put()), RT_E_SAMPLE_SIZE);  // a size of -1 from a host
    EXPECT_FALSE(huge);
    // The smallest size over the limit pins the boundary itself.
    EXPECT_EQ(writer->AllocateSample(max_sample_size + 1, huge.put()), RT_E_SAMPLE_SIZE);
    EXPECT_EQ(writer->AllocateSample(16, nullptr), E_POINTER);
}

TEST(FrameSizes, PlanarFramesRoundTheChromaUp) {
    struct Case {
        LONG width;
        LONG height;
        DWORD bytes;
    };
    // The odd cases are written as luma plus two chroma planes: 17x16 gives 272 + 144 = 416 bytes,
    // and 17x17 gives 289 + 162 = 451. Rounding the chroma down would give 400 and 417.
    const Case cases[] = {{16, 16, 384},
                          {17, 16, 16 * 17 + 2 * 9 * 8},
                          {17, 17, 17 * 17 + 2 * 9 * 9},
                          {640, 480, 460'800},
                          {4096, 4096, 25'165'824}};
    for (const Case& c : cases)
        EXPECT_EQ(planar_420_frame_bytes(c.width, c.height), c.bytes) << c.width << "x" << c.height;
}

TEST_F(Samples, VideoFrameMustBeExactlyOneFrame) {
    WritingSetup setup = start(17, 19);
    const auto input = static_cast<DWORD>(setup.video_input);
    const std::vector<BYTE> frame = gray_i420_frame(17, 19);
    // 323 luma bytes and two 9x10 chroma planes make 503, so the refused frames below have 502,
    // 504 and 0 bytes.
    ASSERT_EQ(frame.size(), 17u * 19 + 2 * 9 * 10);
    const std::vector<BYTE> short_frame(frame.begin(), frame.end() - 1);
    std::vector<BYTE> long_frame = frame;
    long_frame.push_back(0);
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 0, short_frame), RT_E_SAMPLE_LENGTH);
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 0, long_frame), RT_E_SAMPLE_LENGTH);
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 0, {}), RT_E_SAMPLE_LENGTH);
    // A refused frame does not end the file.
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 0, frame), S_OK);
    // The good frame above reused time 0 after three refusals there, so a refused frame does not
    // use up its time. This one follows 40 ms later, in units of 100 ns.
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 400'000, frame), S_OK);
    EXPECT_EQ(setup.writer->EndWriting(), S_OK);
}

TEST_F(Samples, AudioBlocksOfAnyLength) {
    WritingSetup setup = start(16, 16);
    const auto input = static_cast<DWORD>(setup.audio_input);
    QWORD time = 0;
    // The sizes cover an empty block, parts of a four-byte stereo frame, one whole frame, and one
    // byte either side of 3840, which is 20 ms at 192,000 bytes a second.
    for (DWORD bytes : {0u, 1u, 3u, 4u, 3839u, 3841u, 19'200u}) {
        // The extra frame covers the division's remainder, and resize then cuts to the exact size:
        // 3839 / 4 + 1 is 960 frames, or 3840 bytes, cut by one.
        std::vector<BYTE> block = stereo_tone(bytes / 4 + 1);
        block.resize(bytes);
        EXPECT_EQ(write_bytes(setup.writer.get(), input, time, block), S_OK) << bytes << " bytes";
        // Bytes become 100 ns units: 19,200 bytes give 1,000,000, or 100 ms. Widening to QWORD
        // comes first because that product, 192,000,000,000, does not fit in 32 bits.
        time += QWORD{bytes} * 10'000'000 / 192'000;
    }
    EXPECT_EQ(setup.writer->EndWriting(), S_OK);
}

TEST_F(Samples, LengthPastTheBufferIsNeverRead) {
    WritingSetup setup = start(16, 16);
    // A sample whose length claims more than its capacity (another runtime's
    // buffer, say): refused before a byte is read.
    class LyingSample final : public INSSBuffer {
    public:
        HRESULT QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // The object lives on the stack, so the counts are constants and Release deletes nothing.
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        // 384 is exactly one 16x16 frame, so a check of the length alone would pass; just the
        // comparison with the capacity of 16 gives the lie away.
        HRESULT GetLength(DWORD* length) override {
            *length = 384;
            return S_OK;
        }
        HRESULT SetLength(DWORD) override { return S_OK; }
        HRESULT GetMaxLength(DWORD* length) override {
            *length = 16;
            return S_OK;
        }
        HRESULT GetBuffer(BYTE** buffer) override {
            *buffer = bytes;
            return S_OK;
        }
        // Built on the two methods above, so the false length is the same whichever way it is
        // asked for.
        HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override {
            GetBuffer(buffer);
            return GetLength(length);
        }
        BYTE bytes[16] = {};
    } lying;
    EXPECT_EQ(setup.writer->WriteSample(static_cast<DWORD>(setup.video_input), 0, 0, &lying), RT_E_SAMPLE_LENGTH);
    EXPECT_EQ(setup.writer->WriteSample(static_cast<DWORD>(setup.video_input), 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(setup.writer->EndWriting(), S_OK);
}

TEST_F(Samples, RefusedBeforeBeginWritingAndAfterEndWriting) {
    // start would return a writer that is already writing, so this one is built by hand and stops
    // after SetProfile.
    VideoSpec spec;
    spec.width = 16;
    spec.height = 16;
    const auto profile = make_profile(manager.get());
    ASSERT_EQ(profile->AddStream(video_config(catalogue.get(), spec).get()), S_OK);
    CountedRef<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
    ASSERT_EQ(writer->SetProfile(profile.get()), S_OK);
    const std::vector<BYTE> frame = gray_i420_frame(16, 16);
    EXPECT_EQ(write_bytes(writer.get(), 0, 0, frame), RT_E_NOT_WRITING);

    WritingSetup setup = start(16, 16);
    EXPECT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), 0, frame), S_OK);
    EXPECT_EQ(setup.writer->EndWriting(), S_OK);
    // The time is later than the accepted frame's, so the refusal can come from the state alone.
    EXPECT_EQ(write_bytes(setup.writer.get(), static_cast<DWORD>(setup.video_input), 400'000, frame), RT_E_NOT_WRITING);
    EXPECT_EQ(setup.writer->EndWriting(), RT_E_NOT_WRITING);
}

TEST_F(Samples, VideoTimesMustGoForward) {
    WritingSetup setup = start(16, 16);
    const auto input = static_cast<DWORD>(setup.video_input);
    const std::vector<BYTE> frame = gray_i420_frame(16, 16);
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 800'000, frame), S_OK);
    // An equal time is refused as well as an earlier one: times must strictly increase, though the
    // first need not be 0.
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 800'000, frame), RT_E_SAMPLE_TIME);
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 400'000, frame), RT_E_SAMPLE_TIME);
    // Later than the last accepted time, 800'000, so writing carries on after the two refusals.
    EXPECT_EQ(write_bytes(setup.writer.get(), input, 1'200'000, frame), S_OK);
    EXPECT_EQ(setup.writer->EndWriting(), S_OK);
}

TEST_F(Samples, BeginWritingNeedsAnOpenSinkAndCannotRepeat) {
    VideoSpec spec;
    spec.width = 16;
    spec.height = 16;
    const auto profile = make_profile(manager.get());
    ASSERT_EQ(profile->AddStream(video_config(catalogue.get(), spec).get()), S_OK);
    CountedRef<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
    ASSERT_EQ(writer->SetProfile(profile.get()), S_OK);
    // The preconditions are met one at a time on the same writer: a sink added, then the sink
    // opened. Each failed BeginWriting must leave the writer able to try again.
    EXPECT_EQ(writer->BeginWriting(), RT_E_NO_SINK);

    CountedRef<IWMWriterFileSink> sink;
    ASSERT_EQ(WMCreateWriterFileSink(sink.put()), S_OK);
    const auto advanced = query<IWMWriterAdvanced2>(writer.get(), IID_IWMWriterAdvanced2);
    ASSERT_EQ(advanced->AddSink(sink.get()), S_OK);
    EXPECT_EQ(writer->BeginWriting(), RT_E_SINK_NOT_OPEN);

    ASSERT_EQ(sink->Open(utf16(folder.path("twice.wmv")).c_str()), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    EXPECT_EQ(writer->BeginWriting(), RT_E_ALREADY_WRITING);
    EXPECT_EQ(writer->SetProfile(profile.get()), RT_E_ALREADY_WRITING);
    // While writing, the profile and the sink's file are both fixed; a different path is refused
    // too, and EndWriting still succeeds afterwards.
    EXPECT_EQ(sink->Open(utf16(folder.path("other.wmv")).c_str()), RT_E_SINK_BUSY);
    EXPECT_EQ(writer->EndWriting(), S_OK);
}

}  // namespace
}  // namespace rt::test
