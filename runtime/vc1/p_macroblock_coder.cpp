/*
 * Builds and prices the ways to code one macroblock of a P picture: from one vector, from four, or
 * as intra. Inter coding makes a prediction of six 8x8 blocks, then chooses for each block between
 * no residual and the transform sizes by rate-distortion cost; samples, events, bits and
 * distortion gather in a PCandidate. Prediction from neighbours goes through state_, where the
 * four-vector and intra trials write their vectors, levels and intra flags as they go. Those
 * writes stay after the call, so state_ must be brought to the final choice before the next
 * macroblock is predicted from it.
 */
#include "p_macroblock_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "coding_sets.h"
#include "mode_decision.h"
#include "transform.h"
#include "trellis_quantizer.h"

namespace vc1 {
namespace {

std::uint8_t clip255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

QuadrantSads quadrant_sads(const std::int16_t residual[64]) {
    QuadrantSads sads{};
    for (int y = 0; y < 8; ++y) {
        const std::int16_t* row = residual + 8 * y;
        int left = 0;
        int right = 0;
        for (int x = 0; x < 4; ++x) {
            left += std::abs(row[x]);
            right += std::abs(row[x + 4]);
        }
        // Quadrants run top-left, top-right, bottom-left, bottom-right.
        sads[y < 4 ? 0 : 2] += left;
        sads[y < 4 ? 1 : 3] += right;
    }
    return sads;
}

// The largest of rank_sub_transforms' three unevennesses.
int max_unevenness(const QuadrantSads& q) {
    // Compares top with bottom, left with right, and one diagonal with the other. {10, 10, 10, 10}
    // gives 0, while {40, 0, 0, 0} gives 40, its whole SAD.
    return std::max({std::abs(q[0] + q[1] - q[2] - q[3]), std::abs(q[0] + q[2] - q[1] - q[3]),
                     std::abs(q[0] + q[3] - q[1] - q[2])});
}

}  // namespace

// Per component the mean of the middle two, rounded toward zero.
MotionVector four_mv_chroma_source(const MotionVector mv[4]) {
    const auto middle = [](int a, int b, int c, int d) {
        int v[4] = {a, b, c, d};
        // Sorting drops the smallest and largest, so one stray vector does not drag the chroma
        // along: -5, -2, -1 and 6 give -3 / 2 = -1.
        std::sort(v, v + 4);
        return (v[1] + v[2]) / 2;
    };
    return {middle(mv[0].x, mv[1].x, mv[2].x, mv[3].x), middle(mv[0].y, mv[1].y, mv[2].y, mv[3].y)};
}

// Returns a pointer into the source picture, not a copy; `stride` is that plane's width and
// differs between luma and chroma, so it is fetched anew for each block.
const std::uint8_t* PMacroblockCoder::source_block(int mbx, int mby, int block, int& stride) const {
    const BlockPosition at = block_position(mbx, mby, block);
    const AlignedPlane& plane = in_.source->planes[at.plane];
    stride = plane.width;
    return plane.samples.data() + static_cast<std::ptrdiff_t>(at.y) * plane.width + at.x;
}

std::int64_t PMacroblockCoder::prediction_ssd(int mbx, int mby, const std::uint8_t prediction[6][64]) const {
    std::int64_t distortion = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        int stride = 0;
        const std::uint8_t* src = source_block(mbx, mby, b, stride);
        distortion += in_.settings.dsp->pixel.ssd8x8(src, stride, prediction[b], 8);
    }
    return distortion;
}

