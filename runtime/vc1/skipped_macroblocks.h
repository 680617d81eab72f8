// What the last P picture skipped, per macroblock: its source, its skip prediction and its
// quantiser. Where a later picture finds all three unchanged, the residual is the one that
// did not pay before, and the macroblock is skipped again without a search or a transform:
// still content (a screen, a fixed camera's background) costs little more than a compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_planes.h"
#include "quantizer.h"

namespace vc1 {

class SkippedMacroblocks {
public:
    // Forgets every macroblock when the count changes.
    void resize(std::size_t count);
    // Whether macroblock (mbx, mby), `mb_width` to a row, was skipped with this very source,
    // prediction and quantiser.
    bool unchanged(const AlignedPicture& source, int mbx, int mby, int mb_width, const std::uint8_t prediction[6][64],
                   const PictureQuantizer& q) const;
    // The macroblock was skipped with these samples.
    void remember(const AlignedPicture& source, int mbx, int mby, int mb_width, const std::uint8_t prediction[6][64],
                  const PictureQuantizer& q);
    // It was coded, or skipped before a search.
    void forget(int mbx, int mby, int mb_width);
    // Starts the loads of a macroblock's entry, which unchanged() reads first.
    void prefetch(int mbx, int mby, int mb_width) const;

private:
    static constexpr int none = -1;
    struct Entry {
        int quantizer = none;      // 2 PQUANT + HALFQP, or none
        std::uint8_t source[384];  // 16 luma rows of 16, then 8 rows of 8 of each chroma plane
        std::uint8_t prediction[6][64];
    };
    std::vector<Entry> entries_;
};

}  // namespace vc1
