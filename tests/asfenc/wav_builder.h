// Builds WAV files byte by byte for the reader's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace asfenc::testing {

// The defaults describe plain 16-bit stereo at 48 kHz. Tests fill this with designated
// initializers, which C++ wants in declaration order, so moving a field breaks them.
struct WavSpec {
    uint16_t tag = 1;  // 1 integer PCM, 3 float
    uint16_t channels = 2;
    uint32_t rate = 48000;
    uint16_t bits = 16;
    bool extensible = false;
    uint32_t channel_mask = 0;
    std::optional<uint16_t> block_align{};         // the right one unless set
    std::optional<uint32_t> declared_data_size{};  // the real one unless set
    bool list_chunk_first = false;                 // an odd-sized chunk before fmt
    std::vector<uint8_t> data{};
};

// Low byte first, as RIFF requires: 0x1234 is stored as 34 12. The casts drop the bits above 16.
inline void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
inline void put_id(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(id[i]));
}
inline void put_bytes(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes)
        out.push_back(byte);
}

inline std::vector<uint8_t> build_wav(const WavSpec& spec) {
    std::vector<uint8_t> body;
    put_id(body, "WAVE");
    if (spec.list_chunk_first) {
        put_id(body, "LIST");
        // The size says 5 but 6 bytes follow, since RIFF pads chunks to an even length without
        // counting the pad. A reader that forgets it looks for the next chunk one byte early.
        put32(body, 5);
        put_bytes(body, {'I', 'N', 'F', 'O', '!', 0});  // one pad byte
    }
    uint16_t block = spec.block_align.value_or(static_cast<uint16_t>(spec.channels * spec.bits / 8));
    put_id(body, "fmt ");
    // 40 is the 16 basic bytes, the 2-byte extension size and the 22 bytes it announces: 2 for
    // bits, 4 for the mask and 16 for the sub-format, whose first two bytes carry the real tag.
    put32(body, spec.extensible ? 40 : 16);
    put16(body, spec.extensible ? 0xFFFE : spec.tag);
    put16(body, spec.channels);
    put32(body, spec.rate);
    put32(body, spec.rate * block);
    put16(body, block);
    put16(body, spec.bits);
    if (spec.extensible) {
        put16(body, 22);
        put16(body, spec.bits);
        put32(body, spec.channel_mask);
        put16(body, spec.tag);
        put_bytes(body, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    put_id(body, "data");
    put32(body, spec.declared_data_size.value_or(static_cast<uint32_t>(spec.data.size())));
    body.insert(body.end(), spec.data.begin(), spec.data.end());

    std::vector<uint8_t> file;
    put_id(file, "RIFF");
    // The RIFF size leaves out its own 8-byte header but counts the WAVE identifier, which is
    // already in body.
    put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace asfenc::testing
