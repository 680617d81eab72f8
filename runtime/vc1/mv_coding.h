// MVDATA: the joint code of a motion-vector differential (or the intra flag) and whether
// coefficients follow, with its class fields and the escape.
#pragma once

#include <cstdint>
#include <vector>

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

// The same bits by table look-ups, for the motion search, which asks for every point it
// weighs: each component's class and field bits by its wrapped value, each pair of classes'
// joint code. Made for one context (a picture's) by reset().
class MvDifferentialBits {
public:
    void reset(const MvCodingContext& context);

    int operator()(MotionVector differential) const {
        const Component& x = x_[static_cast<unsigned>(differential.x >> half_) & x_mask_];
        const Component& y = y_[static_cast<unsigned>(differential.y >> half_) & y_mask_];
        if (x.mv_class == escape_class || y.mv_class == escape_class || (x.mv_class == 5 && y.mv_class == 5)) {
            return escape_bits_;
        }
        return joint_[6 * y.mv_class + x.mv_class] + x.bits + y.bits;
    }

private:
    static constexpr std::uint8_t escape_class = 6;
    struct Component {
        std::uint8_t mv_class = 0;
        std::uint8_t bits = 0;
    };
    std::vector<Component> x_;  // by the differential's low kx bits (in the mode's units)
    std::vector<Component> y_;
    int half_ = 0;
    unsigned x_mask_ = 0;
    unsigned y_mask_ = 0;
    int escape_bits_ = 0;
    int joint_[36] = {};  // by 6 y class + x class
    bool made_ = false;
    MvCodingContext made_for_;
};

}  // namespace vc1