void PMacroblockCoder::predict_inter(int mbx, int mby, MotionVector mv, std::uint8_t prediction[6][64]) const {
    const PaddedPlane& reference = in_.reference->planes[0];
    // The low two bits are the fraction and the shift by 2 rounds down, so the pair also fits
    // negative vectors: -6 is full sample -2 plus fraction 2.
    if ((mv.x & 3) == 0 && (mv.y & 3) == 0) {
        // Full samples (the skip of still content mostly): straight from the reference, at
        // predict_luma's clipped position.
        const int x = std::clamp(16 * mbx + (mv.x >> 2), -16, reference.width);
        const int y = std::clamp(16 * mby + (mv.y >> 2), -16, reference.height);
        predict_inter(mbx, mby, mv, reference.at(x, y), reference.stride, prediction);
        return;
    }
    // Both components are even here and at least one has a half-sample fraction, since full-sample
    // vectors have already returned. If the plane was not made for this point, made_block gives
    // null and the interpolation below takes over.
    if (in_.search.half_samples != nullptr && ((mv.x | mv.y) & 1) == 0) {
        // A half-sample point whose planes a search made already holds the same samples.
        const int x = std::clamp(16 * mbx + (mv.x >> 2), -16, reference.width);
        const int y = std::clamp(16 * mby + (mv.y >> 2), -16, reference.height);
        const HalfSamplePlanes& half = *in_.search.half_samples;
        if (const std::uint8_t* luma = half.made_block(mv.x & 3, mv.y & 3, x, y, 16); luma != nullptr) {
            predict_inter(mbx, mby, mv, luma, half.stride(), prediction);
            return;
        }
    }
    std::uint8_t luma[256];
    predict_luma(in_.settings.dsp->mc, reference, 16 * mbx, 16 * mby, 16, mv, in_.search.filter, in_.settings.rnd, luma,
                 16);
    predict_inter(mbx, mby, mv, luma, 16, prediction);
}

void PMacroblockCoder::predict_inter(int mbx, int mby, MotionVector mv, const std::uint8_t* luma,
                                     std::ptrdiff_t luma_stride, std::uint8_t prediction[6][64]) const {
    for (int b = 0; b < 4; ++b) {
        // Blocks 0 to 3 are cut out of the 16x16 luma in raster order: block 3 starts 8 rows down
        // and 8 samples in. The copy gives all three luma sources the same packed layout, 8
        // samples apart.
        const std::uint8_t* from = luma + luma_stride * 8 * (b >> 1) + 8 * (b & 1);
        for (int y = 0; y < 8; ++y) {
            std::memcpy(prediction[b] + 8 * y, from + luma_stride * y, 8);
        }
    }
    const MotionVector chroma = chroma_vector(mv);
    for (int p = 1; p <= 2; ++p) {
        // The chroma planes 1 and 2 fill blocks 4 and 5.
        predict_chroma(in_.settings.dsp->mc, in_.reference->planes[p], 8 * mbx, 8 * mby, chroma, in_.settings.rnd,
                       prediction[3 + p], 8);
    }
}

void PMacroblockCoder::predict_four(int mbx, int mby, const MotionVector mv[4], std::uint8_t prediction[6][64]) const {
    for (int b = 0; b < 4; ++b) {
        predict_luma(in_.settings.dsp->mc, in_.reference->planes[0], 16 * mbx + 8 * (b & 1), 16 * mby + 8 * (b >> 1), 8,
                     mv[b], in_.search.filter, in_.settings.rnd, prediction[b], 8);
    }
    // Luma is predicted per block, but the two chroma blocks share one vector, derived from all
    // four, so every vector must be final before this is called.
    const MotionVector chroma = chroma_vector(four_mv_chroma_source(mv));
    for (int p = 1; p <= 2; ++p) {
        predict_chroma(in_.settings.dsp->mc, in_.reference->planes[p], 8 * mbx, 8 * mby, chroma, in_.settings.rnd,
                       prediction[3 + p], 8);
    }
}

