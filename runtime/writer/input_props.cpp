/*
 * Holds a connection name and a media type behind a COM interface, and reads the type back out of
 * any object with such an interface. SetMediaType replaces the stored type only once the new one
 * has been copied, so a refused type leaves the old one in place. read_media_type asks for the
 * size first and then for the data, and checks both answers before it copies anything to the
 * caller.
 */
#include "writer/input_props.h"

#include <cstdint>
#include <vector>

#include "core/call_guard.h"
#include "core/utf16_text.h"

namespace rt {

InputProps::InputProps(std::u16string connection_name, MediaType type)
    : connection_name_(std::move(connection_name)), type_(std::move(type)) {}

IWMInputMediaProps* InputProps::create(std::u16string connection_name, MediaType type) {
    return new InputProps(std::move(connection_name), std::move(type));
}

HRESULT InputProps::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IWMInputMediaProps derives from the other two interfaces, so one pointer answers all three
    // ids.
    if (iid == IID_IUnknown || iid == IID_IWMMediaProps || iid == IID_IWMInputMediaProps)
        return hand_out<IWMInputMediaProps>(this, out);
    return E_NOINTERFACE;
}

HRESULT InputProps::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) { return type_.copy_out(type, size); }

HRESULT InputProps::SetMediaType(const WM_MEDIA_TYPE* type) {
    return guarded([&] {
        if (type == nullptr) return E_POINTER;
        auto copy = MediaType::copy_of(*type);
        if (!copy) return RT_E_BAD_MEDIA_TYPE;
        type_ = std::move(*copy);
        return S_OK;
    });
}

HRESULT InputProps::GetConnectionName(WCHAR* name, WORD* capacity) {
    return copy_text_out<WORD>(connection_name_, name, capacity);
}

HRESULT read_media_type(IWMMediaProps& props, MediaType* type) {
    return guarded([&] {
        DWORD size = 0;
        if (const HRESULT sized = props.GetMediaType(nullptr, &size); FAILED(sized)) return sized;
        // The size is the other object's word, so it is bounded before it decides an allocation:
        // at least the bare structure, at most that plus the largest format block.
        if (size < sizeof(WM_MEDIA_TYPE) || size > sizeof(WM_MEDIA_TYPE) + max_format_block) return RT_E_BAD_MEDIA_TYPE;
        // Words of 8 bytes keep the structure aligned.
        std::vector<std::uint64_t> buffer((size + 7) / 8);
        auto* header = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
        // Offers the whole rounded-up buffer: a size of 90 takes 12 words, so 96 bytes.
        DWORD filled = static_cast<DWORD>(buffer.size() * 8);
        if (const HRESULT read = props.GetMediaType(header, &filled); FAILED(read)) return read;
        // A foreign object's format pointer must lie inside the buffer it filled.
        const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
        const auto end = start + buffer.size() * 8;
        const auto format = reinterpret_cast<std::uintptr_t>(header->pbFormat);
        // The length is compared with the room left, because format + cbFormat could wrap around.
        // The test for format > end has to come first, or end - format would wrap instead.
        if (header->cbFormat > 0 && (format < start || format > end || header->cbFormat > end - format))
            return RT_E_BAD_MEDIA_TYPE;
        // Must happen while buffer is alive, since pbFormat may point into it.
        auto copy = MediaType::copy_of(*header);
        if (!copy) return RT_E_BAD_MEDIA_TYPE;
        *type = std::move(*copy);
        return S_OK;
    });
}

}  // namespace rt
