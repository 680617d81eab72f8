#include "mv_prediction.h"

#include <algorithm>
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
Offset b_offset(int block, bool first_column, bool last_column) {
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

MvPrediction predict_mv(const MvField& field, int mbx, int mby, int block) {
    const int n = block < 0 ? 0 : block;
    const int bx = 2 * mbx + (n & 1);
    const int by = 2 * mby + (n >> 1);
    const int mb_width = field.mb_width();
    const bool a_valid = !(mby == 0 && n < 2);
    const bool c_valid = !(mbx == 0 && (n & 1) == 0);
    const bool b_valid = a_valid && (block >= 0 || mb_width > 1);
    const Offset bo = b_offset(block, mbx == 0, mbx == mb_width - 1);
    const MotionVector a = a_valid ? field.at(bx, by - 1) : MotionVector{};
    const MotionVector c = c_valid ? field.at(bx - 1, by) : MotionVector{};
    const MotionVector b = b_valid ? field.at(bx + bo.dx, by + bo.dy) : MotionVector{};

    MvPrediction p;
    const int valid = (a_valid ? 1 : 0) + (b_valid ? 1 : 0) + (c_valid ? 1 : 0);
    if (valid >= 2) {
        p.predictor = {median3(a.x, b.x, c.x), median3(a.y, b.y, c.y)};
    } else if (a_valid) {
        p.predictor = a;
    } else if (c_valid) {
        p.predictor = c;
    }

    const int qx = 64 * mbx + 32 * (n & 1);
    const int qy = 64 * mby + 32 * (n >> 1);
    const int lo = block < 0 ? -60 : -28;
    const int hx = 64 * mb_width - 4;
    const int hy = 64 * field.mb_height() - 4;
    MotionVector& v = p.predictor;
    v.x = std::clamp(qx + v.x, lo, hx) - qx;
    v.y = std::clamp(qy + v.y, lo, hy) - qy;

    if (a_valid && c_valid) {
        const auto distance = [](MotionVector u, MotionVector w) { return std::abs(u.x - w.x) + std::abs(u.y - w.y); };
        p.hybrid = distance(v, a) > 32 || distance(v, c) > 32;
        p.above = a;
        p.left = c;
    }
    return p;
}

}  // namespace vc1
