#include "media_type_buffer.h"

namespace asfw {
namespace {

// Media types are a header and a format block of some hundred bytes; a runtime
// that asks for more than this is not believed.
constexpr DWORD largest_media_type = 1u << 20;

}  // namespace

MediaTypeBuffer MediaTypeBuffer::read(IWMMediaProps& props) {
    MediaTypeBuffer buffer;
    DWORD size = 0;
    props.GetMediaType(nullptr, &size);
    if (size < sizeof(WM_MEDIA_TYPE) || size > largest_media_type) {
        return buffer;
    }
    // Zeroed, so that a second query that fills nothing leaves no format block.
    buffer.bytes_ = std::make_unique<std::byte[]>(size);
    buffer.size_ = size;
    props.GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer.bytes_.get()), &size);
    return buffer;
}

std::optional<WM_MEDIA_TYPE> MediaTypeBuffer::header() const {
    if (!bytes_) {
        return std::nullopt;
    }
    WM_MEDIA_TYPE type;
    std::memcpy(&type, bytes_.get(), sizeof(type));
    return type;
}

WM_MEDIA_TYPE* MediaTypeBuffer::media_type() { return reinterpret_cast<WM_MEDIA_TYPE*>(bytes_.get()); }

std::byte* MediaTypeBuffer::block_of_size(std::size_t size) const {
    const std::optional<WM_MEDIA_TYPE> type = header();
    if (!type || type->pbFormat == nullptr || type->cbFormat < size) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes_.get());
    const auto block = reinterpret_cast<std::uintptr_t>(type->pbFormat);
    const std::uintptr_t first_free = begin + sizeof(WM_MEDIA_TYPE);
    const std::uintptr_t end = begin + size_;
    if (block < first_free || block > end || end - block < type->cbFormat) {
        return nullptr;
    }
    return bytes_.get() + (block - begin);
}

void MediaTypeBuffer::free() {
    bytes_.reset();
    size_ = 0;
}

}  // namespace asfw
