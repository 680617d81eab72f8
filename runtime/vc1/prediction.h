// Intra prediction between blocks of one I picture: the DC predictor and direction, the AC
// row/column predictor, and the prediction of the luma coded-block bits.
#pragma once

#include <cstdint>
#include <vector>

namespace vc1 {

inline constexpr int blocks_per_macroblock = 6;  // Y0 Y1 Y2 Y3 Cb Cr

// Positions of blocks on the macroblock grid. Block index = 6 * (mby * mb_width + mbx) + b.
struct BlockGrid {
    int mb_width = 0;
    int mb_height = 0;

    int index(int mbx, int mby, int block) const { return blocks_per_macroblock * (mby * mb_width + mbx) + block; }
    // The block dx (-1 or 0) columns and dy (-1 or 0) rows away on the same plane's 8x8
    // grid (luma) or macroblock grid (chroma); -1 when that lies outside the picture.
    int neighbour(int mbx, int mby, int block, int dx, int dy) const;
};

enum class Direction : std::uint8_t { left, top };

struct DcPrediction {
    int predictor = 0;
    Direction direction = Direction::left;
};

// levels holds 64 final levels per block (natural order, DC first, indexed as BlockGrid);
// edge_value stands in for neighbours outside the picture.
DcPrediction predict_dc(const BlockGrid& grid, const std::int16_t* levels, int mbx, int mby, int block, int edge_value);

// The natural positions AC prediction touches: the first column (LEFT) or first row (TOP).
const std::uint8_t* ac_prediction_positions(Direction direction);

// The 7 AC levels predicted for a block, from the final levels of the neighbour in the given
// direction (64 levels per block, natural order); zeros when that neighbour is outside.
void predict_ac(const BlockGrid& grid, const std::int16_t* levels, int mbx, int mby, int block, Direction direction,
                int predicted[7]);

// The prediction of a luma block's coded flag from the flags of its left, top-left and top
// neighbours (absent ones count as not coded).
bool predict_coded_flag(const BlockGrid& grid, const std::uint8_t* coded_flags, int mbx, int mby, int block);

}  // namespace vc1

namespace vc1 {

// Intra blocks of P pictures predict only from intra blocks of the same picture: intra
// flags per block (indexed as BlockGrid), levels as above with zeros for inter blocks.
struct InterPictureDcPrediction {
    int predictor = 0;
    Direction direction = Direction::left;
    bool ac_available = false;  // a neighbour exists to predict AC levels from
};

// mquant, when macroblocks have quantisers of their own, holds one per macroblock (indexed
// mby * mb_width + mbx): a neighbour's DC from another quantiser is rescaled to this one's.
InterPictureDcPrediction predict_dc_in_p(const BlockGrid& grid, const std::uint8_t* intra, const std::int16_t* levels,
                                         int mbx, int mby, int block, const std::uint8_t* mquant = nullptr);

// The AC levels predict_ac gives, rescaled as the decoder does when the neighbour's
// macroblock has another quantiser (mquant as above; nullptr: none do).
void predict_ac_in_p(const BlockGrid& grid, const std::int16_t* levels, int mbx, int mby, int block,
                     Direction direction, const std::uint8_t* mquant, int predicted[7]);

// A DC or AC level of a macroblock at quantiser `from` as a predictor in one at `to`, in the
// decoder's 18-bit fixed point. Pictures with macroblock quantisers have no half step.
int rescale_dc_predictor(int level, int from, int to);
int rescale_ac_predictor(int level, int from, int to);

}  // namespace vc1
