// Little-endian serialisation into a growing byte vector, with back-patching
// of sizes that are only known once an object's children are written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guid.h"

namespace asf {

// Stores value's low `width` bytes little-endian at out[0..width).
inline void store_le(std::uint8_t* out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    std::size_t position() const { return out_.size(); }

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void zeros(std::size_t count) { out_.insert(out_.end(), count, 0); }
    void guid(const Guid& g) {
        const auto b = g.bytes();
        bytes(b);
    }
    // UTF-16LE code units followed by a terminating 0x0000.
    void utf16z(const std::u16string& s) {
        for (char16_t c : s)
            u16(static_cast<std::uint16_t>(c));
        u16(0);
    }

    void patch_u32(std::size_t at, std::uint32_t v) { store_le(out_.data() + at, v, 4); }
    void patch_u64(std::size_t at, std::uint64_t v) { store_le(out_.data() + at, v, 8); }

    // Starts an object: its GUID and a size placeholder. end_object() fills the size.
    std::size_t begin_object(const Guid& id) {
        const std::size_t start = position();
        guid(id);
        u64(0);
        return start;
    }
    void end_object(std::size_t start) { patch_u64(start + 16, position() - start); }

private:
    void put(std::uint64_t v, int width) {
        const std::size_t at = out_.size();
        out_.resize(at + static_cast<std::size_t>(width));
        store_le(out_.data() + at, v, width);
    }

    std::vector<std::uint8_t>& out_;
};

}  // namespace asf
