/*
 * Answers the two-step media type query, size first and then data, and takes copies of types
 * handed in.
 */
#include "media_props.h"

#include <cstring>

namespace scripted {

HRESULT give_media_type(const MediaTypeScript& media, WM_MEDIA_TYPE* type, DWORD* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    if (type == nullptr) {
        if (!media.size_unanswered) {
            *size = media.size();
        }
        return S_OK;
    }
    if (*size < media.size()) {
        return E_INVALIDARG;
    }
    // The caller's address is passed in because the layout is made for the place it is copied to.
    const std::vector<BYTE> bytes = media.laid_out_at(reinterpret_cast<const BYTE*>(type));
    std::memcpy(type, bytes.data(), bytes.size());
    return S_OK;
}

MediaTypeScript copy_media_type(const WM_MEDIA_TYPE& type) {
    MediaTypeScript copy;
    copy.header = type;
    // The copy must not keep a pointer into the caller's memory.
    copy.header.pbFormat = nullptr;
    if (type.pbFormat != nullptr) {
        copy.block.assign(type.pbFormat, type.pbFormat + type.cbFormat);
    }
    return copy;
}

}  // namespace scripted
