/*
 * Makes simple pictures, sound, temporary folders and UTF-16 paths for tests, using the standard
 * library alone.
 */
#include "test_media.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace rt::test {

std::vector<std::uint8_t> gray_i420_frame(int width, int height, std::uint8_t luma) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Chroma sizes round up for odd dimensions: 17 x 33 takes 561 luma bytes and two planes of 9 x
    // 17, 867 in all. The value 128 is neutral chroma, hence gray.
    std::vector<std::uint8_t> frame(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2), 128);
    std::fill_n(frame.begin(), w * h, luma);
    return frame;
}

std::vector<std::uint8_t> stereo_tone(std::uint32_t frames, std::uint32_t sample_rate) {
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(frames) * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // A 440 Hz sine, written alike to both 16-bit channels, so each frame takes 4 bytes.
        const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / sample_rate));
        for (int channel = 0; channel < 2; ++channel)
            std::memcpy(&pcm[i * 4 + static_cast<std::uint32_t>(channel) * 2], &value, 2);
    }
    return pcm;
}

TempFolder::TempFolder() {
    std::random_device entropy;
    folder_ = std::filesystem::temp_directory_path() / ("asfruntime-test-" + std::to_string(entropy()));
    std::filesystem::create_directories(folder_);
}

TempFolder::~TempFolder() {
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        std::uint32_t code = extra == 3 ? lead & 0x07u : extra == 2 ? lead & 0x0Fu : extra == 1 ? lead & 0x1Fu : lead;
        // Stops at the end of the text, even inside a sequence.
        for (++i; extra > 0 && i < utf8.size(); --extra, ++i)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
        // U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

}  // namespace rt::test
