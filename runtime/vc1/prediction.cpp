/*
 * Derives what a block's DC level, AC levels and coded flag are predicted to be from the blocks to
 * its left, above and above-left. Every lookup goes through BlockGrid::neighbour, whose -1 for a
 * position outside the picture each predictor handles in its own way. The DC predictor also yields
 * a direction, which the caller passes on to the AC predictor so that both use the same neighbour.
 * The P picture forms add a test for intra neighbours and, given per-macroblock quantisers,
 * rescale levels to the current block's. Neighbours' levels and flags must be final before a block
 * is predicted.
 */
#include "prediction.h"

#include <cstdint>
#include <cstdlib>

#include "code_tables.h"

namespace vc1 {

int BlockGrid::neighbour(int mbx, int mby, int block, int dx, int dy) const {
    if (block >= 4) {
        const int x = mbx + dx;
        const int y = mby + dy;
        return x < 0 || y < 0 ? -1 : index(x, y, block);
    }
    // Luma blocks are located on a grid of 8x8 blocks, two per macroblock each way, then mapped
    // back. For mbx 1, mby 0, block 0 and dx -1, bx is 1 and by 0, which is block 1 of macroblock
    // 0. Only the left and top edges are tested, since dx and dy are never positive.
    const int bx = 2 * mbx + (block & 1) + dx;
    const int by = 2 * mby + (block >> 1) + dy;
    if (bx < 0 || by < 0) {
        return -1;
    }
    return index(bx >> 1, by >> 1, (bx & 1) + 2 * (by & 1));
}

DcPrediction predict_dc(const BlockGrid& grid, const std::int16_t* levels, int mbx, int mby, int block,
                        int edge_value) {
    const auto level_at = [&](int dx, int dy) {
        const int i = grid.neighbour(mbx, mby, block, dx, dy);
        return i < 0 ? edge_value : int{levels[64 * i]};
    };
    const int top = level_at(0, -1);
    const int top_left = level_at(-1, -1);
    const int left = level_at(-1, 0);
    // Ties go left.
    if (std::abs(top - top_left) <= std::abs(top_left - left)) {
        return {left, Direction::left};
    }
    return {top, Direction::top};
}

const std::uint8_t* ac_prediction_positions(Direction direction) {
    static constexpr std::uint8_t first_column[7] = {8, 16, 24, 32, 40, 48, 56};
    static constexpr std::uint8_t first_row[7] = {1, 2, 3, 4, 5, 6, 7};
    return direction == Direction::left ? first_column : first_row;
}

void predict_ac(const BlockGrid& grid, const std::int16_t* levels, int mbx, int mby, int block, Direction direction,
                int predicted[7]) {
    const int i =
        direction == Direction::left ? grid.neighbour(mbx, mby, block, -1, 0) : grid.neighbour(mbx, mby, block, 0, -1);
    const std::uint8_t* positions = ac_prediction_positions(direction);
    for (int k = 0; k < 7; ++k) {
        predicted[k] = i < 0 ? 0 : levels[64 * i + positions[k]];
    }
}

bool predict_coded_flag(const BlockGrid& grid, const std::uint8_t* coded_flags, int mbx, int mby, int block) {
    const auto flag_at = [&](int dx, int dy) {
        const int i = grid.neighbour(mbx, mby, block, dx, dy);
        return i >= 0 && coded_flags[i] != 0;
    };
    const bool left = flag_at(-1, 0);
    const bool top_left = flag_at(-1, -1);
    const bool top = flag_at(0, -1);
    // When top-left and top agree, the row above shows no change across, so the left flag is
    // taken; otherwise top is. Flags top-left 0, top 1, left 0 predict 1.
    return top_left == top ? left : top;
}

}  // namespace vc1

