/*
 * Keeps a media type as a WM_MEDIA_TYPE header plus its format block in a vector, so nothing
 * points into the caller's memory. copy_of() and of() build it, video_info() and wave_format()
 * read the block as a structure once the format type matches, and the codec data getters build on
 * those two to find the bytes behind the structure. copy_out() writes header and block back into a
 * caller's buffer.
 */
#include "core/media_type.h"

#include <cstring>

#include "core/runtime_status.h"

namespace rt {

MediaType::MediaType() = default;

std::optional<MediaType> MediaType::copy_of(const WM_MEDIA_TYPE& type) {
    if (type.cbFormat > max_format_block) return std::nullopt;
    if (type.cbFormat > 0 && type.pbFormat == nullptr) return std::nullopt;
    MediaType copy;
    copy.header_ = type;
    // After the structure copy these are still the caller's pointers; no reference is taken on
    // pUnk, and the block lives in format_ instead.
    copy.header_.pUnk = nullptr;
    copy.header_.pbFormat = nullptr;
    if (type.cbFormat > 0) copy.format_.assign(type.pbFormat, type.pbFormat + type.cbFormat);
    return copy;
}

MediaType MediaType::of(const GUID& major, const GUID& subtype, const GUID& format_type,
                        std::span<const BYTE> format_block) {
    MediaType type;
    type.header_.majortype = major;
    type.header_.subtype = subtype;
    type.header_.formattype = format_type;
    type.format_.assign(format_block.begin(), format_block.end());
    type.header_.cbFormat = static_cast<ULONG>(type.format_.size());
    return type;
}

void MediaType::set_sample_traits(bool fixed_size, bool temporal_compression, ULONG sample_size) {
    // Stored as exactly 1 or 0, because operator== compares the raw values.
    header_.bFixedSizeSamples = fixed_size ? 1 : 0;
    header_.bTemporalCompression = temporal_compression ? 1 : 0;
    header_.lSampleSize = sample_size;
}

namespace {

template <class Structure>
std::optional<Structure> read_structure(const std::vector<BYTE>& block) {
    if (block.size() < sizeof(Structure)) return std::nullopt;
    Structure value;
    // Copied, not cast, because the vector holds plain bytes and no object of that structure type.
    std::memcpy(&value, block.data(), sizeof(Structure));
    return value;
}

}  // namespace

std::optional<WMVIDEOINFOHEADER> MediaType::video_info() const {
    if (!(header_.formattype == WMFORMAT_VideoInfo)) return std::nullopt;
    return read_structure<WMVIDEOINFOHEADER>(format_);
}

std::optional<WAVEFORMATEX> MediaType::wave_format() const {
    if (!(header_.formattype == WMFORMAT_WaveFormatEx)) return std::nullopt;
    return read_structure<WAVEFORMATEX>(format_);
}

std::span<const BYTE> MediaType::video_codec_data() const {
    const auto info = video_info();
    // biSize counts the BITMAPINFOHEADER itself, so 44 means 4 bytes of codec data; a value below
    // the header's size would wrap the subtraction that follows.
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return {};
    const std::size_t start = offsetof(WMVIDEOINFOHEADER, bmiHeader) + sizeof(BITMAPINFOHEADER);
    const std::size_t length = info->bmiHeader.biSize - sizeof(BITMAPINFOHEADER);
    // video_info() succeeded, so the block reaches at least to start and this subtraction cannot
    // wrap.
    if (format_.size() - start < length) return {};
    // The span views format_, so it lasts only as long as this object and its block stay as they
    // are.
    return std::span<const BYTE>(format_).subspan(start, length);
}

std::span<const BYTE> MediaType::wave_codec_data() const {
    const auto wave = wave_format();
    if (!wave) return {};
    const std::size_t start = sizeof(WAVEFORMATEX);
    if (format_.size() - start < wave->cbSize) return {};
    return std::span<const BYTE>(format_).subspan(start, wave->cbSize);
}

DWORD MediaType::buffer_size() const { return static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + format_.size()); }

HRESULT MediaType::copy_out(WM_MEDIA_TYPE* type, DWORD* size) const {
    if (size == nullptr) return E_POINTER;
    const DWORD needed = buffer_size();
    if (type == nullptr) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed) {
        *size = needed;
        return RT_E_BUFFER_TOO_SMALL;
    }
    BYTE* const format = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
    *type = header_;
    type->cbFormat = static_cast<ULONG>(format_.size());
    // This points into the caller's buffer, so a bytewise copy of that buffer still points at the
    // first one.
    type->pbFormat = format_.empty() ? nullptr : format;
    if (!format_.empty()) std::memcpy(format, format_.data(), format_.size());
    *size = needed;
    return S_OK;
}

bool MediaType::operator==(const MediaType& other) const {
    // cbFormat is left out because comparing format_ covers the length; pUnk and pbFormat are null
    // in every object.
    return header_.majortype == other.header_.majortype && header_.subtype == other.header_.subtype &&
           header_.formattype == other.header_.formattype &&
           header_.bFixedSizeSamples == other.header_.bFixedSizeSamples &&
           header_.bTemporalCompression == other.header_.bTemporalCompression &&
           header_.lSampleSize == other.header_.lSampleSize && format_ == other.format_;
}

}  // namespace rt
