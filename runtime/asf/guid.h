// A GUID as the file stores it: Data1..Data3 little-endian, Data4 in order.
#pragma once

#include <array>
#include <cstdint>

namespace asf {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;

    // The 16 bytes in file order.
    std::array<std::uint8_t, 16> bytes() const {
        std::array<std::uint8_t, 16> out{};
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(data1 >> (8 * i));
        out[4] = static_cast<std::uint8_t>(data2);
        out[5] = static_cast<std::uint8_t>(data2 >> 8);
        out[6] = static_cast<std::uint8_t>(data3);
        out[7] = static_cast<std::uint8_t>(data3 >> 8);
        for (std::size_t i = 0; i < 8; ++i)
            out[8 + i] = data4[i];
        return out;
    }
};

}  // namespace asf
