// One compressed sample on its way to the multiplexer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace rt {

struct MediaObject {
    std::uint16_t stream_number = 0;
    std::int64_t presentation_time = 0;  // 100-ns units on the file's time line
    // When it is decoded, where that is earlier (a reference with B pictures before it); the
    // stream's objects come in decode order.
    std::optional<std::int64_t> decode_time;
    bool key_frame = false;
    std::vector<std::uint8_t> bytes;
};

}  // namespace rt