// Searches a vector for each 8x8 block from `start`, and codes the residual only if the four
// together cost less than `one_vector_cost`. On false, c holds vectors but no valid bits or
// distortion, and state_.field already contains the trial vectors.
bool PMacroblockCoder::code_four_mv(int mbx, int mby, MotionVector start, int one_vector_cost, PCandidate& c) {
    c.four_mv = true;
    std::int64_t vector_bits = 0;
    // The fixed extra charge for four vectors is scaled by lambda, so it adds up with the
    // 1/16-unit costs that refine_block returns.
    int search_cost = in_.lambda.sad_q4 * four_mv_bias_bits;
    MvPrediction predictions[4];
    for (int b = 0; b < 4; ++b) {
        // Each block predicts from the final vectors of the blocks before it.
        predictions[b] = predict_mv(state_.field, mbx, mby, b);
        int stride = 0;
        const std::uint8_t* src = source_block(mbx, mby, b, stride);
        const BlockPosition at = block_position(mbx, mby, b);
        const MotionSearchResult found =
            refine_block(src, stride, in_.reference->planes[0], at.x, at.y, start, predictions[b], in_.search);
        c.vectors[b] = found.mv;
        BlockVector& v = c.block_vectors[b];
        v.hybrid = predictions[b].hybrid;
        v.use_above = found.use_above;
        // Must happen before the next pass: block 1 reads block 0 as its left neighbour, and
        // blocks 2 and 3 read both.
        state_.field.set(at.x / 8, at.y / 8, found.mv);
        search_cost += found.cost;
    }
    // Four vectors that match no better than one, counting their rates, are not coded.
    if (search_cost >= one_vector_cost) {
        return false;
    }
    std::uint8_t predicted[6][64];
    predict_four(mbx, mby, c.vectors, predicted);
    code_inter(mbx, mby, predicted, c);
    // code_inter leaves the coefficient flags in c.cbpcy. They are kept aside because the luma
    // flags are about to change meaning: a block without coefficients still gets its flag if its
    // vector differs from the prediction.
    const std::uint8_t coded = c.cbpcy;
    c.cbpcy &= 0x3;  // chroma coded flags; the luma bits say which blocks send MVDATA
    for (int b = 0; b < 4; ++b) {
        BlockVector& v = c.block_vectors[b];
        const MotionVector base = predictions[b].chosen(v.use_above);
        const MotionVector differential{c.vectors[b].x - base.x, c.vectors[b].y - base.y};
        v.coded = (coded & cbpcy_bit(b)) != 0;
        // A zero differential gets here as sent only when the block has coefficients, which is the
        // one case where mv_data has a code for it.
        v.sent = v.coded || !(differential == MotionVector{});
        if (v.sent) {
            v.mv = mv_data(in_.search.mv, differential);
            vector_bits += mv_data_bits(in_.search.mv, v.mv, v.coded);
            c.cbpcy |= static_cast<std::uint8_t>(cbpcy_bit(b));
        }
        // The hybrid bit is counted even for a block that sends no MVDATA, since the choice also
        // decides which vector such a block takes.
        vector_bits += v.hybrid ? 1 : 0;
    }
    // Added last because the CBPCY code depends on the luma flags rewritten in the loop; c.bits
    // already holds the coefficients from code_inter.
    c.bits += vector_bits + tables::p_cbpcy[0][c.cbpcy].length;
    return true;
}

// Gathers what the six blocks of a macroblock have in common, so that the tables and lambda are
// looked up once. The trellis costs stay empty when the trellis is off and must not be used then.
PMacroblockCoder::InterBlockCoding PMacroblockCoder::inter_block_coding(int mbx, int mby) const {
    const PictureQuantizer& q = in_.quantizer(mbx, mby);
    const RdLambda& lambda = in_.lambda_at(mbx, mby);
    InterBlockCoding coding{&q,
                            &lambda,
                            &inter_ac_set(0, in_.settings.q.pqindex),
                            largest_mode3_sizes(in_.settings.q.pquant, in_.per_macroblock()),
                            transform_table_index(in_.settings.q.pquant),
                            in_.trellis && trellis_at(q),
                            {}};
    if (coding.trellis) {
        // The macroblock's own lambda: the picture's without macroblock quantisers.
        coding.trellis_costs = {
            &inter_ac_set(in_.settings.trellis_ac_table, in_.settings.q.pqindex), coding.sizes,
            in_.per_macroblock() ? trellis_lambda(lambda, trellis_inter_percent) : in_.trellis_inter_lambda};
    }
    return coding;
}

