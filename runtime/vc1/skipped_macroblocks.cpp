#include "skipped_macroblocks.h"

#include <cstring>

namespace vc1 {
namespace {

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
    if (e.quantizer != quantizer_key(q) || std::memcmp(e.prediction, prediction, sizeof e.prediction) != 0) {
        return false;
    }
    return each_row(source, mbx, mby, [&e](int offset, const std::uint8_t* samples, std::size_t length) {
        return std::memcmp(e.source + offset, samples, length) == 0;
    });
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
