// MVDATA: the joint code of a motion-vector differential (or the intra flag) and whether
// coefficients follow, with its class fields and the escape.
#pragma once

#include "bit_writer.h"
#include "motion_vector.h"

namespace vc1 {

struct MvCodingContext {
    int table = 0;      // MVTAB
    bool half = false;  // half-sample mode: differentials go out in half samples
    MvRange range;
};

// The differential (in quarter samples, even in half-sample modes) as the decoder must
// receive it, wrapped to the shortest equivalent, and how it is sent.
struct MvData {
    int symbol = 0;  // without the "more" offset
    std::uint32_t x_field = 0;
    std::uint32_t y_field = 0;
    int x_bits = 0;
    int y_bits = 0;
};

// A zero differential has a code only with coefficients (more); the encoder sends it as a
// skipped macroblock otherwise, so zero without more must not be asked for.
MvData mv_data(const MvCodingContext& context, MotionVector differential);
MvData intra_mv_data();

int mv_data_bits(const MvCodingContext& context, const MvData& data, bool more);
void write_mv_data(BitWriter& out, const MvCodingContext& context, const MvData& data, bool more);

// Bits of a differential with coefficients following, for motion-search costs.
int mv_differential_bits(const MvCodingContext& context, MotionVector differential);

}  // namespace vc1
