#include "skipped_macroblocks.h"

#include <cstring>

namespace vc1 {
namespace {

std::uint64_t word(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

int quantizer_key(const PictureQuantizer& q) { return 2 * q.pquant + (q.half_qp ? 1 : 0); }

// Calls `f(offset, samples, length)` for the macroblock's 16 luma and twice 8 chroma rows of
// `source`, `offset` where the row stands in an entry's 384 bytes.
template <typename F>
bool each_row(const AlignedPicture& source, int mbx, int mby, F&& f) {
    const AlignedPlane& luma = source.planes[0];
    const std::uint8_t* y = luma.samples.data() + static_cast<std::ptrdiff_t>(16 * mby) * luma.width + 16 * mbx;
    for (int r = 0; r < 16; ++r) {
        if (!f(16 * r, y + static_cast<std::ptrdiff_t>(r) * luma.width, std::size_t{16})) {
            return false;
        }
    }
    for (int p = 1; p <= 2; ++p) {
        const AlignedPlane& chroma = source.planes[p];
        const std::uint8_t* c = chroma.samples.data() + static_cast<std::ptrdiff_t>(8 * mby) * chroma.width + 8 * mbx;
        for (int r = 0; r < 8; ++r) {
            if (!f(256 + 64 * (p - 1) + 8 * r, c + static_cast<std::ptrdiff_t>(r) * chroma.width, std::size_t{8})) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

void SkippedMacroblocks::resize(std::size_t count) {
    if (entries_.size() != count) {
        entries_.assign(count, Entry{});
    }
}

bool SkippedMacroblocks::unchanged(const AlignedPicture& source, int mbx, int mby, int mb_width,
                                   const std::uint8_t prediction[6][64], const PictureQuantizer& q) const {
    const Entry& e = entries_[static_cast<std::size_t>(mby * mb_width + mbx)];
    if (e.quantizer != quantizer_key(q)) {
        return false;
    }
    // Words xor-ed and or-ed, a branch for each part: a library call per row of 8 or 16
    // bytes was a visible share of still content's time.
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < sizeof e.prediction; i += 8) {
        differ |= word(&e.prediction[0][0] + i) ^ word(&prediction[0][0] + i);
    }
    if (differ != 0) {
        return false;
    }
    each_row(source, mbx, mby, [&](int offset, const std::uint8_t* samples, std::size_t length) {
        for (std::size_t i = 0; i < length; i += 8) {
            differ |= word(e.source + offset + i) ^ word(samples + i);
        }
        return true;
    });
    return differ == 0;
}

void SkippedMacroblocks::prefetch(int mbx, int mby, int mb_width) const {
    const auto* entry = reinterpret_cast<const char*>(&entries_[static_cast<std::size_t>(mby * mb_width + mbx)]);
    for (std::size_t offset = 0; offset < sizeof(Entry); offset += 64) {
        __builtin_prefetch(entry + offset);
    }
}

void SkippedMacroblocks::forget(int mbx, int mby, int mb_width) {
    entries_[static_cast<std::size_t>(mby * mb_width + mbx)].quantizer = none;
}

void SkippedMacroblocks::remember(const AlignedPicture& source, int mbx, int mby, int mb_width,
                                  const std::uint8_t prediction[6][64], const PictureQuantizer& q) {
    Entry& e = entries_[static_cast<std::size_t>(mby * mb_width + mbx)];
    e.quantizer = quantizer_key(q);
    std::memcpy(e.prediction, prediction, sizeof e.prediction);
    each_row(source, mbx, mby, [&e](int offset, const std::uint8_t* samples, std::size_t length) {
        std::memcpy(e.source + offset, samples, length);
        return true;
    });
}

}  // namespace vc1