// Tries transform sizes for one block and keeps the cheapest result in c. It returns false if
// leaving the residual out is best; c then holds the plain prediction, no events, zero bits and
// the prediction's distortion.
bool PMacroblockCoder::code_inter_block(const InterBlockCoding& coding, const std::uint8_t* src, int stride,
                                        const std::uint8_t* pred, PCandidate& c, int block, std::int64_t& best_bits,
                                        std::int64_t& best_distortion) const {
    const Dsp& dsp = *in_.settings.dsp;
    const PictureQuantizer& q = *coding.q;
    const RdLambda& lambda = *coding.lambda;
    const tables::AcCodingSet& set = *coding.set;
    const Mode3Sizes sizes = coding.sizes;
    const int table = coding.transform_table;
    // The uncoded block is stored first as the result to beat, so every early return or break
    // below leaves a complete and valid candidate.
    best_distortion = dsp.pixel.ssd8x8(src, stride, pred, 8);
    best_bits = 0;
    std::memcpy(c.samples[block], pred, 64);
    c.event_count[block] = 0;
    c.transforms[block] = {};
    const EffortPreset& effort = in_.settings.effort;
    if (effort.zero_block_steps > 0 &&
        is_zero_block(dsp.pixel.sad8x8(src, stride, pred, 8), q.pquant, effort.zero_block_steps)) {
        return false;
    }
    std::int16_t residual[64];
    dsp.pixel.subtract8x8(src, stride, pred, residual);
    double best_cost = rd_cost(best_distortion, 0, lambda);
    bool coded = false;

    TransformType sizes_to_try[4] = {TransformType::t8x8, TransformType::t8x4, TransformType::t4x8,
                                     TransformType::t4x4};
    int sizes_tried = 1;
    bool eight_pays = false;
    if (in_.settings.variable_transform) {
        // The preset may ask for at most 3 further sizes, as sizes_to_try has four entries.
        sizes_tried += effort.sub_transforms_tried;
    }
    for (int s = 0; s < sizes_tried; ++s) {
        // Ranked once the 8x8 transform has left room for them: most blocks stop there.
        if (s == 1) {
            const QuadrantSads quadrants = quadrant_sads(residual);
            // Where the 8x8 transform does not pay, an even residual (noise) rarely pays in
            // smaller ones; a residual in part of the block (an edge) may.
            const int sad = quadrants[0] + quadrants[1] + quadrants[2] + quadrants[3];
            // The preset's threshold is in quarters of the SAD. Quadrants {40, 10, 10, 10} have
            // SAD 70 and unevenness 30; with a threshold of 2, 120 < 140 ends the search, with 1
            // it goes on.
            if (!eight_pays && 4 * max_unevenness(quadrants) < effort.uneven_quarters_without_8x8 * sad) {
                break;
            }
            // Ranking matters only when some sizes will be left out; if all three are tried, each
            // gets its turn anyway.
            if (effort.sub_transforms_tried < 3) {
                rank_sub_transforms(quadrants, sizes_to_try + 1);
            }
        }
        const TransformType size = sizes_to_try[s];
        const SubBlockLayout& layout = sub_block_layout(size);
        // Scratch space that every size overwrites; the events reach c.events only when the size
        // wins.
        AcEvent* events = c.trial_events;
        int event_count = 0;
        int pattern = 0;
        std::int64_t bits = 0;
        std::uint8_t samples[64];
        // Starting from the prediction means that sub-blocks left without levels are already
        // reconstructed.
        std::memcpy(samples, pred, 64);
        for (int i = 0; i < layout.count; ++i) {
            const int origin = 8 * layout.y[i] + layout.x[i];
            std::int16_t coefficients[64];
            std::int16_t levels[64];
            // The transforms read their sub-block only, 8 wide: the residual's, in place.
            dsp.forward_transform(layout.width, layout.height, residual + origin, coefficients);
            int nonzero = dsp.quant.quantize_inter(q, coefficients, levels, layout.width, layout.height);
            // Where the dead zone leaves nothing, a level rarely pays for its bits: the trellis
            // only decides sub-blocks that have some.
            if (nonzero > 0 && coding.trellis) {
                // The trellis may drop the last levels, so its count replaces the quantiser's
                // before the test for zero.
                nonzero = trellis_quantize_inter(q, coding.trellis_costs, coefficients, levels, size);
            }
            if (nonzero == 0) {
                continue;
            }
            const int count = dsp.events.collect_inter(levels, layout.scan, layout.inverse_scan, layout.scan_length,
                                                       events + event_count);
            bits += ac_events_bits(set, events + event_count, count, sizes);
            event_count += count;
            // The first sub-block takes the highest bit: of four, coding the first and third gives
            // 8 + 2 = 10.
            pattern |= 1 << (layout.count - 1 - i);
            // Distortion has to be measured on what the decoder will show, hence the round trip
            // through dequantiser and inverse transform. `coefficients` is overwritten here, after
            // its last use as input.
            dsp.quant.dequantize_inter(q, levels, coefficients, layout.width, layout.height);
            std::int16_t reconstructed[64];
            dsp.inverse_transform(layout.width, layout.height, coefficients, reconstructed);
            dsp.pixel.add_residual(pred + origin, reconstructed, samples + origin, layout.width, layout.height);
        }
        if (event_count == 0) {
            // Residuals that vanish in one 8x8 transform rarely survive smaller ones.
            if (size == TransformType::t8x8) {
                break;
            }
            // A size that leaves no levels equals the uncoded block, which has been weighed
            // already.
            continue;
        }
        // A flat residual (the 8x8 DC alone) gains nothing from smaller transforms: measured on
        // the test pattern at pqindex 8, skipping them there keeps bits and PSNR and saves a
        // tenth of the time.
        const bool flat = size == TransformType::t8x8 && event_count == 1 && events[0].run == 0;
        if (flat) {
            // Ends the loop after this pass; the 8x8 result is still weighed below.
            sizes_tried = 1;
        }
        if (in_.settings.variable_transform) {
            // What the block's own type would cost as a TTBLK, and its sub-block pattern.
            bits += tables::ttblk[table][static_cast<int>(transform_code(size, pattern))].length;
            bits += size == TransformType::t4x4 ? tables::subblkpat[table][pattern].length : 0;
        }
        const std::int64_t distortion = in_.settings.dsp->pixel.ssd8x8(src, stride, samples, 8);
        const double cost = rd_cost(distortion, bits, lambda);
        // Set on every pass but read only at the start of the second, when it tells whether the
        // 8x8 transform beat the uncoded block.
        eight_pays = cost < best_cost;
        if (cost < best_cost) {
            best_cost = cost;
            best_bits = bits;
            best_distortion = distortion;
            coded = true;
            std::memcpy(c.samples[block], samples, 64);
            std::copy(events, events + event_count, c.events[block]);
            c.event_count[block] = static_cast<std::uint8_t>(event_count);
            c.transforms[block] = {size, static_cast<std::uint8_t>(pattern)};
        }
    }
    return coded;
}

