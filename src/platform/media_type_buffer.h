// A media type as the runtime hands it out: one buffer holding a WM_MEDIA_TYPE
// and the format block its pbFormat points to, sized by a first query and
// filled by a second. The buffer belongs to the call that reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "wm_runtime.h"

namespace asfw {

class MediaTypeBuffer {
public:
    // Asks `props` for the size, allocates the buffer (std::bad_alloc reaches the
    // caller when memory runs out) and asks again to fill it. The statuses are
    // not examined: what the runtime left is checked before it is read.
    static MediaTypeBuffer read(IWMMediaProps& props);

    // The media type's header, when the runtime gave a whole one.
    std::optional<WM_MEDIA_TYPE> header() const;

    // A copy of the format block read as `Block`, when pbFormat points past the
    // header into this buffer and the block there holds a whole `Block`.
    template <class Block>
    std::optional<Block> format_block() const {
        std::byte* block = block_of_size(sizeof(Block));
        if (block == nullptr) {
            return std::nullopt;
        }
        Block copy;
        std::memcpy(&copy, block, sizeof(Block));
        return copy;
    }

    // Writes `value` over the start of the format block; false when format_block
    // would give nothing.
    template <class Block>
    bool store_format_block(const Block& value) {
        std::byte* block = block_of_size(sizeof(Block));
        if (block == nullptr) {
            return false;
        }
        std::memcpy(block, &value, sizeof(Block));
        return true;
    }

    // The buffer as the runtime reads it back (the system's SetMediaType takes
    // it through a pointer that is not const).
    WM_MEDIA_TYPE* media_type();

    void free();

private:
    std::byte* block_of_size(std::size_t size) const;

    std::unique_ptr<std::byte[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace asfw