namespace vc1 {

namespace {

// The decoder's reciprocal table: 2^18 / (k + 1), rounded.
constexpr std::int64_t reciprocal(int k) { return ((std::int64_t{1} << 18) + (k + 1) / 2) / (k + 1); }

// Computes level * from_step / to_step without a division by the step at hand; 0x20000 is half of
// 2^18, so it rounds to nearest. Level 10 from step 4 to 8 gives (40 * 32768 + 0x20000) >> 18 = 5.
int rescale(int level, int from_step, int to_step) {
    return static_cast<int>((level * from_step * reciprocal(to_step - 1) + 0x20000) >> 18);
}

int macroblock_of(int block_index) { return block_index / blocks_per_macroblock; }

}  // namespace

int rescale_dc_predictor(int level, int from, int to) {
    return from == to ? level : rescale(level, tables::dc_step[from], tables::dc_step[to]);
}

int rescale_ac_predictor(int level, int from, int to) {
    // The scale here is 2 * quantiser - 1, not the quantiser's full AC step: level 10 from 4 to 8
    // is 10 * 7 / 15, rounded to 5.
    return from == to ? level : rescale(level, 2 * from - 1, 2 * to - 1);
}

InterPictureDcPrediction predict_dc_in_p(const BlockGrid& grid, const std::uint8_t* intra, const std::int16_t* levels,
                                         int mbx, int mby, int block, const std::uint8_t* mquant) {
    // Here a is the block above, c the one to the left and, further down, b the one above-left.
    const int a = grid.neighbour(mbx, mby, block, 0, -1);
    const int c = grid.neighbour(mbx, mby, block, -1, 0);
    const bool a_available = a >= 0 && intra[a] != 0;
    const bool c_available = c >= 0 && intra[c] != 0;
    const int own = mquant == nullptr ? 0 : mquant[mby * grid.mb_width + mbx];
    const auto dc_at = [&](int i) {
        const int level = levels[64 * i];
        return mquant == nullptr ? level : rescale_dc_predictor(level, mquant[macroblock_of(i)], own);
    };
    InterPictureDcPrediction p;
    p.ac_available = a_available || c_available;
    const int a_dc = a_available ? dc_at(a) : 0;
    const int c_dc = c_available ? dc_at(c) : 0;
    bool left = c_available;
    // Both a and c being inside the picture means b is too, so its index can be used unchecked.
    if (a_available && c_available) {
        // Inter blocks keep a DC of 0, so the above-left value needs no test.
        const int b_dc = dc_at(grid.neighbour(mbx, mby, block, -1, -1));
        left = std::abs(a_dc - b_dc) <= std::abs(b_dc - c_dc);
    }
    if (left) {
        p.predictor = c_dc;
    } else if (a_available) {
        p.predictor = a_dc;
    }
    // With a single intra neighbour the direction points at it; with none it is left, the
    // predictor stays 0 and ac_available is false.
    p.direction = !a_available   ? Direction::left
                  : !c_available ? Direction::top
                  : left         ? Direction::left
                                 : Direction::top;
    return p;
}

void predict_ac_in_p(const BlockGrid& grid, const std::int16_t* levels, int mbx, int mby, int block,
                     Direction direction, const std::uint8_t* mquant, int predicted[7]) {
    // Intra flags are not consulted here: an inter neighbour contributes zeros because its stored
    // levels are zero.
    predict_ac(grid, levels, mbx, mby, block, direction, predicted);
    if (mquant == nullptr) {
        return;
    }
    const int i =
        direction == Direction::left ? grid.neighbour(mbx, mby, block, -1, 0) : grid.neighbour(mbx, mby, block, 0, -1);
    // Outside the picture predict_ac has already written zeros, and there is no macroblock whose
    // quantiser could be looked up.
    if (i < 0) {
        return;
    }
    const int from = mquant[macroblock_of(i)];
    const int to = mquant[mby * grid.mb_width + mbx];
    for (int k = 0; k < 7; ++k) {
        predicted[k] = rescale_ac_predictor(predicted[k], from, to);
    }
}

}  // namespace vc1
