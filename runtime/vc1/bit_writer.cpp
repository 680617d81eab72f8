/*
 * Collects bits in a 64-bit word and stores each full word big-endian, so the byte vector only
 * ever grows by whole words until finish() flushes the remainder and resets the writer.
 */
#include "bit_writer.h"

namespace vc1 {

void BitWriter::store_word(std::uint64_t word) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(word >> (56 - 8 * i));
    }
    bytes_.insert(bytes_.end(), bytes, bytes + 8);
}

void BitWriter::append(const std::vector<std::uint8_t>& bytes, std::int64_t bits) {
    const auto whole = static_cast<std::size_t>(bits / 8);
    std::size_t i = 0;
    // With no bits pending in word_, bytes_ ends exactly where the stream does, so copying past
    // word_ keeps the order.
    if (free_ == 64) {
        // On a word boundary: the whole words go in as they are.
        const std::size_t words = whole / 8 * 8;
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(words));
        i = words;
    }
    for (; i + 4 <= whole; i += 4) {
        put(static_cast<std::uint32_t>(bytes[i]) << 24 | static_cast<std::uint32_t>(bytes[i + 1]) << 16 |
                static_cast<std::uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3],
            32);
    }
    for (; i < whole; ++i) {
        put(bytes[i], 8);
    }
    // Of 13 bits, one byte has gone out and the top 5 of the next remain, shifted down by 3. With
    // no rest, bytes[whole] is not read, as it may lie past the end.
    const int rest = static_cast<int>(bits % 8);
    if (rest > 0) {
        put(static_cast<std::uint32_t>(bytes[whole] >> (8 - rest)), rest);
    }
}

std::vector<std::uint8_t> BitWriter::finish() {
    // The pending bits, left-aligned, as whole bytes: the last padded with zeros.
    const int pending = 64 - free_;
    // Shifting a 64-bit value by 64 is undefined, hence the test for an empty word.
    const std::uint64_t left = pending == 0 ? 0 : word_ << free_;
    for (int i = 0; i < (pending + 7) / 8; ++i) {
        bytes_.push_back(static_cast<std::uint8_t>(left >> (56 - 8 * i)));
    }
    std::vector<std::uint8_t> out;
    out.swap(bytes_);
    word_ = 0;
    free_ = 64;
    return out;
}

}  // namespace vc1
