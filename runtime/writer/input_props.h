// The properties of one writer input, or of one format it lists: its
// connection name and a media type.
#pragma once

#include <string>

#include "core/counted_object.h"
#include "core/media_type.h"

namespace rt {

class InputProps final : public CountedObject<IWMInputMediaProps> {
public:
    static IWMInputMediaProps* create(std::u16string connection_name, MediaType type);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;
    // Keeps any usable type; the writer's SetInputProps decides whether the
    // input takes it.
    HRESULT SetMediaType(const WM_MEDIA_TYPE* type) override;
    HRESULT GetConnectionName(WCHAR* name, WORD* capacity) override;

private:
    InputProps(std::u16string connection_name, MediaType type);
    std::u16string connection_name_;
    MediaType type_;
};

// The media type behind any IWMMediaProps, read through its interface.
HRESULT read_media_type(IWMMediaProps& props, MediaType* type);

}  // namespace rt