// Returns a correction, not a total: the real cost of signalling the transforms of the coded
// blocks minus the per-block estimates already in c.bits. If three blocks were estimated at 3 bits
// each and the signalling chosen takes 4, the result is -5. It also records in c whether the type
// is sent at macroblock level.
int PMacroblockCoder::transform_signalling_bits(PCandidate& c, std::uint8_t coded_blocks) const {
    if (!in_.settings.variable_transform) {
        return 0;
    }
    CodedTransform coded[6];
    int count = 0;
    int own = 0;  // the per-block estimates code_inter_block counted
    const int table = transform_table_index(in_.settings.q.pquant);
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        if ((coded_blocks & cbpcy_bit(b)) != 0) {
            const CodedTransform& t = c.transforms[b];
            coded[count++] = t;
            own += tables::ttblk[table][static_cast<int>(transform_code(t.size, t.pattern))].length +
                   (t.size == TransformType::t4x4 ? tables::subblkpat[table][t.pattern].length : 0);
        }
    }
    const TransformSignalling signalling = transform_signalling(table, coded, count);
    c.transform_macroblock_level = signalling.macroblock_level;
    return signalling.bits - own;
}

// Starts c's bits, distortion and flags afresh and counts only the residual, its transform
// signalling and the quantiser. Bits for vectors and CBPCY are the caller's to add, as
// code_four_mv does.
void PMacroblockCoder::code_inter(int mbx, int mby, const std::uint8_t prediction[6][64], PCandidate& c) const {
    const InterBlockCoding coding = inter_block_coding(mbx, mby);
    const PictureQuantizer& q = *coding.q;
    c.cbpcy = 0;
    c.bits = 0;
    c.distortion = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        int stride = 0;
        const std::uint8_t* src = source_block(mbx, mby, b, stride);
        std::int64_t bits = 0;
        std::int64_t distortion = 0;
        if (code_inter_block(coding, src, stride, prediction[b], c, b, bits, distortion)) {
            c.cbpcy |= static_cast<std::uint8_t>(cbpcy_bit(b));
        }
        c.bits += bits;
        c.distortion += distortion;
    }
    c.bits += transform_signalling_bits(c, c.cbpcy);
    // Without coefficients no quantiser is counted, unlike in intra_bits, where the DC needs one
    // in any case.
    if (in_.per_macroblock() && c.cbpcy != 0) {
        c.bits += macroblock_quantizer_bits(q.pquant, in_.settings.q.pquant);
    }
}

