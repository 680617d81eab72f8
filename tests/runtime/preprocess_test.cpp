// The writer's preprocessing view: which inputs take a pass, the order of its
// calls, and what a pass gathers.
#include <gtest/gtest.h>

#include "core/runtime_status.h"
#include "runtime_fixtures.h"
#include "writer/pre_pass.h"

namespace rt::test {
namespace {

// Drives the two-pass preprocessing calls of a writer, first through the IWMWriterPreprocess
// interface and then on the PrePass class directly. The fixture starts a writer with one video and
// one audio stream, and its helpers wrap raw frames in sample buffers for the video input. A pass
// has to be announced with SetNumPreprocessingPasses, begun, fed and ended in that order, and the
// writer stays in its writing state throughout. The last test needs no writer: it feeds pictures
// to PrePass and compares the types and bit counts it keeps for them.
class Preprocess : public ::testing::Test {
protected:
    // Replaces the fixture's writer and view, so it can be called repeatedly in one test. Each run
    // writes to the same path, which is why the loops below call EndWriting before they start
    // again.
    WritingSetup start(bool vbr, DWORD passes) {
        VideoSpec spec;
        spec.width = 32;
        spec.height = 32;
        spec.vbr = vbr;
        spec.passes = passes;
        setup = start_writing({video_config(catalogue.get(), spec), audio_config(catalogue.get(), AudioSpec{})},
                              folder.path("pre.wmv"));
        view = query<IWMWriterPreprocess>(setup.writer.get(), IID_IWMWriterPreprocess);
        return setup;
    }

    // Copies the frame into a buffer allocated by the writer and sets the length to the exact byte
    // count, so a frame of the wrong size reaches PreprocessSample as such. The result is that of
    // PreprocessSample alone.
    HRESULT preprocess(QWORD time, const std::vector<BYTE>& bytes) {
        CountedRef<INSSBuffer> sample;
        EXPECT_EQ(setup.writer->AllocateSample(static_cast<DWORD>(bytes.size()), sample.put()), S_OK);
        BYTE* buffer = nullptr;
        sample->GetBuffer(&buffer);
        std::copy(bytes.begin(), bytes.end(), buffer);
        sample->SetLength(static_cast<DWORD>(bytes.size()));
        return view->PreprocessSample(video(), time, 0, sample.get());
    }

    DWORD video() const { return static_cast<DWORD>(setup.video_input); }
    DWORD audio() const { return static_cast<DWORD>(setup.audio_input); }

