// One compressed sample on its way to the multiplexer.
#pragma once

#include <cstdint>
#include <vector>

namespace rt {

struct MediaObject {
    std::uint16_t stream_number = 0;
    std::int64_t presentation_time = 0;  // 100-ns units on the file's time line
    bool key_frame = false;
    std::vector<std::uint8_t> bytes;
};

}  // namespace rt
