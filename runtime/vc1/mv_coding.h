// MVDATA: the joint code of a motion-vector differential (or the intra flag) and whether
// coefficients follow, with its class fields and the escape.
#pragma once

#include <cstddef>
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

// mv_differential_bits of one context for every differential between two vectors of its
// range, from a table of each component's class: the motion search asks for millions.
class MvRates {
public:
    void prepare(const MvCodingContext& context);
    const MvCodingContext& context() const { return context_; }

    int bits(MotionVector differential) const {
        const int x = x_classes_[static_cast<std::size_t>((differential.x >> half_) + x_offset_)];
        const int y = y_classes_[static_cast<std::size_t>((differential.y >> half_) + y_offset_)];
        return joint_[7 * y + x];
    }

private:
    MvCodingContext context_;
    int half_ = 0;
    int x_offset_ = 0;
    int y_offset_ = 0;
    std::vector<std::uint8_t> x_classes_;  // 0..5, 6 for the escape
    std::vector<std::uint8_t> y_classes_;
    int joint_[49] = {};  // by 7 * y class + x class
};

}  // namespace vc1
