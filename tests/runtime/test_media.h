// Media and files for tests that need no runtime internals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rt::test {

std::vector<std::uint8_t> gray_i420_frame(int width, int height, std::uint8_t luma = 128);
std::vector<std::uint8_t> stereo_tone(std::uint32_t frames, std::uint32_t sample_rate = 48000);

// A fresh folder for one test's files, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

// UTF-16 of UTF-8 text (any code point, surrogate pairs above U+FFFF).
std::u16string utf16(const std::string& utf8);

}  // namespace rt::test
