// MSB-first bit output.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "code_tables.h"

namespace vc1 {

class BitWriter {
public:
    BitWriter() = default;
    // Writes into `storage` (emptied first), keeping the room it has: a buffer reserved on
    // one thread and filled on another without growing there.
    explicit BitWriter(std::vector<std::uint8_t> storage) : bytes_(std::move(storage)) { bytes_.clear(); }

    // Appends the low `count` bits of `value` (0 <= count <= 32), most significant first.
    // Inline: a macroblock layer puts a few codes per coefficient.
    void put(std::uint32_t value, int count) {
        const std::uint64_t bits = value & ((std::uint64_t{1} << count) - 1);
        if (count < free_) {
            word_ = (word_ << count) | bits;
            free_ -= count;
            return;
        }
        // The word fills up (free_ <= count <= 32): its 64 bits go out, the rest starts the next.
        const int rest = count - free_;
        store_word((word_ << free_) | (bits >> rest));
        word_ = bits & ((std::uint64_t{1} << rest) - 1);
        free_ = 64 - rest;
    }
    void put(const tables::Vlc& code) { put(code.bits, code.length); }

    std::int64_t bit_count() const { return 8 * static_cast<std::int64_t>(bytes_.size()) + (64 - free_); }

    // Appends the first `bits` bits of `bytes` (as finish() hands them over).
    void append(const std::vector<std::uint8_t>& bytes, std::int64_t bits);

    // Pads the last byte with zero bits and hands over the bytes; the writer is then empty.
    std::vector<std::uint8_t> finish();

private:
    void store_word(std::uint64_t word);

    std::vector<std::uint8_t> bytes_;  // whole words stored
    std::uint64_t word_ = 0;           // 64 - free_ bits not yet stored, right-aligned
    int free_ = 64;                    // 1..64
};

}  // namespace vc1
