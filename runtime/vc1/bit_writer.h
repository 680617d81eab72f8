// MSB-first bit output, and a counter with the same interface for cost passes.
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
    void put(std::uint32_t value, int count);
    void put(const tables::Vlc& code) { put(code.bits, code.length); }

    std::int64_t bit_count() const { return bit_count_; }

    // Appends the first `bits` bits of `bytes` (as finish() hands them over).
    void append(const std::vector<std::uint8_t>& bytes, std::int64_t bits);

    // Pads the last byte with zero bits and hands over the bytes; the writer is then empty.
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t pending_ = 0;  // bits not yet stored, right-aligned
    int pending_count_ = 0;
    std::int64_t bit_count_ = 0;
};

class BitCounter {
public:
    void put(std::uint32_t /*value*/, int count) { bit_count_ += count; }
    void put(const tables::Vlc& code) { bit_count_ += code.length; }
    std::int64_t bit_count() const { return bit_count_; }

    // Appends the first `bits` bits of `bytes` (as finish() hands them over).
    void append(const std::vector<std::uint8_t>& bytes, std::int64_t bits);

private:
    std::int64_t bit_count_ = 0;
};

}  // namespace vc1
