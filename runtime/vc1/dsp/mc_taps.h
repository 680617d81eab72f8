// The luma interpolation filters of P pictures, by quarter-sample fraction, for the C form
// and the SIMD variants alike.
#pragma once

namespace vc1::mc_taps {

inline constexpr int taps[4][4] = {{0, 0, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
// log2 of the tap sum, and the bicubic intermediate shift's share.
inline constexpr int tap_shift[4] = {0, 6, 4, 6};
inline constexpr int pass_share[4] = {0, 5, 1, 5};

// Rounding of a vertical-only pass, of a horizontal-only one, and the shift and rounding of
// the first (vertical) pass of a two-dimensional one; the second adds 64 - rnd and shifts by 7.
constexpr int vertical_rounding(int fy, int rnd) { return (1 << (tap_shift[fy] - 1)) - 1 + rnd; }
constexpr int horizontal_rounding(int fx, int rnd) { return (1 << (tap_shift[fx] - 1)) - rnd; }
constexpr int first_pass_shift(int fx, int fy) { return (pass_share[fx] + pass_share[fy]) >> 1; }
constexpr int first_pass_rounding(int fx, int fy, int rnd) { return (1 << (first_pass_shift(fx, fy) - 1)) - 1 + rnd; }

}  // namespace vc1::mc_taps
