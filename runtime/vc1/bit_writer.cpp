#include "bit_writer.h"

namespace vc1 {

void BitWriter::put(std::uint32_t value, int count) {
    if (count <= 0) {
        return;
    }
    const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
    pending_ = (pending_ << count) | (value & mask);
    pending_count_ += count;
    bit_count_ += count;
    while (pending_count_ >= 8) {
        pending_count_ -= 8;
        bytes_.push_back(static_cast<std::uint8_t>(pending_ >> pending_count_));
    }
    pending_ &= (std::uint64_t{1} << pending_count_) - 1;
}

void BitWriter::append(const std::vector<std::uint8_t>& bytes, std::int64_t bits) {
    const auto whole = static_cast<std::size_t>(bits / 8);
    if (pending_count_ == 0) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
        bit_count_ += 8 * static_cast<std::int64_t>(whole);
    } else {
        for (std::size_t i = 0; i < whole; ++i) {
            put(bytes[i], 8);
        }
    }
    const int rest = static_cast<int>(bits % 8);
    if (rest > 0) {
        put(static_cast<std::uint32_t>(bytes[whole] >> (8 - rest)), rest);
    }
}

std::vector<std::uint8_t> BitWriter::finish() {
    if (pending_count_ > 0) {
        bytes_.push_back(static_cast<std::uint8_t>(pending_ << (8 - pending_count_)));
    }
    std::vector<std::uint8_t> out;
    out.swap(bytes_);
    pending_ = 0;
    pending_count_ = 0;
    bit_count_ = 0;
    return out;
}

}  // namespace vc1
