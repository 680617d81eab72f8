/*
 * Encodes one VC-1 B picture in two phases. First the pool codes macroblock rows: each macroblock
 * compares direct, one-sided, interpolated and sometimes intra predictions by rate-distortion
 * cost, and commit records the winner's plan, vectors, samples and events. After the last row the
 * counts are summed, the code tables are chosen from the recorded plans, and write emits the bits
 * in macroblock order. The vector fields, state_ and the reconstruction are shared between rows,
 * so a row must stay behind the one above it.
 */
#include "b_picture_coder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "coding_sets.h"
#include "dsp/dsp.h"
#include "mode_decision.h"
#include "trellis_quantizer.h"

namespace vc1 {
namespace {

using Samples = std::uint8_t[6][64];

// Of a macroblock's four inter predictions, how many of the cheapest as they stand (distortion
// and signalling) have their residual coded too.
constexpr int coded_predictions = 1;

// Nothing predicts from a B picture, so its errors stay its own: its direct prediction is taken
// without a search up to this many times the P pictures' share of the quantisation noise.
constexpr int b_skip_noise_factor = 2;

// A B picture's one-sided searches start from the direct vectors and the neighbours', near the
// motion already: they need no far search, and the rings weigh their cross and one corner.
SearchEffort one_sided_search(SearchEffort effort) {
    effort.coarse_hexagons = false;
    // An effort that allows fewer than 8 steps keeps its own number.
    effort.diamond_steps = std::min(effort.diamond_steps, 8);
    effort.half_ring = RingPoints::cross_and_corner;
    effort.quarter_ring = RingPoints::cross_and_corner;
    return effort;
}

// The interpolated pair's vectors move only a few steps from the one-sided ones: those already
// found the motion, and the pair needs only what their average misses.
constexpr SearchEffort paired_refinement = {.diamond_steps = 2,
                                            .half_ring = RingPoints::cross_and_corner,
                                            .quarter_refinement = true,
                                            .quarter_ring = RingPoints::cross_and_corner};

// The decoder averages the two predictions rounding up, whatever the picture's RND.
void average(const Samples& a, const Samples& b, Samples& out) {
    for (int block = 0; block < blocks_per_macroblock; ++block) {
        for (int k = 0; k < 64; ++k) {
            // Samples 10 and 13 give 12. Each place is read before it is written, so out may be
            // the same array as a or b, which the interpolated predictions below rely on.
            out[block][k] = static_cast<std::uint8_t>((a[block][k] + b[block][k] + 1) >> 1);
        }
    }
}

// BMVTYPE: the shorter code goes to the nearer reference.
const tables::Vlc& bmvtype_code(BPrediction prediction, bool nearer_backward) {
    // The codes are 0, 10 and 11. With the backward reference nearer, backward takes 0 and forward
    // 10; otherwise they change places. An interpolated macroblock has 11 in both cases.
    static constexpr tables::Vlc codes[3] = {{0x0u, 1}, {0x2u, 2}, {0x3u, 2}};
    switch (prediction) {
    case BPrediction::forward:
        return codes[nearer_backward ? 1 : 0];
    case BPrediction::backward:
        return codes[nearer_backward ? 0 : 1];
    default:
        return codes[2];
    }
}

MotionVector minus(MotionVector a, MotionVector b) { return {a.x - b.x, a.y - b.y}; }

// The backward half of a direct or interpolated prediction. The decoder rounds its chroma
// vector to half samples away from zero (a one-sided prediction's goes toward zero).
void predict_second_half(const PPictureInputs& in, int mbx, int mby, MotionVector mv, Samples& prediction) {
    const Dsp& dsp = *in.settings.dsp;
    std::uint8_t luma[256];
    predict_luma(dsp.mc, in.reference->planes[0], 16 * mbx, 16 * mby, 16, mv, in.search.filter, in.settings.rnd, luma,
                 16);
    for (int b = 0; b < 4; ++b) {
        for (int y = 0; y < 8; ++y) {
            // Cuts the 16x16 prediction into four 8x8 blocks. Block 3 starts at 16 * 8 + 8 = 136,
            // eight rows down and eight samples in.
            std::memcpy(prediction[b] + 8 * y, luma + 16 * (8 * (b >> 1) + y) + 8 * (b & 1), 8);
        }
    }
    // An odd component moves one step outwards: 3 becomes 4 and -3 becomes -4, while even ones
    // stay. Using the one-sided rounding here would make the chroma differ from the decoder's.
    const auto away = [](int u) { return (u & 1) != 0 ? u + (u > 0 ? 1 : -1) : u; };
    const MotionVector u = unrounded_chroma_vector(mv);
    const MotionVector chroma{away(u.x), away(u.y)};
    for (int p = 1; p <= 2; ++p) {
        predict_chroma(dsp.mc, in.reference->planes[p], 8 * mbx, 8 * mby, chroma, in.settings.rnd, prediction[3 + p],
                       8);
    }
}

}  // namespace

// Returns the picture's size in bits, without the final padding and the zero byte that write adds.
// State from the picture before is reset here, so one coder can code picture after picture.
std::int64_t BPictureCoder::code(const PCodingSettings& settings, int frame_count, int bfraction,
                                 const AlignedPicture& source, const BReferences& references,
                                 AlignedPicture& reconstruction, WorkerPool& pool) {
    const BlockGrid grid{source.planes[0].width / 16, source.planes[0].height / 16};
    // Both sides start out alike and later receive their own reference, half-sample planes and
    // quarter-sample setting. That is why the rest of the code can read picture-wide values from
    // forward_inputs_ alone.
    for (PPictureInputs* in : {&forward_inputs_, &backward_inputs_}) {
        in->settings = settings;
        in->lambda = rd_lambda(settings.q);
        in->trellis = settings.effort.trellis && trellis_at(settings.q);
        in->trellis_inter_lambda = trellis_lambda(in->lambda, trellis_inter_percent);
        in->trellis_intra_lambda = trellis_lambda(in->lambda, trellis_intra_percent);
        in->source = &source;
        in->previous = nullptr;
        in->grid = grid;
        in->search = {};
        in->search.effort = one_sided_search(settings.effort.search);
        in->search.dsp = settings.dsp;
        const bool bilinear = settings.mode == tables::MvMode::half_bilinear;
        in->search.filter = bilinear ? LumaFilter::bilinear : LumaFilter::bicubic;
        in->search.quarter = !bilinear;
        in->search.rnd = settings.rnd;
        in->search.lambda_q4 = in->lambda.sad_q4;
        // Vector table 0 is provisional. The macroblock decisions price vectors with it, because
        // choose_tables can find the picture's table only when all plans are known. The line after
        // needs this context complete.
        in->search.mv = {0, bilinear, mv_range(settings.mvrange == no_mvrange ? 0 : settings.mvrange)};
        in->search.mv_bits.reset(in->search.mv);
    }
    forward_inputs_.reference = references.forward;
    backward_inputs_.reference = references.backward;
    // The searches' half-sample points from the references' planes: the earlier reference's were
    // made for the later one's P search at this rounding, and the group's B pictures share both.
    for (PPictureInputs* in : {&forward_inputs_, &backward_inputs_}) {
        // A bilinear search gets no half-sample planes. They are prepared before the pool starts,
        // so that no two workers fill the same planes.
        if (in->search.filter == LumaFilter::bicubic) {
            HalfSamplePlanes& half = in->reference->half_samples;
            if (!half.prepared(settings.rnd)) {
                half.prepare(in->reference->planes[0], settings.rnd);
            }
            in->search.half_samples = &half;
        }
    }
    // Copied at this point so that the refining searches take over the half-sample planes set just
    // above. They differ from the one-sided searches in effort alone.
    forward_refinement_ = forward_inputs_.search;
    forward_refinement_.effort = paired_refinement;
    backward_refinement_ = backward_inputs_.search;
    backward_refinement_.effort = paired_refinement;
    colocated_ = references.colocated;
    bfraction_scale_ = tables::bfraction_scale[bfraction];
    // Quarter samples for the nearer reference's vector only: the farther side's stops at half
    // samples, where the sub-sample rings are most of a B picture's search.
    (bfraction_scale_ >= 128 ? forward_inputs_ : backward_inputs_).search.effort.quarter_refinement = false;
    reconstruction_ = &reconstruction;

    const std::size_t macroblock_count =
        static_cast<std::size_t>(grid.mb_width) * static_cast<std::size_t>(grid.mb_height);
    state_.field.reset(grid.mb_width, grid.mb_height);
    // assign overwrites old entries as well as sizing the arrays, so levels and intra marks of the
    // last picture cannot serve as neighbours in this one.
    state_.intra.assign(macroblock_count * blocks_per_macroblock, 0);
    state_.levels.assign(macroblock_count * blocks_per_macroblock * 64, 0);
    forward_field_.reset(grid.mb_width, grid.mb_height);
    backward_field_.reset(grid.mb_width, grid.mb_height);
    macroblocks_.assign(macroblock_count, {});
    blocks_.assign(macroblock_count * blocks_per_macroblock, {});
    // One byte for each macroblock, not one bit, so rows on different threads can set their flags
    // without touching the same memory.
    direct_plane_ = {grid.mb_width, grid.mb_height, std::vector<std::uint8_t>(macroblock_count, 0)};
    skip_plane_ = direct_plane_;
    statistics_ = {};

    rows_.resize(static_cast<std::size_t>(grid.mb_height));
    for (Row& row : rows_) {
        // Clearing keeps the storage, so later pictures seldom have to allocate for their events.
        row.events.clear();
        row.statistics = {};
    }
    scratch_.resize(static_cast<std::size_t>(pool.threads()));
    coded_.reset(grid.mb_height, pool.threads() > 1);
    failed_.store(false, std::memory_order_relaxed);
    pool.run(grid.mb_height, [this](int mby, int worker) { code_row(mby, worker); });
    // Rows count on their own so that workers share no counters. The sums are taken once all rows
    // are done and do not depend on the number of threads.
    for (const Row& row : rows_) {
        const BCodingStatistics& r = row.statistics;
        BCodingStatistics& s = statistics_;
        for (int k = 0; k < 5; ++k) {
            s.macroblocks[k] += r.macroblocks[k];
        }
        for (int k = 0; k < 4; ++k) {
            s.skipped_macroblocks[k] += r.skipped_macroblocks[k];
            s.inter_blocks_by_transform[k] += r.inter_blocks_by_transform[k];
        }
        s.ac_predicted_macroblocks += r.ac_predicted_macroblocks;
        s.transform_per_macroblock += r.transform_per_macroblock;
    }
    // Filtering changes samples on both sides of a block edge, so it waits until all macroblocks
    // have their samples in place.
    if (settings.loop_filter) {
        // The decoder filters a B picture's output as it does an I picture's.
        i_picture_edges(grid, filter_edges_);
        apply_loop_filter(grid, filter_edges_, settings.q.pquant, reconstruction, settings.dsp->loop_filter);
    }
    // write reads the tables, escape sizes, transform level and bitplane codings that
    // choose_tables sets, so this order is fixed.
    choose_tables();
    write(frame_count, bfraction);
    return statistics_.bits;
}

// Fills the plan's vector fields and returns the bits of the type code and vector data. The
// argument "more" says whether coefficients follow. Without them, and with all differentials in
// use zero, the macroblock is skipped and costs its type code alone. The caller sets
// plan.prediction itself and must not ask for a direct one, which has neither type code nor
// vectors.
int BPictureCoder::inter_signalling(BPrediction prediction, MotionVector forward_differential,
                                    MotionVector backward_differential, bool more, MacroblockPlan& plan) const {
    const MvCodingContext& context = forward_inputs_.search.mv;
    const int type_bits = bmvtype_code(prediction, bfraction_scale_ >= 128).length;
    const MotionVector zero{};
    plan.second_sent = false;
    if (prediction != BPrediction::interpolated) {
        const MotionVector d = prediction == BPrediction::forward ? forward_differential : backward_differential;
        plan.skipped = !more && d == zero;
        if (plan.skipped) {
            return type_bits;
        }
        plan.first = mv_data(context, d);
        plan.first_more = more;
        return type_bits + mv_data_bits(context, plan.first, more);
    }
    plan.skipped = !more && forward_differential == zero && backward_differential == zero;
    if (plan.skipped) {
        return type_bits;
    }
    // The backward differential first; its "more" says whether the forward one follows,
    // and that one's whether coefficients do. A forward differential of zero without
    // coefficients is left out.
    plan.second_sent = more || !(forward_differential == zero);
    plan.first = mv_data(context, backward_differential);
    plan.first_more = plan.second_sent;
    int bits = type_bits + mv_data_bits(context, plan.first, plan.first_more);
    if (plan.second_sent) {
        plan.second = mv_data(context, forward_differential);
        plan.second_more = more;
        bits += mv_data_bits(context, plan.second, more);
    }
    return bits;
}

void BPictureCoder::code_row(int mby, int worker) {
    const int width = forward_inputs_.grid.mb_width;
    const int height = forward_inputs_.grid.mb_height;
    // Candidates are large and are rewritten for each macroblock, so a worker keeps one set for
    // all its rows and shares it with no other worker.
    Scratch& scratch = scratch_[static_cast<std::size_t>(worker)];
    // Vector prediction, the search's starts and intra prediction read up to the macroblock
    // above-right.
    code_wavefront_row(coded_, failed_, mby, width, height, 2, [&](int mbx) { code_macroblock(mbx, mby, scratch); });
}

// Goes from cheap trials to costly ones: direct, which may end the work at once, then the two
// searches, the interpolated pair and its refinement, the residual of the cheapest, and intra
// last. Each path ends in exactly one commit, since later macroblocks predict from the vectors it
// stores.
void BPictureCoder::code_macroblock(int mbx, int mby, Scratch& scratch) {
    const PPictureInputs& in = forward_inputs_;
    const BlockGrid& grid = in.grid;
    // forward_coder also codes the residual of all predictions, because code_inter is handed the
    // predicted samples. backward_coder serves only to predict from the other reference.
    PMacroblockCoder forward_coder(forward_inputs_, state_);
    PMacroblockCoder backward_coder(backward_inputs_, state_);
    const RdLambda& lambda = in.lambda;
    const bool quarter = in.settings.mode != tables::MvMode::half_bilinear;
    // Per macroblock the direct bit and the skip bit, as raw bitplanes would send them.
    constexpr int plane_bits = 2;

    const MotionVector forward_predictor = predict_b_mv(forward_field_, mbx, mby);
    const MotionVector backward_predictor = predict_b_mv(backward_field_, mbx, mby);
    MotionVector colocated[4];
    for (int b = 0; b < 4; ++b) {
        // The colocated field has four vectors to a macroblock: block 3 of macroblock (5, 2) is
        // read at (11, 5).
        colocated[b] = colocated_->at(2 * mbx + (b & 1), 2 * mby + (b >> 1));
    }
    // A 1MV vector, or the one a 4MV macroblock derives its chroma vector from.
    const DirectVectors direct = direct_vectors(four_mv_chroma_source(colocated), bfraction_scale_, quarter, mbx, mby,
                                                grid.mb_width, grid.mb_height);

    Choice best;
    // Starting at infinity lets the direct prediction, weighed first, set best_samples before
    // anything reads it.
    best.cost = std::numeric_limits<double>::infinity();
    MacroblockPlan best_plan;
    const Samples* best_samples = nullptr;
    const auto consider = [&](const Choice& choice, const MacroblockPlan& plan, const Samples& samples) {
        // A tie keeps the earlier choice, so direct stays ahead of a later prediction at equal
        // cost.
        if (choice.cost < best.cost) {
            best = choice;
            best_plan = plan;
            // The address is kept, not a copy. A sample array that has been considered must
            // therefore stay alive and unchanged until commit.
            best_samples = &samples;
        }
    };
    // Each prediction is weighed as it is; only the cheapest of them have their residual coded,
    // the transforms' trials being most of a macroblock's work.
    struct Weighed {
        BPrediction prediction;
        MotionVector forward;
        MotionVector backward;
        const Samples* samples;
        PCandidate* coded;
        double cost;
    };
    // The slots fill in a fixed order: 0 direct, 1 forward, 2 backward, 3 interpolated and 4 the
    // refined pair, if there is one. The refinement test below picks entries by index, so the
    // weigh calls must keep this order.
    Weighed weighed[5];
    int weighed_count = 0;
    const auto weigh = [&](BPrediction prediction, MotionVector forward, MotionVector backward,
                           const Samples& predicted, PCandidate& coded) {
        MacroblockPlan plan;
        plan.prediction = prediction;
        Choice choice{prediction, false, forward, backward, nullptr, 0};
        const std::int64_t ssd = forward_coder.prediction_ssd(mbx, mby, predicted);
        // A direct macroblock without residual sends neither type nor vectors, so it counts as
        // skipped and costs its two plane bits. The other predictions are skipped only if their
        // differentials are zero too.
        if (prediction == BPrediction::direct) {
            plan.skipped = true;
            choice.cost = rd_cost(ssd, plane_bits, lambda);
        } else {
            const int bits = inter_signalling(prediction, minus(forward, forward_predictor),
                                              minus(backward, backward_predictor), false, plan);
            choice.cost = rd_cost(ssd, plane_bits + bits, lambda);
        }
        choice.skipped = plan.skipped;
        consider(choice, plan, predicted);
        weighed[weighed_count++] = {prediction, forward, backward, &predicted, &coded, choice.cost};
    };
    // The prediction with its residual coded.
    const auto code_residual = [&](const Weighed& w) {
        PCandidate& coded = *w.coded;
        forward_coder.code_inter(mbx, mby, *w.samples, coded);
        // With no coded block the result would be the bare prediction, which weigh has already
        // entered.
        if (coded.cbpcy == 0) {
            return;
        }
        MacroblockPlan plan;
        plan.prediction = w.prediction;
        // CBPCY table 0 gives an estimate, like vector table 0: the picture's own table is not
        // known yet.
        int bits = plane_bits + static_cast<int>(coded.bits) + tables::p_cbpcy[0][coded.cbpcy].length;
        if (w.prediction != BPrediction::direct) {
            bits += inter_signalling(w.prediction, minus(w.forward, forward_predictor),
                                     minus(w.backward, backward_predictor), true, plan);
        }
        consider({w.prediction, false, w.forward, w.backward, &coded, rd_cost(coded.distortion, bits, lambda)}, plan,
                 coded.samples);
    };

    Samples forward_samples;
    Samples backward_samples;
    Samples direct_samples;
    forward_coder.predict_inter(mbx, mby, direct.forward, forward_samples);
    // The backward half must come from this function and not from backward_coder, since the chroma
    // of a direct prediction rounds the other way.
    predict_second_half(backward_inputs_, mbx, mby, direct.backward, backward_samples);
    average(forward_samples, backward_samples, direct_samples);
    weigh(BPrediction::direct, direct.forward, direct.backward, direct_samples, scratch.direct);
    // Such a picture takes the direct prediction everywhere, whatever its distortion.
    if (in.settings.all_skipped) {
        commit(mbx, mby, best, best_plan, *best_samples);
        return;
    }
    // Doubling the P pictures' share turns a setting of 3 sixteenths into 6. A direct prediction
    // within that limit ends the macroblock here and saves both motion searches.
    if (best.skipped &&
        skip_without_search(forward_coder.prediction_ssd(mbx, mby, direct_samples), in.settings.q.pquant,
                            b_skip_noise_factor * in.settings.effort.skip_noise_sixteenths)) {
        commit(mbx, mby, best, best_plan, *best_samples);
        return;
    }

    int luma_stride = 0;
    const std::uint8_t* luma = forward_coder.source_block(mbx, mby, 0, luma_stride);
    const auto search = [&](const PPictureInputs& inputs, const std::uint8_t* target, std::ptrdiff_t stride,
                            MotionVector predictor, std::span<const MotionVector> starts) {
        MvPrediction prediction;
        prediction.predictor = predictor;
        // Only the vector leaves the search. This luma block is dropped, and the prediction
        // functions below make the luma and chroma blocks from the vector.
        std::uint8_t luma_prediction[256];
        return search_macroblock(target, stride, inputs.reference->planes[0], mbx, mby, prediction, starts,
                                 inputs.search, luma_prediction)
            .mv;
    };
    const MotionVector forward_starts[] = {{}, direct.forward, forward_predictor};
    const MotionVector backward_starts[] = {{}, direct.backward, backward_predictor};
    const MotionVector forward = search(forward_inputs_, luma, luma_stride, forward_predictor, forward_starts);
    const MotionVector backward = search(backward_inputs_, luma, luma_stride, backward_predictor, backward_starts);
    // The two arrays held the halves of the direct prediction. They can be reused because
    // direct_samples has its own copy of the average.
    forward_coder.predict_inter(mbx, mby, forward, forward_samples);
    backward_coder.predict_inter(mbx, mby, backward, backward_samples);
    // One-sided macroblocks leave the other side's direct vector for later predictions.
    weigh(BPrediction::forward, forward, direct.backward, forward_samples, scratch.candidates.inter);
    // The candidate named four is simply free storage here and holds the backward prediction's
    // residual.
    weigh(BPrediction::backward, direct.forward, backward, backward_samples, scratch.candidates.four);
    // The interpolated pair as the one-sided searches left it.
    Samples interpolated_samples;
    // The backward samples are predicted anew because backward_samples has the chroma rounding of
    // a one-sided prediction.
    predict_second_half(backward_inputs_, mbx, mby, backward, interpolated_samples);
    average(forward_samples, interpolated_samples, interpolated_samples);
    weigh(BPrediction::interpolated, forward, backward, interpolated_samples, scratch.interpolated);
    // Refined only where it already beats both sides: elsewhere it seldom wins, and the two
    // refining searches cost as much as a one-sided one.
    const double one_sided = std::min(weighed[1].cost, weighed[2].cost);
    // Declared outside the branch because best_samples may still point here at commit.
    // interpolated_samples cannot be reused, as it may be the best so far.
    Samples paired_samples;
    if (in.settings.effort.search.quarter_refinement && weighed[3].cost < one_sided) {
        // Each vector refined near where it is for what the other side's prediction leaves
        // (twice the source less it), so that their average fits.
        const auto refine = [&](const PPictureInputs& inputs, const MotionSearchSettings& near, const Samples& other,
                                MotionVector start, MotionVector predictor) {
            std::uint8_t target[256];
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    // The prediction is stored by blocks: x = 9, y = 3 lies in block 1 at 8 * 3 +
                    // 1 = 25.
                    const int o = other[2 * (y / 8) + x / 8][8 * (y % 8) + x % 8];
                    // With a source sample of 100 and 90 on the other side the target is 110,
                    // since 90 and 110 average to 100. For 250 and 200 the target would be 300 and
                    // is held at 255.
                    target[16 * y + x] =
                        static_cast<std::uint8_t>(std::clamp(2 * luma[y * luma_stride + x] - o, 0, 255));
                }
            }
            MvPrediction prediction;
            prediction.predictor = predictor;
            std::uint8_t luma_prediction[256];
            const MotionVector starts[] = {start};
            return search_macroblock(target, 16, inputs.reference->planes[0], mbx, mby, prediction, starts, near,
                                     luma_prediction)
                .mv;
        };
        // The backward vector is refined against the forward prediction first. The forward one
        // then aims at what the new backward half leaves, so the second search already knows the
        // first one's result.
        const MotionVector paired_backward =
            refine(backward_inputs_, backward_refinement_, forward_samples, backward, backward_predictor);
        Samples backward_half;
        predict_second_half(backward_inputs_, mbx, mby, paired_backward, backward_half);
        const MotionVector paired_forward =
            refine(forward_inputs_, forward_refinement_, backward_half, forward, forward_predictor);
        // An unchanged pair has been weighed already, and weighing it again would only take up a
        // slot.
        if (paired_forward != forward || paired_backward != backward) {
            forward_coder.predict_inter(mbx, mby, paired_forward, paired_samples);
            average(paired_samples, backward_half, paired_samples);
            weigh(BPrediction::interpolated, paired_forward, paired_backward, paired_samples, scratch.paired);
        }
    }

    // From here on an index no longer tells which prediction an entry is. The sort is stable, so
    // equal costs keep their weighing order and the choice of what to code is repeatable.
    std::stable_sort(weighed, weighed + weighed_count,
                     [](const Weighed& a, const Weighed& b) { return a.cost < b.cost; });
    for (int k = 0; k < std::min(weighed_count, coded_predictions); ++k) {
        code_residual(weighed[k]);
    }

    const PixelKernels& pixel = in.settings.dsp->pixel;
    // By now these samples may include a coded residual. The difference measured below is
    // therefore what the best inter choice leaves, and intra is tried if that is large enough
    // against the activity of the source, or if the effort asks for it.
    const Samples& predicted = *best_samples;
    const int motion_sad = pixel.sad8x8(luma, luma_stride, predicted[0], 8) +
                           pixel.sad8x8(luma + 8, luma_stride, predicted[1], 8) +
                           pixel.sad8x8(luma + 8 * luma_stride, luma_stride, predicted[2], 8) +
                           pixel.sad8x8(luma + 8 * luma_stride + 8, luma_stride, predicted[3], 8);
    if (!worth_trying_intra(in.settings.effort.intra_everywhere, motion_sad, activity(pixel, luma, luma_stride))) {
        commit(mbx, mby, best, best_plan, *best_samples);
        return;
    }
    PCandidate& intra = scratch.candidates.intra;
    forward_coder.code_intra(mbx, mby, intra);
    Choice choice{
        BPrediction::intra, false, {}, {}, &intra, rd_cost(intra.distortion, plane_bits + intra.bits, lambda)};
    MacroblockPlan plan;
    plan.prediction = BPrediction::intra;
    // An intra macroblock is announced by a special value in the vector data, so it takes the
    // place of a differential. Its flag tells whether any block has AC coefficients.
    plan.first = intra_mv_data();
    plan.first_more = intra.cbpcy != 0;
    consider(choice, plan, intra.samples);
    commit(mbx, mby, best, best_plan, *best_samples);
}

