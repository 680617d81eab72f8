#include "pcm_reframer.h"

#include <algorithm>
#include <cstring>

namespace wma {

PcmReframer::PcmReframer(std::size_t channels) : frame_bytes_(channels * sizeof(std::int16_t)) {
    held_.reserve(frame_bytes_);
}

std::span<const std::int16_t> PcmReframer::take(std::span<const std::uint8_t>& input, std::size_t max_frames) {
    const std::size_t available = held_.size() + input.size();
    const std::size_t bytes = std::min(available / frame_bytes_, max_frames) * frame_bytes_;
    if (bytes == 0) {
        held_.insert(held_.end(), input.begin(), input.end());
        input = {};
        return {};
    }
    // Copied rather than reinterpreted: the host's bytes may start at any
    // address, and the held bytes belong in front of them.
    samples_.resize(bytes / sizeof(std::int16_t));
    const auto destination = std::as_writable_bytes(std::span(samples_));
    const std::size_t from_input = bytes - held_.size();
    if (!held_.empty()) {
        std::memcpy(destination.data(), held_.data(), held_.size());
    }
    std::memcpy(destination.data() + held_.size(), input.data(), from_input);
    held_.clear();
    input = input.subspan(from_input);
    return samples_;
}

}  // namespace wma