// Prices the levels that code_intra has stored, with or without AC prediction. It rebuilds flags,
// bits and events from c.levels each time, so it can be run repeatedly, but state_ must already
// hold the levels and intra flags of all six blocks.
void PMacroblockCoder::intra_bits(int mbx, int mby, bool ac_prediction, PCandidate& c) const {
    const Mode3Sizes sizes = largest_mode3_sizes(in_.settings.q.pquant, in_.per_macroblock());
    const int mquant = in_.quantizer(mbx, mby).pquant;
    c.ac_prediction = ac_prediction;
    c.cbpcy = 0;
    c.bits = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        const InterPictureDcPrediction p =
            predict_dc_in_p(in_.grid, state_.intra.data(), state_.levels.data(), mbx, mby, b, in_.mquant_map());
        const std::int16_t* own = c.levels[b];
        c.dc_differential[b] = static_cast<std::int16_t>(own[0] - p.predictor);
        std::int16_t transmitted[64];
        // Prediction is subtracted from a copy, because c.levels must keep the full levels for
        // another run.
        std::copy(own, own + 64, transmitted);
        if (ac_prediction && p.ac_available) {
            int predicted[7];
            predict_ac_in_p(in_.grid, state_.levels.data(), mbx, mby, b, p.direction, in_.mquant_map(), predicted);
            const std::uint8_t* positions = ac_prediction_positions(p.direction);
            for (int k = 0; k < 7; ++k) {
                // Only the seven positions along the predicted edge change: a level of 5 with a
                // prediction of 4 is sent as 1. Where no neighbour is available, the levels go out
                // as they are.
                transmitted[positions[k]] = static_cast<std::int16_t>(transmitted[positions[k]] - predicted[k]);
            }
        }
        const int count =
            collect_ac_events(in_.settings.dsp->events.collect_inter, transmitted, tables::scan_inter_8x8, c.events[b]);
        c.event_count[b] = static_cast<std::uint8_t>(count);
        c.bits += dc_differential_bits(dc_differential_table(b, 0), c.dc_differential[b], mquant);
        const tables::AcCodingSet& set = intra_ac_set(b, 0, in_.settings.q.pqindex);
        c.bits += ac_events_bits(set, c.events[b], count, sizes);
        c.cbpcy |= static_cast<std::uint8_t>(count > 0 ? cbpcy_bit(b) : 0);
    }
    const bool more = c.cbpcy != 0;
    c.mv = intra_mv_data();
    // CBPCY is paid for only if some block has AC events; otherwise the MVDATA symbol itself says
    // that nothing follows.
    c.bits += mv_data_bits(in_.search.mv, c.mv, more) + 1 + (more ? tables::p_cbpcy[0][c.cbpcy].length : 0);
    if (in_.per_macroblock()) {
        c.bits += macroblock_quantizer_bits(mquant, in_.settings.q.pquant);
    }
}

