// Picture quantiser: what PQINDEX, HALFQP and the quantiser mode give, forward quantisation
// of coefficients to levels, and the decoder's inverse quantisation.
#pragma once

#include <cstdint>

#include "transform.h"

namespace vc1 {

struct PictureQuantizer {
    int pqindex = 0;       // 1..31, the header field
    int pquant = 0;        // = pqindex: the sequence header signals explicit quantisers
    bool half_qp = false;  // only when pqindex <= 8
    bool non_uniform = false;
    int dc_step = 0;
    int ac_step = 0;  // 2 * pquant + half_qp
};

// pqindex must be 1..31; half_qp is dropped for pqindex > 8, where it cannot be sent.
PictureQuantizer make_picture_quantizer(int pqindex, bool half_qp, bool non_uniform);

// Largest AC level magnitude the encoder produces: it keeps every level inside what the
// mode-3 escape can carry at this PQUANT and far inside the decoder's 16-bit arithmetic.
int max_ac_level(const PictureQuantizer& q);

// Dead zone of the AC quantiser in twelfths of a step: levels are floor(|X| / step + 1/2 -
// dead zone). Inter residuals gain less from each level than intra blocks: a wider one.
inline constexpr int intra_dead_zone_twelfths = 3;
inline constexpr int inter_dead_zone_twelfths = 4;

// The DC level: no dead zone, for it carries the brightness and predicts the neighbours
// (intra blocks of P pictures are coded around 128 and have signed DCs).
inline std::int16_t quantize_dc(const PictureQuantizer& q, int dc) {
    const int level = ((dc < 0 ? -dc : dc) + q.dc_step / 2) / q.dc_step;
    return static_cast<std::int16_t>(dc < 0 ? -level : level);
}

// Coefficients to levels: levels[0] is the quantised DC, levels[1..63] the AC levels.
void quantize_block(const PictureQuantizer& q, const Block coefficients, Block levels);

// Levels to the coefficients the decoder reconstructs from them.
void dequantize_block(const PictureQuantizer& q, const Block levels, Block coefficients);

// Inter blocks: every coefficient, the first included, is quantised like an AC coefficient.
// Only the width x height sub-block in the top-left is read; levels outside it are zero.
// Returns the count of non-zero levels.
int quantize_inter_block(const PictureQuantizer& q, const Block coefficients, Block levels, int width = 8,
                         int height = 8);
// Writes the width x height sub-block of coefficients only.
void dequantize_inter_block(const PictureQuantizer& q, const Block levels, Block coefficients, int width = 8,
                            int height = 8);

}  // namespace vc1
