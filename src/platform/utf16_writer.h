// Appends code points as UTF-16 into a caller's buffer of fixed capacity,
// counting the units even past the end so that the caller learns the size needed.
#pragma once

#include <cstddef>

namespace asfw {

class Utf16Writer {
public:
    Utf16Writer(char16_t* output, std::size_t capacity) : output_(output), capacity_(capacity) {}

    // False for a value that is no Unicode scalar value (a surrogate, or above U+10FFFF).
    bool put(char32_t value) {
        if ((value >= 0xD800u && value <= 0xDFFFu) || value > 0x10FFFFu) {
            return false;
        }
        if (value < 0x10000u) {
            unit(static_cast<char16_t>(value));
        } else {
            const char32_t offset = value - 0x10000u;
            unit(static_cast<char16_t>(0xD800u + (offset >> 10)));
            unit(static_cast<char16_t>(0xDC00u + (offset & 0x3FFu)));
        }
        return true;
    }

    std::size_t units() const { return units_; }

private:
    void unit(char16_t value) {
        if (units_ < capacity_) {
            output_[units_] = value;
        }
        ++units_;
    }

    char16_t* output_;
    std::size_t capacity_;
    std::size_t units_ = 0;
};

}  // namespace asfw