void PMacroblockCoder::code_intra(int mbx, int mby, PCandidate& c) {
    const PictureQuantizer& q = in_.quantizer(mbx, mby);
    c.distortion = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        int stride = 0;
        const std::uint8_t* src = source_block(mbx, mby, b, stride);
        std::int16_t samples[64];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Shifts 0..255 to -128..127 for the transform; 128 is added back, and the result
                // clipped, after the inverse.
                samples[8 * y + x] = static_cast<std::int16_t>(src[y * stride + x] - 128);
            }
        }
        std::int16_t coefficients[64];
        in_.settings.dsp->transform.forward[0](samples, coefficients);
        if (in_.trellis && trellis_at(q)) {
            const TrellisCosts trellis{&intra_ac_set(b, in_.settings.trellis_ac_table, in_.settings.q.pqindex),
                                       largest_mode3_sizes(in_.settings.q.pquant, in_.per_macroblock()),
                                       in_.per_macroblock()
                                           ? trellis_lambda(in_.lambda_at(mbx, mby), trellis_intra_percent)
                                           : in_.trellis_intra_lambda};
            trellis_quantize_intra(q, trellis, coefficients, c.levels[b], tables::scan_inter_8x8);
        } else {
            in_.settings.dsp->quant.quantize_intra(q, coefficients, c.levels[b]);
        }
        // From here `coefficients` and `samples` are reused for the decoder's side, so the source
        // values are read again from `src` for the distortion.
        in_.settings.dsp->quant.dequantize_intra(q, c.levels[b], coefficients);
        in_.settings.dsp->transform.inverse[0](coefficients, samples);
        for (int k = 0; k < 64; ++k) {
            c.samples[b][k] = clip255(samples[k] + 128);
        }
        c.distortion += in_.settings.dsp->pixel.ssd8x8(src, stride, c.samples[b], 8);
        // Later blocks of the macroblock predict from this one.
        const int index = in_.grid.index(mbx, mby, b);
        state_.intra[static_cast<std::size_t>(index)] = 1;
        // Each block owns 64 consecutive levels at its grid index; the flag and levels are set
        // together, as the DC and AC predictions read both.
        std::copy(c.levels[b], c.levels[b] + 64, state_.levels.begin() + 64 * index);
    }
    intra_bits(mbx, mby, false, c);
    if (!in_.settings.effort.intra_ac_prediction) {
        return;
    }
    const std::int64_t without = c.bits;
    intra_bits(mbx, mby, true, c);
    // A tie goes to no prediction. The extra run is needed because the second one has overwritten
    // c's events, DC differentials, flags and bits.
    if (c.bits >= without) {
        intra_bits(mbx, mby, false, c);
    }
}

}  // namespace vc1
