// The runtime contract on Windows: the system runtime's own declarations from
// the SDK headers that mingw-w64 ships, with the system's types (WCHAR is
// wchar_t), HRESULTs and calling convention. Declared here is only what those
// headers lack, from the platform's published interface documentation, every
// method in its published vtable order. Include it through wm_runtime.h.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// After windows.h, whose types they use.
#include <mmreg.h>
#include <wmsdk.h>

// A runtime built against this header (the tests' scripted one) defines the
// factories with it.
#define WM_RUNTIME_EXPORT __declspec(dllexport)

#ifndef REFERENCE_TIME_DEFINED
#define REFERENCE_TIME_DEFINED
typedef LONGLONG REFERENCE_TIME;  // 100-ns units
#endif

// ---- Identifiers the SDK headers lack -------------------------------------------

// {xxxxxxxx-0000-0010-8000-00AA00389B71}: the media-type family keyed by a FOURCC
// or a wave format tag in its first 32 bits.
constexpr GUID media_guid_from_tag(DWORD tag) {
    return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr DWORD make_fourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = {
    0x00000161, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID WMFORMAT_VideoInfo = {
    0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr GUID WMFORMAT_WaveFormatEx = {
    0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

inline constexpr IID IID_IWMVideoMediaProps = {
    0x96406bcf, 0x2b2b, 0x11d3, {0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};
inline constexpr IID IID_IWMWriterFileSink = {
    0x96406be5, 0x2b2b, 0x11d3, {0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};
inline constexpr IID IID_IWMWriterFileSink2 = {
    0x14282ba7, 0x4aef, 0x4205, {0x8c, 0xe5, 0xc2, 0x29, 0x03, 0x5a, 0x05, 0xbc}};

// ---- The video format block ---------------------------------------------------------

struct WMVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(WMVIDEOINFOHEADER) == 88);
static_assert(sizeof(WAVEFORMATEX) == 18);

// ---- Interfaces the SDK headers lack ------------------------------------------------

struct IWMVideoMediaProps : IWMMediaProps {
    virtual HRESULT STDMETHODCALLTYPE GetMaxKeyFrameSpacing(LONGLONG* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaxKeyFrameSpacing(LONGLONG time) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetQuality(DWORD* quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetQuality(DWORD quality) = 0;

protected:
    ~IWMVideoMediaProps() = default;
};

struct IWMWriterFileSink : IWMWriterSink {
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* filename) = 0;

protected:
    ~IWMWriterFileSink() = default;
};

// Times are in 100-ns units.
struct IWMWriterFileSink2 : IWMWriterFileSink {
    virtual HRESULT STDMETHODCALLTYPE Start(QWORD start_time) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop(QWORD stop_time) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsStopped(BOOL* stopped) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileDuration(QWORD* duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileSize(QWORD* bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE IsClosed(BOOL* closed) = 0;

protected:
    ~IWMWriterFileSink2() = default;
};

extern "C" HRESULT WINAPI WMCreateWriterFileSink(IWMWriterFileSink** sink);
