// The sequence header carried as codec private data, and the I-picture header.
#pragma once

#include <array>
#include <cstdint>

#include "bit_writer.h"
#include "quantizer.h"

namespace vc1 {

struct SequenceHints {
    double frames_per_second = 0;
    double kilobits_per_second = 0;  // 0: unknown, sent as the largest hint
};

// Coding tools switched on for the whole sequence.
struct SequenceTools {
    bool loop_filter = false;
};

// Main profile; explicit per-picture quantiser; no overlap, range reduction, B pictures or
// resolution changes.
std::array<std::uint8_t, 4> sequence_header(const SequenceHints& hints, const SequenceTools& tools = {});

// TRANSACFRM (chroma), TRANSACFRM2 (luma) and TRANSDCTAB of one picture.
struct PictureTables {
    int chroma_ac = 0;  // 0..2
    int luma_ac = 0;    // 0..2
    int dc = 0;         // 0 low-motion, 1 high-motion
};

void write_i_picture_header(BitWriter& out, int frame_count, const PictureQuantizer& q,
                            const PictureTables& picture_tables);

}  // namespace vc1
