// The sequence header carried as codec private data, and the picture headers.
#pragma once

#include <array>
#include <cstdint>

#include "bit_writer.h"
#include "quantizer.h"

namespace vc1 {

struct SequenceHints {
    double frames_per_second = 0;
    double kilobits_per_second = 0;   // 0: unknown, sent as the largest hint
    bool variable_transform = false;  // VSTRANSFORM
    bool extended_mv = false;         // EXTENDED_MV: every picture header carries MVRANGE
};

// MVRANGE of a picture header, or no_mvrange when the sequence has no EXTENDED_MV.
inline constexpr int no_mvrange = -1;

// Coding tools switched on for the whole sequence.
struct SequenceTools {
    bool loop_filter = false;
    int max_b_pictures = 0;              // MAXBFRAMES 0..7; above 0 the I pictures' PTYPE takes two bits
    bool macroblock_quantizers = false;  // DQUANT = 1: every P and B picture header carries VOPDQUANT
};

// Main profile; explicit per-picture quantiser (and per macroblock when asked); no overlap,
// range reduction or resolution changes.
std::array<std::uint8_t, 4> sequence_header(const SequenceHints& hints, const SequenceTools& tools = {});

// TRANSACFRM (chroma), TRANSACFRM2 (luma) and TRANSDCTAB of one picture.
struct PictureTables {
    int chroma_ac = 0;  // 0..2
    int luma_ac = 0;    // 0..2
    int dc = 0;         // 0 low-motion, 1 high-motion
};

// How an intra-coded picture's PTYPE goes out: an I picture of a sequence without or with
// B pictures (MAXBFRAMES 0 or more), or a BI picture (intra-coded, no reference).
enum class IntraPictureCode : std::uint8_t { i, i_with_b_pictures, bi };

void write_i_picture_header(BitWriter& out, int frame_count, const PictureQuantizer& q,
                            const PictureTables& picture_tables, int mvrange,
                            IntraPictureCode code = IntraPictureCode::i);

// The P-picture header up to MVMODE; the SKIPMB bitplane follows, then the tail.
void write_p_picture_header_start(BitWriter& out, int frame_count, const PictureQuantizer& q, int mvrange,
                                  tables::MvMode mode);

struct PPictureTables {
    int mv = 0;   // MVTAB
    int cbp = 0;  // CBPTAB
    int ac = 0;   // TRANSACFRM
    int dc = 0;   // TRANSDCTAB
};

// How a picture of a VSTRANSFORM sequence signals its inter transform types.
enum class TransformSignallingLevel : std::uint8_t {
    none,         // no VSTRANSFORM: every inter block is 8x8
    picture_8x8,  // TTMBF = 1, TTFRM = 8x8: every inter block of the picture is 8x8
    macroblock,   // TTMBF = 0: TTMB per macroblock (and TTBLK per block)
};

// VOPDQUANT of a P picture in a sequence with DQUANT = 1.
enum class MacroblockQuantizers : std::uint8_t {
    absent,          // DQUANT = 0: no VOPDQUANT
    picture,         // DQUANTFRM = 0: every macroblock at PQUANT
    per_macroblock,  // DQUANTFRM = 1, all macroblocks, no bilevel: MQDIFF per macroblock, no HALFQP
};

// The B-picture header up to MVMODE (1 bit: quarter-sample bicubic or half-sample bilinear);
// the DIRECTMB and SKIPMB bitplanes follow, then the tail as in P pictures. `bfraction` is
// the BFRACTION symbol 0..20.
void write_b_picture_header_start(BitWriter& out, int frame_count, int bfraction, const PictureQuantizer& q,
                                  int mvrange, bool quarter_sample);

// MVTAB, CBPTAB, the transform signalling, TRANSACFRM and TRANSDCTAB: the end of P and B
// picture headers.
void write_p_picture_header_tail(BitWriter& out, const PPictureTables& picture_tables,
                                 TransformSignallingLevel transform_level,
                                 MacroblockQuantizers quantizers = MacroblockQuantizers::absent);

// MQDIFF, or its escape to ABSMQ, of a macroblock coded at mquant in a picture at pquant.
void write_macroblock_quantizer(BitWriter& out, int mquant, int pquant);
int macroblock_quantizer_bits(int mquant, int pquant);

}  // namespace vc1