void BPictureCoder::commit(int mbx, int mby, const Choice& choice, const MacroblockPlan& chosen_plan,
                           const std::uint8_t (&samples)[6][64]) {
    const BlockGrid& grid = forward_inputs_.grid;
    const std::size_t m = static_cast<std::size_t>(mby * grid.mb_width + mbx);
    MacroblockPlan& plan = macroblocks_[m];
    plan = chosen_plan;
    // Null means that the prediction stands without a residual. An intra choice has a candidate in
    // any case, so the AC prediction flag can be read from it below.
    const PCandidate* coded = choice.coded;
    const bool intra = choice.prediction == BPrediction::intra;
    plan.cbpcy = coded != nullptr ? coded->cbpcy : 0;
    plan.ac_prediction = intra && coded->ac_prediction;
    plan.transform_macroblock_level =
        !intra && coded != nullptr && forward_inputs_.settings.variable_transform && coded->transform_macroblock_level;

    copy_macroblock_samples(samples, mbx, mby, *reconstruction_);

    // What later macroblocks predict from: zero for intra, else both sides' vectors (a
    // one-sided macroblock keeps the other side's direct vector).
    forward_field_.set_macroblock(mbx, mby, intra ? MotionVector{} : choice.forward);
    backward_field_.set_macroblock(mbx, mby, intra ? MotionVector{} : choice.backward);
    // A losing intra trial may have left levels and marks in state_. Clearing them keeps later
    // macroblocks from predicting from a block that is not intra. When intra has won, the entries
    // must stay.
    if (!intra) {
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const int index = grid.index(mbx, mby, b);
            state_.intra[static_cast<std::size_t>(index)] = 0;
            std::fill_n(state_.levels.begin() + 64 * index, 64, std::int16_t{0});
        }
    }
    // The two flags are independent: a direct macroblock with a residual sets the first and not
    // the second.
    direct_plane_.bits[m] = choice.prediction == BPrediction::direct ? 1 : 0;
    skip_plane_.bits[m] = plan.skipped ? 1 : 0;

    Row& row = rows_[static_cast<std::size_t>(mby)];
    BCodingStatistics& s = row.statistics;
    ++s.macroblocks[static_cast<int>(choice.prediction)];
    if (plan.skipped) {
        ++s.skipped_macroblocks[static_cast<int>(choice.prediction)];
    }
    s.ac_predicted_macroblocks += plan.ac_prediction ? 1 : 0;
    s.transform_per_macroblock += plan.transform_macroblock_level ? 1 : 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
        block = {};
        // An offset is stored, not a pointer, because the row's vector may move as it grows.
        // Blocks with 3, 0 and 5 events starting at 20 get the offsets 20, 23 and 23, and the next
        // block starts at 28.
        block.first_event = static_cast<std::uint32_t>(row.events.size());
        if (coded == nullptr) {
            continue;
        }
        const bool block_coded = (plan.cbpcy & cbpcy_bit(b)) != 0;
        // The DC differential is kept for an intra block even if CBPCY does not mark the block as
        // coded, since write sends it regardless.
        block.dc_differential = intra ? coded->dc_differential[b] : std::int16_t{0};
        block.event_count = block_coded ? coded->event_count[b] : 0;
        block.transform = coded->transforms[b];
        if (block_coded && !intra) {
            ++s.inter_blocks_by_transform[static_cast<int>(block.transform.size)];
        }
        // Copied now because the candidate lies in the worker's scratch, which the next macroblock
        // overwrites.
        row.events.insert(row.events.end(), coded->events[b], coded->events[b] + block.event_count);
    }
}

