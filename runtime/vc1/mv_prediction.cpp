/*
 * Works out where the motion vector of a macroblock or 8x8 block is expected to lie. The
 * neighbours' vectors are read from an MvField, reduced to a median and clamped so that the block
 * they point to still touches the picture; for P pictures it is also decided whether the choice
 * between above and left has to be sent. The neighbours lie above or to the left, so the field
 * must hold their final vectors before a block is predicted. The direct mode's vectors need no
 * field: they are scaled from the co-located vector and then clamped.
 */
#include "mv_prediction.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "code_tables.h"

namespace vc1 {
namespace {

int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

struct Offset {
    int dx;
    int dy;
};

// Above-right, or above-left where that would leave the picture (the rules differ per block).
[[gnu::always_inline]] inline Offset b_offset(int block, bool first_column, bool last_column) {
    // Offsets count 8x8 blocks from the block's own place. For blocks 2 and 3 the candidate is
    // block 1 or 0 of the same macroblock, so no picture edge matters, but those vectors must
    // already be set.
    switch (block) {
    case -1:
        return last_column ? Offset{-1, -1} : Offset{2, -1};
    case 0:
        return first_column ? Offset{1, -1} : Offset{-1, -1};
    case 1:
        return last_column ? Offset{-1, -1} : Offset{1, -1};
    case 2:
        return {1, -1};
    default:
        return {-1, -1};
    }
}

}  // namespace

MvRange mv_range(int mvrange) { return {tables::mvrange_kx[mvrange], tables::mvrange_ky[mvrange]}; }

MotionVector wrapped_sum(MotionVector predictor, MotionVector differential, const MvRange& range) {
    const int rx = range.rx();
    const int ry = range.ry();
    // The mask is a modulo because 2 * rx is a power of two, and it wraps negative sums as well.
    // With kx = 9, rx is 256, and 250 + 10 becomes (516 & 511) - 256 = -252.
    return {((predictor.x + differential.x + rx) & (2 * rx - 1)) - rx,
            ((predictor.y + differential.y + ry) & (2 * ry - 1)) - ry};
}

void MvField::reset(int mb_width, int mb_height) {
    block_width_ = 2 * mb_width;
    block_height_ = 2 * mb_height;
    vectors_.assign(static_cast<std::size_t>(block_width_) * static_cast<std::size_t>(block_height_), {});
}

void MvField::set_macroblock(int mbx, int mby, MotionVector v) {
    for (int b = 0; b < 4; ++b) {
        set(2 * mbx + (b & 1), 2 * mby + (b >> 1), v);
    }
}

namespace {

struct Candidates {
    MotionVector median;  // or the one valid candidate, or zero
    MotionVector a;
    MotionVector c;
    bool a_valid = false;
    bool c_valid = false;
};

[[gnu::always_inline]] inline Candidates median_of_candidates(const MvField& field, int mbx, int mby, int block) {
    const int n = block < 0 ? 0 : block;
    const int bx = 2 * mbx + (n & 1);
    const int by = 2 * mby + (n >> 1);
    const int mb_width = field.mb_width();
    Candidates k;
    // Only the outer blocks can lack a neighbour: blocks 2 and 3 have blocks 0 and 1 above them,
    // blocks 1 and 3 have 0 and 2 on their left.
    k.a_valid = !(mby == 0 && n < 2);
    k.c_valid = !(mbx == 0 && (n & 1) == 0);
    // In a picture one macroblock wide, b_offset would send a 1MV macroblock to column -1, so b is
    // dropped there.
    const bool b_valid = k.a_valid && (block >= 0 || mb_width > 1);
    const Offset bo = b_offset(block, mbx == 0, mbx == mb_width - 1);
    k.a = k.a_valid ? field.at(bx, by - 1) : MotionVector{};
    k.c = k.c_valid ? field.at(bx - 1, by) : MotionVector{};
    const MotionVector b = b_valid ? field.at(bx + bo.dx, by + bo.dy) : MotionVector{};
    const int valid = (k.a_valid ? 1 : 0) + (b_valid ? 1 : 0) + (k.c_valid ? 1 : 0);
    // A missing candidate takes part as zero once two others exist: 12 above, 20 for b and no left
    // one give the median of 12, 20 and 0, which is 12.
    if (valid >= 2) {
        k.median = {median3(k.a.x, b.x, k.c.x), median3(k.a.y, b.y, k.c.y)};
    } else if (k.a_valid) {
        k.median = k.a;
    } else if (k.c_valid) {
        k.median = k.c;
    }
    return k;
}

}  // namespace

MotionVector predict_b_mv(const MvField& field, int mbx, int mby) {
    MotionVector v = median_of_candidates(field, mbx, mby, -1).median;
    const int qx = 32 * mbx;
    const int qy = 32 * mby;
    // The clamp works on the position, and subtracting qx turns it back into a vector: at mbx = 1
    // a vector of -70 lands at -38, is held at -28 and comes back as -60.
    v.x = std::clamp(qx + v.x, -28, 32 * field.mb_width() - 4) - qx;
    v.y = std::clamp(qy + v.y, -28, 32 * field.mb_height() - 4) - qy;
    return v;
}

DirectVectors direct_vectors(MotionVector colocated, int bfraction_scale, bool quarter_sample, int mbx, int mby,
                             int mb_width, int mb_height) {
    // Half-sample mode rounds to a whole half sample and doubles it, which keeps the vector even.
    // A co-located 20 at scale 128 gives 10 forward and, with 128 - 256, -10 backward in both
    // modes.
    const auto scale = [quarter_sample](int v, int n) {
        return quarter_sample ? (v * n + 128) >> 8 : 2 * ((v * n + 255) >> 9);
    };
    const auto pull_back = [&](MotionVector v) {
        return MotionVector{std::clamp(v.x, -60 - 64 * mbx, 64 * (mb_width - mbx) - 4),
                            std::clamp(v.y, -60 - 64 * mby, 64 * (mb_height - mby) - 4)};
    };
    const int f = bfraction_scale;
    return {pull_back({scale(colocated.x, f), scale(colocated.y, f)}),
            pull_back({scale(colocated.x, f - 256), scale(colocated.y, f - 256)})};
}

namespace {

// A vector as one 64-bit word, which the compiler stores whole: stored by halves, as it does
// with a vector made of two integers, the caller's load of the vector waited for both
// stores to leave (about a tenth of a still picture's time at effort 0).
MotionVector whole_vector(int x, int y) {
    // The casts to 32 bits keep the sign of a negative x from spreading into y's half.
    const std::uint64_t low = static_cast<std::uint32_t>(x);
    const std::uint64_t high = static_cast<std::uint32_t>(y);
    return std::bit_cast<MotionVector>(std::endian::native == std::endian::little ? low | high << 32
                                                                                  : high | low << 32);
}

[[gnu::always_inline]] inline MvPrediction predict(const MvField& field, int mbx, int mby, int block) {
    const int n = block < 0 ? 0 : block;
    const Candidates k = median_of_candidates(field, mbx, mby, block);
    const int qx = 64 * mbx + 32 * (n & 1);
    const int qy = 64 * mby + 32 * (n >> 1);
    // At least one full sample of the block stays inside: 64 - 4 quarter samples for a macroblock,
    // 32 - 4 for an 8x8 block.
    const int lo = block < 0 ? -60 : -28;
    const int hx = 64 * field.mb_width() - 4;
    const int hy = 64 * field.mb_height() - 4;
    const int x = std::clamp(qx + k.median.x, lo, hx) - qx;
    const int y = std::clamp(qy + k.median.y, lo, hy) - qy;
    MvPrediction p;
    p.predictor = whole_vector(x, y);
    if (k.a_valid && k.c_valid) {
        const auto distance = [x, y](MotionVector w) { return std::abs(x - w.x) + std::abs(y - w.y); };
        // Distances are taken from the clamped predictor, not the raw median, and must exceed 32:
        // (20, 13) from it asks for the hybrid bit, (20, 12) does not.
        p.hybrid = distance(k.a) > 32 || distance(k.c) > 32;
        // Read again from the field, whole, not put together from the halves the median used.
        const int bx = 2 * mbx + (n & 1);
        const int by = 2 * mby + (n >> 1);
        p.above = field.at(bx, by - 1);
        p.left = field.at(bx - 1, by);
    }
    return p;
}

}  // namespace

MvPrediction predict_mv(const MvField& field, int mbx, int mby, int block) {
    // A 1MV macroblock's rules folded: most pictures predict nothing else.
    return block < 0 ? predict(field, mbx, mby, -1) : predict(field, mbx, mby, block);
}

}  // namespace vc1
