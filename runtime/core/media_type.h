// An owned copy of a WM_MEDIA_TYPE and its format block. Copies go out in the
// one-buffer layout callers expect: the structure, then the format block, with
// pbFormat pointing into the same buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "wm_runtime.h"

namespace rt {

class MediaType {
public:
    MediaType();

    // A copy of the caller's type, or no value when it is unusable (a format
    // block announced without a pointer, or one larger than 1 MiB).
    static std::optional<MediaType> copy_of(const WM_MEDIA_TYPE& type);

    static MediaType of(const GUID& major, const GUID& subtype, const GUID& format_type,
                        std::span<const BYTE> format_block);

    const GUID& major_type() const { return header_.majortype; }
    const GUID& subtype() const { return header_.subtype; }
    const GUID& format_type() const { return header_.formattype; }
    std::span<const BYTE> format_block() const { return format_; }

    void set_sample_traits(bool fixed_size, bool temporal_compression, ULONG sample_size);

    // The format block as a structure, or no value when the format type differs
    // or the block is shorter than the structure.
    std::optional<WMVIDEOINFOHEADER> video_info() const;
    std::optional<WAVEFORMATEX> wave_format() const;
    // Codec data after the structure (BITMAPINFOHEADER's biSize or cbSize bytes),
    // empty when the block does not hold them all.
    std::span<const BYTE> video_codec_data() const;
    std::span<const BYTE> wave_codec_data() const;

    // Bytes of the one-buffer copy.
    DWORD buffer_size() const;
    // GetMediaType's protocol: with a null type, answers the size; with a
    // buffer of at least that size, fills it; else RT_E_BUFFER_TOO_SMALL and
    // the size needed.
    HRESULT copy_out(WM_MEDIA_TYPE* type, DWORD* size) const;

    // Same type and format block, byte for byte.
    bool operator==(const MediaType& other) const;

private:
    WM_MEDIA_TYPE header_{};  // pbFormat and pUnk are unused here
    std::vector<BYTE> format_;
};

// Largest format block accepted from a caller.
inline constexpr std::size_t max_format_block = 1u << 20;

}  // namespace rt
