// libasfwriter: encodes raw I420 video and 16-bit stereo 48 kHz PCM into an ASF
// file through a media runtime. CAsfWriter is the library's whole interface.
//
// Calling order: construct, Init, AddVideo, optionally AddAudio, OpenFile,
// optionally StartPrePass / video frames / EndPrePass, WriteSample for every
// frame and audio block, CloseFile, Close. After Close the object may be
// destroyed or prepared for a new file with Init. Results: 0 on success and -1
// on failure, except AddAudio (1 on success), EndPrePass (always 0), Close
// (nothing) and GetFileSize (a byte count). The object has no destructor of its
// own: Close is what releases the runtime's objects, so call it before the
// object goes away.
#pragma once

#include <cstdint>

struct IWMProfileManager;
struct IWMProfile;
struct IWMWriter;
struct IWMCodecInfo3;
struct IWMWriterPreprocess;
struct IWMWriterFileSink2;

// On Windows the class is exported by asfwriter.dll (built with
// ASFWRITER_BUILDING) and imported by everything else.
#if defined(_WIN32)
#if defined(ASFWRITER_BUILDING)
#define ASFWRITER_API __declspec(dllexport)
#else
#define ASFWRITER_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ASFWRITER_API __attribute__((visibility("default")))
#else
#define ASFWRITER_API
#endif

class ASFWRITER_API CAsfWriter {
public:
    CAsfWriter();
    // A copy would hold the same runtime references and release them twice.
    CAsfWriter(const CAsfWriter&) = delete;
    CAsfWriter& operator=(const CAsfWriter&) = delete;

    // Creates the runtime's profile manager, an empty profile, the codec
    // catalogue, the writer and the file sink. -1 when one cannot be created, or
    // when the object still holds references (call Close first).
    std::int32_t Init();

    // Adds the video stream: the frame size, `rate` frames every `scale` seconds
    // (both above 0), the average bitrate in kilobits per second, `quality` 0
    // for constant bitrate or the variable-bitrate quality, and the pass count.
    std::int32_t AddVideo(std::int32_t width, std::int32_t height, std::int32_t rate, std::int32_t scale,
                          std::int32_t kbps, std::int32_t quality, std::int32_t passes);

    // Adds the audio stream with the codec format of the highest bitrate that has
    // the given sample rate and channel count and stays within `maxKbps` (a
    // negative limit means none). Returns 1 on success.
    std::int32_t AddAudio(std::int32_t sampleRate, std::int32_t channels, std::int32_t maxKbps);

    // Opens the output (a path in the process locale's multibyte encoding, at
    // most 259 UTF-16 units once converted) and begins writing.
    std::int32_t OpenFile(const char* path);

    // Opens and ends the preprocessing pass of two-pass video encoding. While it
    // is open, video frames go to the preprocessor; afterwards the video time
    // starts again at 0.
    std::int32_t StartPrePass();
    std::int32_t EndPrePass();

    // Hands over one video frame (stream 0) or one block of interleaved audio
    // (stream 1) of `size` bytes, copied before the call returns.
    std::int32_t WriteSample(std::int32_t stream, const std::uint8_t* data, std::int32_t size);

    // Ends writing; -1 when the file could not be completed.
    std::int32_t CloseFile();

    // Releases every runtime reference. Cannot fail.
    void Close();

    // Bytes of the output so far plus one percent; 0 when unknown.
    std::uint64_t GetFileSize();

private:
    // Test hook: the library's own tests read the fields through this type. It is
    // defined only in those tests; the library neither defines nor uses it.
    friend struct AsfWriterTestProbe;

    IWMProfileManager* m_pProfileManager;
    IWMProfile* m_pProfile;
    IWMWriter* m_pWriter;
    IWMCodecInfo3* m_pCodecInfo;
    IWMWriterPreprocess* m_pPreprocess;
    IWMWriterFileSink2* m_pFileSink;
    std::int32_t m_nAudioInput;
    std::int32_t m_nVideoInput;
    std::uint64_t m_qwVideoTime;
    std::uint64_t m_qwAudioTime;
    std::int32_t m_nFrameRate;
    std::int32_t m_nFrameScale;
    std::int32_t m_bPrePass;
};