// Finds the row from the macroblock's number: at 45 macroblocks to a row, number 100 is in row 2.
// The block's first_event counts from the pointer returned, which holds once the rows are
// finished.
const AcEvent* BPictureCoder::row_events(std::size_t macroblock) const {
    return rows_[macroblock / static_cast<std::size_t>(forward_inputs_.grid.mb_width)].events.data();
}

// Prices the recorded plans under each candidate table and keeps the cheapest of each kind. The
// kinds can be chosen apart from each other because no code depends on two of these tables at
// once.
void BPictureCoder::choose_tables() {
    const PPictureInputs& in = forward_inputs_;
    const int pquant = in.settings.q.pquant;
    const int pqindex = in.settings.q.pqindex;
    // The field sizes of mode 3 escapes depend on which events escape, and so on the AC table
    // itself. The tables are therefore compared at the largest sizes, and the sizes in use are
    // worked out afterwards from the chosen table's tally.
    const Mode3Sizes largest = largest_mode3_sizes(pquant);
    std::int64_t mv[4] = {};
    std::int64_t cbp[4] = {};
    std::int64_t ac[3] = {};
    std::int64_t dc[2] = {};
    EscapeTally escapes[3];
    for (std::size_t m = 0; m < macroblocks_.size(); ++m) {
        const MacroblockPlan& plan = macroblocks_[m];
        // A skipped macroblock sends at most its type code, which is the same under all tables.
        if (plan.skipped) {
            continue;
        }
        const bool intra = plan.prediction == BPrediction::intra;
        for (int t = 0; t < 4; ++t) {
            MvCodingContext context = in.search.mv;
            context.table = t;
            if (plan.prediction != BPrediction::direct) {
                mv[t] += mv_data_bits(context, plan.first, plan.first_more);
                mv[t] += plan.second_sent ? mv_data_bits(context, plan.second, plan.second_more) : 0;
            }
            cbp[t] += plan.cbpcy != 0 ? tables::p_cbpcy[t][plan.cbpcy].length : 0;
        }
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
            // The DC sums run for intra macroblocks alone; inter blocks have no separate DC code.
            for (int t = 0; intra && t < 2; ++t) {
                dc[t] += dc_differential_bits(dc_differential_table(b, t), block.dc_differential, pquant);
            }
            const AcEvent* events = row_events(m) + block.first_event;
            for (int t = 0; t < 3; ++t) {
                const tables::AcCodingSet& set = intra ? intra_ac_set(b, t, pqindex) : inter_ac_set(t, pqindex);
                ac[t] += ac_events_bits(set, events, block.event_count, largest);
                escapes[t].add(set, events, block.event_count);
            }
        }
    }
    BCodingStatistics& s = statistics_;
    // min_element returns the first minimum, so a tie goes to the lower table number. The DC
    // choice below does the same by asking for strictly fewer bits.
    s.mv_table = static_cast<int>(std::min_element(mv, mv + 4) - mv);
    s.cbp_table = static_cast<int>(std::min_element(cbp, cbp + 4) - cbp);
    s.ac_table = static_cast<int>(std::min_element(ac, ac + 3) - ac);
    s.dc_table = dc[1] < dc[0] ? 1 : 0;
    std::copy(escapes[s.ac_table].escapes, escapes[s.ac_table].escapes + 4, s.escapes);
    mode3_sizes_ = escapes[s.ac_table].mode3_sizes(pquant);

    transform_level_ = TransformSignallingLevel::none;
    if (in.settings.variable_transform) {
        // Index 0 counts the 8x8 transforms. If no inter block uses another size, or none is coded
        // at all, one signal in the picture header replaces those in the macroblocks, and the
        // count of macroblock-level signals goes back to zero.
        const bool all_8x8 = s.inter_blocks_by_transform[1] == 0 && s.inter_blocks_by_transform[2] == 0 &&
                             s.inter_blocks_by_transform[3] == 0;
        transform_level_ = all_8x8 ? TransformSignallingLevel::picture_8x8 : TransformSignallingLevel::macroblock;
        if (all_8x8) {
            s.transform_per_macroblock = 0;
        }
    }
    s.transform_per_picture = transform_level_ == TransformSignallingLevel::picture_8x8;
    direct_coding_ = cheapest_bitplane_coding(direct_plane_);
    skip_coding_ = cheapest_bitplane_coding(skip_plane_);
    s.direct_plane_mode = direct_coding_.mode;
    s.skip_plane_mode = skip_coding_.mode;
}