    TempFolder folder;
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
    WritingSetup setup;
    CountedRef<IWMWriterPreprocess> view;
};

TEST_F(Preprocess, OnePassOnAVideoInputSetUpForTwoPasses) {
    for (bool vbr : {false, true}) {
        start(vbr, 2);
        EXPECT_EQ(view->SetNumPreprocessingPasses(video(), 0, 1), S_OK) << (vbr ? "VBR" : "CBR");
        // A codec set up for two passes has one preprocessing pass, the other being the real
        // encode, so asking for two is refused.
        EXPECT_EQ(view->SetNumPreprocessingPasses(video(), 0, 2), RT_E_PREPROCESS_REFUSED);
        EXPECT_EQ(view->SetNumPreprocessingPasses(audio(), 0, 1), RT_E_PREPROCESS_REFUSED);
        EXPECT_EQ(view->SetNumPreprocessingPasses(0xFFFFFFFFu, 0, 1), RT_E_NO_SUCH_INPUT);
        EXPECT_EQ(setup.writer->EndWriting(), S_OK);
    }
}

TEST_F(Preprocess, RefusedWhenTheCodecWasSetUpForOnePass) {
    for (bool vbr : {false, true}) {
        start(vbr, 1);
        EXPECT_EQ(view->SetNumPreprocessingPasses(video(), 0, 1), RT_E_PREPROCESS_REFUSED);
        // The refused request above announced no pass, so beginning one is a call out of order and
        // gives the state error, not the refusal.
        EXPECT_EQ(view->BeginPreprocessingPass(video(), 0), RT_E_PREPROCESS_STATE);
        EXPECT_EQ(setup.writer->EndWriting(), S_OK);
    }
}

TEST_F(Preprocess, CallsMustComeInOrder) {
    start(false, 2);
    const std::vector<BYTE> frame = gray_i420_frame(32, 32);
    // Nothing has been announced yet, so begin, sample and end must each fail, and none of them
    // may spoil the valid sequence that follows.
    EXPECT_EQ(view->BeginPreprocessingPass(video(), 0), RT_E_PREPROCESS_STATE);
    EXPECT_EQ(preprocess(0, frame), RT_E_PREPROCESS_STATE);
    EXPECT_EQ(view->EndPreprocessingPass(video(), 0), RT_E_PREPROCESS_STATE);
    ASSERT_EQ(view->SetNumPreprocessingPasses(video(), 0, 1), S_OK);
    ASSERT_EQ(view->BeginPreprocessingPass(video(), 0), S_OK);
    // While a pass is open it can be neither begun again nor announced anew.
    EXPECT_EQ(view->BeginPreprocessingPass(video(), 0), RT_E_PREPROCESS_STATE);
    EXPECT_EQ(view->SetNumPreprocessingPasses(video(), 0, 1), RT_E_PREPROCESS_STATE);
    // A 32x32 I420 frame has 32 * 32 * 3 / 2 = 1536 bytes; this one has 1535. The refusal leaves
    // the pass open, as the full frame right after it shows.
    EXPECT_EQ(preprocess(0, std::vector<BYTE>(frame.begin(), frame.end() - 1)), RT_E_SAMPLE_LENGTH);
    EXPECT_EQ(preprocess(0, frame), S_OK);
    EXPECT_EQ(view->EndPreprocessingPass(video(), 0), S_OK);
    EXPECT_EQ(view->EndPreprocessingPass(video(), 0), RT_E_PREPROCESS_STATE);
    EXPECT_EQ(preprocess(400'000, frame), RT_E_PREPROCESS_STATE);
    EXPECT_EQ(setup.writer->EndWriting(), S_OK);
}

TEST_F(Preprocess, FramesOfThePassNeverReachTheFile) {
    start(false, 2);
    ASSERT_EQ(view->SetNumPreprocessingPasses(video(), 0, 1), S_OK);
    ASSERT_EQ(view->BeginPreprocessingPass(video(), 0), S_OK);
    QWORD before = 0;
    ASSERT_EQ(setup.sink->GetFileSize(&before), S_OK);
    // Fifty frames of changing grey, 40 ms apart, so encoded output leaking into the file would
    // have plenty of chances to change its size.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(preprocess(QWORD(i) * 400'000, gray_i420_frame(32, 32, BYTE(i * 5))), S_OK);
    QWORD after = 0;
    ASSERT_EQ(setup.sink->GetFileSize(&after), S_OK);
    EXPECT_EQ(after, before);
    ASSERT_EQ(view->EndPreprocessingPass(video(), 0), S_OK);
    // The real pass starts again at 0.
    EXPECT_EQ(write_bytes(setup.writer.get(), video(), 0, gray_i420_frame(32, 32)), S_OK);
    // Ending normally shows that a finished pass leaves the writer able to encode and close its
    // file.
    EXPECT_EQ(setup.writer->EndWriting(), S_OK);
}

TEST(PrePassStatistics, FewBytesPerFrameThatFollowTheContentInTheRealPassesPictureTypes) {
    const int side = 64;
    const RawVideoFormat format{side, side, false};
    std::vector<BYTE> flat = gray_i420_frame(side, side, 100);
    // Only the luma plane is striped, two bright pixels to one dark; the chroma stays as in the
    // flat frame. Since 64 is not a multiple of 3, the pattern shifts by one pixel from row to
    // row.
    std::vector<BYTE> stripes = flat;
    for (int i = 0; i < side * side; ++i)
        stripes[static_cast<std::size_t>(i)] = (i % 3) ? 200 : 20;
    using vc1::PictureType;
    struct Case {
        int key_frame_spacing;
        PictureType types[3];
    };
    // With P pictures the repeat is one, and the stripes a scene cut.
    for (const Case& c : {Case{1, {PictureType::i, PictureType::i, PictureType::i}},
                          Case{10, {PictureType::i, PictureType::p, PictureType::i}}}) {
        PrePass pass;
        ASSERT_EQ(pass.set_passes(1), S_OK);
        ASSERT_EQ(pass.begin(), S_OK);
        vc1::EncoderConfig config;
        config.width = side;
        config.height = side;
        config.frame_duration = 400'000;
        config.target_bits_per_picture = 10'000;
        config.key_frame_spacing = c.key_frame_spacing;
        for (const auto* frame : {&flat, &flat, &stripes})
            ASSERT_EQ(pass.add_picture(config, format, frame->data()), S_OK);
        ASSERT_EQ(pass.end(), S_OK);
        const auto& pictures = pass.pictures();
        ASSERT_EQ(pictures.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(pictures[i].type, c.types[i]) << c.key_frame_spacing << ", picture " << i;
        // With a spacing of 1 each picture is coded on its own, so two equal frames must cost
        // equal bits. With a spacing of 10 the repeat is predicted from the first and must cost
        // less.
        if (c.key_frame_spacing == 1) {
            EXPECT_EQ(pictures[0].bits, pictures[1].bits);
        } else {
            EXPECT_LT(pictures[1].bits, pictures[0].bits);
        }
        EXPECT_GT(pictures[2].bits, 8 * pictures[0].bits);
        // The pass keeps one such entry for every picture, so its size decides how much memory a
        // long recording takes.
        EXPECT_LE(sizeof pictures[0], 8u);
    }
}

}  // namespace
}  // namespace rt::test
