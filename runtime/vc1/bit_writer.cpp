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