// Emits the header, the direct and skip planes, the table choices and then the macroblocks. It
// takes every decision from the stored plans, so the macroblock order is the only order that
// matters here, whichever worker coded a row.
void BPictureCoder::write(int frame_count, int bfraction) {
    const PPictureInputs& in = forward_inputs_;
    const BCodingStatistics& s = statistics_;
    const int pquant = in.settings.q.pquant;
    const int pqindex = in.settings.q.pqindex;
    BitWriter out;
    write_b_picture_header_start(out, frame_count, bfraction, in.settings.q, in.settings.mvrange,
                                 in.settings.mode != tables::MvMode::half_bilinear);
    write_bitplane(out, direct_plane_, direct_coding_);
    write_bitplane(out, skip_plane_, skip_coding_);
    // B macroblocks keep the picture's quantiser.
    write_p_picture_header_tail(out, {s.mv_table, s.cbp_table, s.ac_table, s.dc_table}, transform_level_,
                                in.settings.dquant ? MacroblockQuantizers::picture : MacroblockQuantizers::absent);

    MvCodingContext context = in.search.mv;
    context.table = s.mv_table;
    const bool variable = transform_level_ == TransformSignallingLevel::macroblock;
    const int tt_table = transform_table_index(pquant);
    // A raw plane carries no flags in the header. They are sent one by one at the start of each
    // macroblock instead, the direct bit before the skip bit.
    const bool raw_direct = direct_coding_.mode == tables::Imode::raw;
    const bool raw_skip = skip_coding_.mode == tables::Imode::raw;
    const bool nearer_backward = bfraction_scale_ >= 128;
    // One writer serves the whole picture, since the mode 3 sizes are sent with the first such
    // escape and hold for those after it.
    AcWriter ac(mode3_sizes_);
    for (std::size_t m = 0; m < macroblocks_.size(); ++m) {
        const MacroblockPlan& plan = macroblocks_[m];
        const BlockPlan* blocks = &blocks_[m * blocks_per_macroblock];
        if (raw_direct) {
            out.put(direct_plane_.bits[m], 1);
        }
        if (raw_skip) {
            out.put(skip_plane_.bits[m], 1);
        }
        const bool direct = plan.prediction == BPrediction::direct;
        if (plan.skipped) {
            // The direct plane has already identified a direct macroblock. A skipped one of
            // another kind still has to name its references.
            if (!direct) {
                out.put(bmvtype_code(plan.prediction, nearer_backward));
            }
            continue;
        }
        if (plan.prediction == BPrediction::intra) {
            write_mv_data(out, context, plan.first, plan.first_more);
            out.put(plan.ac_prediction ? 1 : 0, 1);
            // A CBPCY of zero is not sent; the flag in the vector data has already said so.
            if (plan.cbpcy != 0) {
                out.put(tables::p_cbpcy[s.cbp_table][plan.cbpcy]);
            }
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                const BlockPlan& block = blocks[b];
                // All six blocks send a DC differential, even where CBPCY marks no AC
                // coefficients. Such a block has an event count of zero.
                write_dc_differential(out, dc_differential_table(b, s.dc_table), block.dc_differential, pquant);
                ac.write(out, intra_ac_set(b, s.ac_table, pqindex), row_events(m) + block.first_event,
                         block.event_count);
            }
            continue;
        }
        // The type code stands between the two vectors. For an interpolated macroblock the first
        // vector is the backward one and the second, if sent, the forward one, as inter_signalling
        // arranged them.
        if (!direct) {
            write_mv_data(out, context, plan.first, plan.first_more);
            out.put(bmvtype_code(plan.prediction, nearer_backward));
            if (plan.second_sent) {
                write_mv_data(out, context, plan.second, plan.second_more);
            }
        }
        // Vectors without coefficients end here; the flag of the last vector sent has told the
        // decoder.
        if (plan.cbpcy == 0) {
            continue;
        }
        out.put(tables::p_cbpcy[s.cbp_table][plan.cbpcy]);
        // TTMB: the first coded block's type, before the blocks.
        for (int b = 0; variable && b < blocks_per_macroblock; ++b) {
            if (blocks[b].event_count > 0) {
                const CodedTransform& t = blocks[b].transform;
                const int code = static_cast<int>(transform_code(t.size, t.pattern));
                // The table's upper half means that the type holds for the whole macroblock: code
                // 3 is sent as entry 3 for the first block alone and as entry 11 for all of them.
                out.put(tables::ttmb[tt_table][code + (plan.transform_macroblock_level ? 8 : 0)]);
                break;
            }
        }
        bool first_coded = true;
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks[b];
            if (block.event_count == 0) {
                continue;
            }
            if (variable) {
                const CodedTransform& t = block.transform;
                // The first coded block has its type from TTMB. Later blocks name their own unless
                // one type holds for the macroblock.
                if (!first_coded && !plan.transform_macroblock_level) {
                    out.put(tables::ttblk[tt_table][static_cast<int>(transform_code(t.size, t.pattern))]);
                }
                // A 4x4 transform sends its pattern separately for each coded block. For the two
                // halves of 8x4 and 4x8 the pattern is part of the type code, so it is sent apart
                // only for later blocks that have no type code of their own.
                if (t.size == TransformType::t4x4) {
                    out.put(tables::subblkpat[tt_table][t.pattern]);
                } else if (t.size != TransformType::t8x8 && plan.transform_macroblock_level && !first_coded) {
                    out.put(tables::two_half_pattern[t.pattern]);
                }
            }
            // Cleared after the tests above and only for coded blocks, so that empty blocks at the
            // start do not use up the first place.
            first_coded = false;
            ac.write(out, inter_ac_set(s.ac_table, pqindex), row_events(m) + block.first_event, block.event_count);
        }
    }
    // Counted before finish, so the bits that fill the last byte are left out.
    statistics_.bits = out.bit_count();
    bytes_ = out.finish();
    // The decoder stops at a macroblock with one bit or less left when a bitplane is raw.
    bytes_.push_back(0);
}

}  // namespace vc1
