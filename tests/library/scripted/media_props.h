// GetMediaType and SetMediaType over one media type, shared by every object
// that offers IWMMediaProps.
#pragma once

#include "script.h"

namespace scripted {

// Answers GetMediaType: the size for a null type, else the laid-out buffer.
HRESULT give_media_type(const MediaTypeScript& media, WM_MEDIA_TYPE* type, DWORD* size);

// Takes a copy of the header and of the format block pbFormat points to.
MediaTypeScript copy_media_type(const WM_MEDIA_TYPE& type);

}  // namespace scripted
