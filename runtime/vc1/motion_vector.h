// Motion vectors in quarter luma samples, the unit of every motion mode (half-sample
// modes keep them even), and the picture's vector range.
#pragma once

namespace vc1 {

struct MotionVector {
    int x = 0;
    int y = 0;
    friend bool operator==(const MotionVector&, const MotionVector&) = default;
};

// MVRANGE: vectors wrap into [-rx, rx) x [-ry, ry); kx, ky are the escape field sizes.
struct MvRange {
    int kx = 9;
    int ky = 8;
    int rx() const { return 1 << (kx - 1); }
    int ry() const { return 1 << (ky - 1); }
};

MvRange mv_range(int mvrange);  // MVRANGE 0..3

// predictor + differential, wrapped into the range as the decoder does.
MotionVector wrapped_sum(MotionVector predictor, MotionVector differential, const MvRange& range);

}  // namespace vc1
