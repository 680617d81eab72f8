/*
 * Writes the sequence header, the picture headers and the macroblock quantiser as bit fields in
 * the order a decoder reads them. Nothing marks a field's start, so a put that is moved, resized
 * or dropped shifts everything behind it. Several fields are present only when an earlier one says
 * so, which means that the arguments for a picture must agree with the sequence header sent before
 * it. write_quantizer is the part shared by all picture types. The P header is split into a start
 * and a tail, and what lies between them is left to the caller. Values are not range-checked here.
 */
#include "headers.h"

#include <algorithm>
#include <cmath>

namespace vc1 {
namespace {

// Written as a negated comparison so that NaN, like zero and negative values, yields the maximum.
// Other values are rounded to the nearest step and capped.
int clamped_hint(double value, int max) {
    if (!(value > 0)) {
        return max;
    }
    return static_cast<int>(std::clamp(std::lround(value), 0L, static_cast<long>(max)));
}

}  // namespace

std::array<std::uint8_t, 4> sequence_header(const SequenceHints& hints, const SequenceTools& tools) {
    // Steps of 4 frames per second from 2, and below of 64 kbit/s from 32: 10 frames per second
    // gives 2, and 500 kbit/s gives 7.
    const int frame_rate_hint = clamped_hint((hints.frames_per_second - 2) / 4, 7);
    const int bit_rate_hint =
        hints.kilobits_per_second > 0 ? clamped_hint((hints.kilobits_per_second - 32) / 64, 31) : 31;
    BitWriter w;
    w.put(1, 2);  // PROFILE: Main
    w.put(0, 1);  // reserved, 0
    w.put(0, 1);  // reserved, 0 (no sprites)
    w.put(static_cast<std::uint32_t>(frame_rate_hint), 3);
    w.put(static_cast<std::uint32_t>(bit_rate_hint), 5);
    w.put(tools.loop_filter ? 1 : 0, 1);                         // LOOPFILTER
    w.put(0, 1);                                                 // reserved, 0
    w.put(0, 1);                                                 // MULTIRES
    w.put(1, 1);                                                 // reserved, 1 (the fast integer transform)
    w.put(1, 1);                                                 // FASTUVMC
    // This flag tells the decoder whether pictures carry MVRANGE, so the writers below must get
    // no_mvrange exactly when it is off.
    w.put(hints.extended_mv ? 1 : 0, 1);                         // EXTENDED_MV
    w.put(tools.macroblock_quantizers ? 1 : 0, 2);               // DQUANT
    w.put(hints.variable_transform ? 1 : 0, 1);                  // VSTRANSFORM
    w.put(0, 1);                                                 // reserved, 0
    w.put(0, 1);                                                 // OVERLAP
    w.put(0, 1);                                                 // SYNCMARKER
    w.put(0, 1);                                                 // RANGERED
    w.put(static_cast<std::uint32_t>(tools.max_b_pictures), 3);  // MAXBFRAMES
    w.put(1, 2);  // QUANTIZER: explicit, a PQUANTIZER bit in every picture
    w.put(0, 1);  // FINTERPFLAG
    w.put(1, 1);  // reserved, 1
    // The widths above add up to 32 bits, so the first four bytes hold the whole header. A change
    // of one width has to be balanced by another.
    const std::vector<std::uint8_t> bytes = w.finish();
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

namespace {

void write_quantizer(BitWriter& out, const PictureQuantizer& q, int mvrange) {
    out.put(static_cast<std::uint32_t>(q.pqindex), 5);
    // The half-step bit exists only up to index 8; a decoder does not expect it above that.
    if (q.pqindex <= 8) {
        out.put(q.half_qp ? 1 : 0, 1);
    }
    out.put(q.non_uniform ? 0 : 1, 1);  // PQUANTIZER: 1 = uniform
    if (mvrange != no_mvrange) {
        out.put(tables::mvrange[mvrange]);
    }
}

}  // namespace

void write_i_picture_header(BitWriter& out, int frame_count, const PictureQuantizer& q,
                            const PictureTables& picture_tables, int mvrange, IntraPictureCode code) {
    out.put(static_cast<std::uint32_t>(frame_count & 3), 2);  // FRMCNT
    switch (code) {
    case IntraPictureCode::i:
        out.put(0, 1);  // PTYPE: I
        break;
    case IntraPictureCode::i_with_b_pictures:
        out.put(1, 2);  // PTYPE: I, where 00 would be B
        break;
    case IntraPictureCode::bi:
        out.put(0, 2);  // PTYPE: B, and the BFRACTION of a BI picture
        out.put(tables::bfraction[tables::bfraction_bi_symbol]);
        break;
    }
    out.put(0, 7);  // BF, unused by decoders
    write_quantizer(out, q, mvrange);
    // Chroma's index comes before luma's.
    out.put(tables::transacfrm[picture_tables.chroma_ac]);
    out.put(tables::transacfrm[picture_tables.luma_ac]);
    out.put(static_cast<std::uint32_t>(picture_tables.dc), 1);
}

void write_p_picture_header_start(BitWriter& out, int frame_count, const PictureQuantizer& q, int mvrange,
                                  tables::MvMode mode) {
    out.put(static_cast<std::uint32_t>(frame_count & 3), 2);  // FRMCNT
    out.put(1, 1);                                            // PTYPE: P
    write_quantizer(out, q, mvrange);
    // The mode has two code tables, split at PQUANT 12. The decoder picks one from the quantiser
    // it has just read, so write_quantizer has to come first.
    out.put(tables::mvmode[q.pquant > 12 ? 1 : 0][static_cast<int>(mode)]);
}

void write_b_picture_header_start(BitWriter& out, int frame_count, int bfraction, const PictureQuantizer& q,
                                  int mvrange, bool quarter_sample) {
    out.put(static_cast<std::uint32_t>(frame_count & 3), 2);  // FRMCNT
    out.put(0, 2);                                            // PTYPE: B
    out.put(tables::bfraction[bfraction]);
    write_quantizer(out, q, mvrange);
    out.put(quarter_sample ? 1 : 0, 1);  // MVMODE
}

void write_p_picture_header_tail(BitWriter& out, const PPictureTables& picture_tables,
                                 TransformSignallingLevel transform_level, MacroblockQuantizers quantizers) {
    out.put(static_cast<std::uint32_t>(picture_tables.mv), 2);
    out.put(static_cast<std::uint32_t>(picture_tables.cbp), 2);
    // Absent writes no bit at all, which is right only when DQUANT is 0 in the sequence header; a
    // picture that merely leaves the tool unused still sends DQUANTFRM as 0.
    if (quantizers != MacroblockQuantizers::absent) {
        const bool per_macroblock = quantizers == MacroblockQuantizers::per_macroblock;
        out.put(per_macroblock ? 1 : 0, 1);  // DQUANTFRM
        if (per_macroblock) {
            out.put(3, 2);  // DQPROFILE: all macroblocks
            out.put(0, 1);  // DQBILEVEL: MQDIFF per macroblock
        }
    }
    // The remaining level writes nothing, as a decoder looks for TTMBF only when VSTRANSFORM is
    // set.
    if (transform_level == TransformSignallingLevel::picture_8x8) {
        out.put(1, 1);  // TTMBF: one type for the picture
        out.put(0, 2);  // TTFRM: 8x8
    } else if (transform_level == TransformSignallingLevel::macroblock) {
        out.put(0, 1);  // TTMBF: types per macroblock
    }
    out.put(tables::transacfrm[picture_tables.ac]);
    out.put(static_cast<std::uint32_t>(picture_tables.dc), 1);
}

// Three bits hold the differences 0 to 6, since 7 is the escape. At PQUANT 6, quantiser 12 is sent
// as 6, while 13 and 5 are both escaped and sent whole, 8 bits in total.
void write_macroblock_quantizer(BitWriter& out, int mquant, int pquant) {
    const int difference = mquant - pquant;
    if (difference >= 0 && difference < 7) {
        out.put(static_cast<std::uint32_t>(difference), 3);  // MQDIFF
        return;
    }
    out.put(7, 3);                                   // MQDIFF: escape
    out.put(static_cast<std::uint32_t>(mquant), 5);  // ABSMQ
}

// Must keep the same condition as write_macroblock_quantizer, or the estimates drift from the bits
// written.
int macroblock_quantizer_bits(int mquant, int pquant) {
    const int difference = mquant - pquant;
    return difference >= 0 && difference < 7 ? 3 : 8;
}

}  // namespace vc1
