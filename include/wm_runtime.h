// The contract between libasfwriter and a media runtime: counted interfaces,
// media types, identifiers and the three factories. The library reaches the
// runtime through nothing else.
//
// On Windows the runtime is the system's own, so the contract is the platform
// SDK's declarations as mingw-w64 ships them, completed by the few it lacks,
// each in the platform's published method order.
//
// Elsewhere a runtime built against this header (ours, or the scripted one of
// the tests) stands behind it. Declared there are the operations the library
// calls, and the few a runtime needs on what the library hands back to it (a
// sample's length and capacity); a runtime reaches the rest of its own objects
// through identifiers of its own.
#pragma once

#if defined(_WIN32)
#include "wm_runtime_windows.h"
#else

#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#define WM_RUNTIME_EXPORT __attribute__((visibility("default")))
#else
#define WM_RUNTIME_EXPORT
#endif

// ---- Scalar types -----------------------------------------------------------

using HRESULT = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using QWORD = std::uint64_t;
using LONGLONG = std::int64_t;
using REFERENCE_TIME = std::int64_t;  // 100-ns units
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// ---- Identifiers --------------------------------------------------------------

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// {xxxxxxxx-0000-0010-8000-00AA00389B71}: the media-type family keyed by a FOURCC
// or a wave format tag in its first 32 bits.
constexpr GUID media_guid_from_tag(std::uint32_t tag) {
    return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr std::uint32_t make_fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

inline constexpr GUID WMMEDIATYPE_Video = media_guid_from_tag(make_fourcc('v', 'i', 'd', 's'));
inline constexpr GUID WMMEDIATYPE_Audio = media_guid_from_tag(make_fourcc('a', 'u', 'd', 's'));
inline constexpr GUID WMMEDIASUBTYPE_I420 = media_guid_from_tag(make_fourcc('I', '4', '2', '0'));
inline constexpr GUID WMMEDIASUBTYPE_YV12 = media_guid_from_tag(make_fourcc('Y', 'V', '1', '2'));
inline constexpr GUID WMMEDIASUBTYPE_WMV3 = media_guid_from_tag(make_fourcc('W', 'M', 'V', '3'));
inline constexpr GUID WMMEDIASUBTYPE_PCM = media_guid_from_tag(0x0001);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = media_guid_from_tag(0x0161);

// Format block kinds of a WM_MEDIA_TYPE.
inline constexpr GUID WMFORMAT_VideoInfo = {
    0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr GUID WMFORMAT_WaveFormatEx = {
    0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// Interface identifiers of this contract.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IWMProfileManager = {
    0x831e5773, 0xc316, 0x4f0d, {0xaf, 0x12, 0x15, 0x7c, 0xa6, 0x8a, 0x8e, 0x79}};
inline constexpr IID IID_IWMCodecInfo3 = {0x68eaab1a, 0x1766, 0x459c, {0xae, 0xa0, 0x59, 0xc2, 0x0b, 0xd7, 0x2c, 0x33}};
inline constexpr IID IID_IWMProfile = {0x62a86f3e, 0xbab4, 0x49fa, {0xa2, 0xab, 0x1a, 0x1b, 0x4d, 0x64, 0x2b, 0x36}};
inline constexpr IID IID_IWMStreamConfig = {
    0xfb28f862, 0xd2c5, 0x401c, {0x82, 0x08, 0x6f, 0xe0, 0xbd, 0x4c, 0x7d, 0x75}};
inline constexpr IID IID_IWMMediaProps = {0x067e0011, 0x3ec4, 0x47fe, {0xb3, 0x47, 0xbe, 0x7f, 0xa5, 0x30, 0xa4, 0x2a}};
inline constexpr IID IID_IWMVideoMediaProps = {
    0x877d3a4f, 0x263d, 0x4a60, {0x9a, 0x45, 0x0f, 0xa3, 0x0e, 0xed, 0xaa, 0x96}};
inline constexpr IID IID_IWMInputMediaProps = {
    0x82b93e07, 0xa0d4, 0x46ff, {0xa9, 0x7d, 0x7c, 0x6a, 0x84, 0xdc, 0x1c, 0x12}};
inline constexpr IID IID_IWMPropertyVault = {
    0x836d9692, 0xc6be, 0x4547, {0x86, 0xb4, 0x7f, 0x2f, 0x8d, 0x28, 0x04, 0x61}};
inline constexpr IID IID_IWMWriter = {0x6fef17da, 0xe422, 0x4b0d, {0xb8, 0x5f, 0xd8, 0x3e, 0xfd, 0x67, 0x32, 0x38}};
inline constexpr IID IID_IWMWriterAdvanced2 = {
    0x7f633e35, 0x79d9, 0x4723, {0x8a, 0xc6, 0x0c, 0xc5, 0x14, 0xc3, 0xb8, 0x0d}};
inline constexpr IID IID_IWMWriterPreprocess = {
    0xc80ce9be, 0x6e6c, 0x401f, {0x91, 0xd5, 0x50, 0x72, 0x8b, 0x92, 0x57, 0x7d}};
inline constexpr IID IID_IWMWriterSink = {0x7f4e356b, 0x3d56, 0x4dbc, {0x88, 0x52, 0x2f, 0xd7, 0x1f, 0x27, 0x13, 0x00}};
inline constexpr IID IID_IWMWriterFileSink = {
    0xa3127676, 0x5b8a, 0x4bd1, {0xae, 0x1f, 0x6b, 0x0e, 0xfe, 0x68, 0x50, 0x99}};
inline constexpr IID IID_IWMWriterFileSink2 = {
    0x872da85e, 0x9fcc, 0x403c, {0xbc, 0xf8, 0xc3, 0x47, 0x77, 0x93, 0x1e, 0xd5}};
inline constexpr IID IID_INSSBuffer = {0x37d8f69a, 0x77d2, 0x4189, {0x94, 0xb1, 0x04, 0x6e, 0x7d, 0xcd, 0xfe, 0x32}};

// ---- Values -----------------------------------------------------------------

enum WMT_ATTR_DATATYPE : std::int32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

enum WMT_VERSION : std::uint32_t {
    WMT_VER_9_0 = 0x00090000,
};

constexpr WORD WAVE_FORMAT_PCM = 1;

// ---- Format blocks (little-endian, laid out as they are stored) ---------------

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

#pragma pack(push, 2)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes of codec data that follow
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct BITMAPINFOHEADER {
    DWORD biSize;  // 40 plus the codec data that follows
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct WMVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(WMVIDEOINFOHEADER) == 88);

struct IUnknown;

// A media type and its format block. A runtime hands it out as one buffer in
// which pbFormat points just past the structure.
struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// ---- Counted interfaces ---------------------------------------------------------
// Objects are destroyed by their last Release, never through these types.

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct INSSBuffer : IUnknown {
    virtual HRESULT GetLength(DWORD* length) = 0;
    virtual HRESULT SetLength(DWORD length) = 0;
    virtual HRESULT GetMaxLength(DWORD* length) = 0;
    virtual HRESULT GetBuffer(BYTE** buffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;

protected:
    ~INSSBuffer() = default;
};

// GetMediaType with a null type answers the size of the whole buffer in bytes.
struct IWMMediaProps : IUnknown {
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) = 0;
    virtual HRESULT SetMediaType(const WM_MEDIA_TYPE* type) = 0;

protected:
    ~IWMMediaProps() = default;
};

struct IWMVideoMediaProps : IWMMediaProps {
    virtual HRESULT SetMaxKeyFrameSpacing(LONGLONG spacing) = 0;

protected:
    ~IWMVideoMediaProps() = default;
};

// capacity is in UTF-16 units, terminator included.
struct IWMInputMediaProps : IWMMediaProps {
    virtual HRESULT GetConnectionName(WCHAR* name, WORD* capacity) = 0;

protected:
    ~IWMInputMediaProps() = default;
};

struct IWMPropertyVault : IUnknown {
    virtual HRESULT SetProperty(LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size) = 0;

protected:
    ~IWMPropertyVault() = default;
};

struct IWMStreamConfig : IUnknown {
    virtual HRESULT SetStreamNumber(WORD number) = 0;
    virtual HRESULT SetStreamName(LPCWSTR name) = 0;
    virtual HRESULT SetConnectionName(LPCWSTR name) = 0;
    virtual HRESULT SetBitrate(DWORD bits_per_second) = 0;
    virtual HRESULT SetBufferWindow(DWORD milliseconds) = 0;

protected:
    ~IWMStreamConfig() = default;
};

struct IWMProfile : IUnknown {
    virtual HRESULT AddStream(IWMStreamConfig* config) = 0;

protected:
    ~IWMProfile() = default;
};

// Codecs of one media type are numbered from 0. Name and description capacities
// are in UTF-16 units, terminator included.
struct IWMCodecInfo3 : IUnknown {
    virtual HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) = 0;
    virtual HRESULT GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* capacity) = 0;
    virtual HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                                               const BYTE* value, DWORD size) = 0;
    virtual HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) = 0;
    virtual HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) = 0;
    virtual HRESULT GetCodecFormatDesc(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config,
                                       WCHAR* description, DWORD* capacity) = 0;
    virtual HRESULT GetCodecProp(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE* data_type, BYTE* value,
                                 DWORD* size) = 0;

protected:
    ~IWMCodecInfo3() = default;
};

struct IWMProfileManager : IUnknown {
    virtual HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) = 0;

protected:
    ~IWMProfileManager() = default;
};

// What a writer delivers its output to.
struct IWMWriterSink : IUnknown {
protected:
    ~IWMWriterSink() = default;
};

struct IWMWriterFileSink : IWMWriterSink {
    virtual HRESULT Open(LPCWSTR path) = 0;

protected:
    ~IWMWriterFileSink() = default;
};

struct IWMWriterFileSink2 : IWMWriterFileSink {
    virtual HRESULT GetFileSize(QWORD* bytes) = 0;

protected:
    ~IWMWriterFileSink2() = default;
};

struct IWMWriter : IUnknown {
    virtual HRESULT SetProfile(IWMProfile* profile) = 0;
    virtual HRESULT GetInputCount(DWORD* count) = 0;
    virtual HRESULT GetInputProps(DWORD input, IWMInputMediaProps** props) = 0;
    virtual HRESULT SetInputProps(DWORD input, IWMInputMediaProps* props) = 0;
    virtual HRESULT GetInputFormatCount(DWORD input, DWORD* count) = 0;
    virtual HRESULT GetInputFormat(DWORD input, DWORD format, IWMInputMediaProps** props) = 0;
    virtual HRESULT BeginWriting() = 0;
    virtual HRESULT EndWriting() = 0;
    virtual HRESULT AllocateSample(DWORD size, INSSBuffer** sample) = 0;
    virtual HRESULT WriteSample(DWORD input, QWORD sample_time, DWORD flags, INSSBuffer* sample) = 0;

protected:
    ~IWMWriter() = default;
};

struct IWMWriterAdvanced2 : IUnknown {
    virtual HRESULT AddSink(IWMWriterSink* sink) = 0;

protected:
    ~IWMWriterAdvanced2() = default;
};

struct IWMWriterPreprocess : IUnknown {
    virtual HRESULT SetNumPreprocessingPasses(DWORD input, DWORD flags, DWORD passes) = 0;
    virtual HRESULT BeginPreprocessingPass(DWORD input, DWORD flags) = 0;
    virtual HRESULT PreprocessSample(DWORD input, QWORD sample_time, DWORD flags, INSSBuffer* sample) = 0;
    virtual HRESULT EndPreprocessingPass(DWORD input, DWORD flags) = 0;

protected:
    ~IWMWriterPreprocess() = default;
};

// ---- Factories ----------------------------------------------------------------------
// Each gives a new reference on success and leaves *out null on failure.

extern "C" {
WM_RUNTIME_EXPORT HRESULT WMCreateProfileManager(IWMProfileManager** out);
WM_RUNTIME_EXPORT HRESULT WMCreateWriter(IUnknown* certificate, IWMWriter** out);
WM_RUNTIME_EXPORT HRESULT WMCreateWriterFileSink(IWMWriterFileSink** out);
}

#endif
