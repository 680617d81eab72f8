/*
 * Decides how one P macroblock is coded (skipped, inter with one or four vectors, or intra) by
 * comparing rate-distortion costs. The attempts run from cheap to expensive: the skip prediction
 * comes first and may end the work early, then a motion search with one vector, then four vectors
 * and intra only where the one-vector residual suggests they could pay. Each attempt fills its own
 * slot in the caller's candidates, and the decision points at the winning slot, so those
 * candidates must outlive it. The small tests and the transform ranking ahead of the main function
 * are pure computations that keep no state.
 */
#include "mode_decision.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "dsp/dsp.h"

namespace vc1 {
int activity(const PixelKernels& pixel, const std::uint8_t* p, std::ptrdiff_t stride) {
    // Both sums as distances to a flat block: the sum to zero, the deviation to the mean.
    alignas(32) std::uint8_t flat[256] = {};
    // Adding 128 rounds to nearest. The largest sum, 256 * 255 = 65280, still gives a mean of 255,
    // so it fits the byte fill below.
    const int mean = (pixel.sad16x16(p, stride, flat, 16) + 128) / 256;
    std::memset(flat, mean, sizeof flat);
    return pixel.sad16x16(p, stride, flat, 16);
}

bool worth_trying_intra(bool everywhere, int motion_sad, int activity, int activity_quarters) {
    if (everywhere) {
        return true;
    }
    // The threshold is in quarters of the activity, compared strictly without division: with
    // activity 1000 and 3 quarters, a motion SAD of 750 fails and 751 passes.
    return 4 * motion_sad > activity_quarters * activity;
}

bool skip_without_search(std::int64_t skip_ssd, int pquant, int noise_sixteenths, int square_pquant) {
    // Below what the quantiser could reproduce anyway: a share of the uniform quantisation
    // noise (step^2 / 12 per sample) over the 384 samples.
    const std::int64_t step = 2 * pquant;
    // A positive square_pquant caps one of the two step factors, so above that quantiser the
    // threshold grows linearly with pquant instead of with its square.
    const std::int64_t other = square_pquant > 0 ? std::min<std::int64_t>(step, 2 * square_pquant) : step;
    // This is ssd / 384 < step * other / 12 * sixteenths / 16, multiplied out to stay in integers.
    // At pquant 4, no cap and 16 sixteenths, an SSD below 2048 passes. With 0 sixteenths nothing
    // passes, not even an SSD of 0, because the comparison is strict.
    return 12 * 16 * skip_ssd < 384 * step * other * noise_sixteenths;
}

bool is_zero_block(int residual_sad, int pquant, int steps) { return residual_sad < steps * 2 * pquant; }

// Ranks the split transforms by how unevenly the residual SAD falls across the halves each one
// separates, with the diagonal imbalance standing for 4x4. Quadrants {40, 40, 10, 10} give 60, 0
// and 0, so 8x4 comes first.
void rank_sub_transforms(const QuadrantSads& q, TransformType order[3]) {
    const int top_bottom = std::abs(q[0] + q[1] - q[2] - q[3]);
    const int left_right = std::abs(q[0] + q[2] - q[1] - q[3]);
    const int diagonal = std::abs(q[0] + q[3] - q[1] - q[2]);
    struct Ranked {
        TransformType size;
        int unevenness;
    };
    Ranked ranked[3] = {
        {TransformType::t8x4, top_bottom}, {TransformType::t4x8, left_right}, {TransformType::t4x4, diagonal}};
    // The sort has to be stable: equal scores keep the listed order 8x4, 4x8, 4x4, which makes the
    // result deterministic.
    std::stable_sort(ranked, ranked + 3, [](const Ranked& a, const Ranked& b) { return a.unevenness > b.unevenness; });
    for (int i = 0; i < 3; ++i) {
        order[i] = ranked[i].size;
    }
}

MacroblockMode choose_mode(const ModeCosts& costs) {
    // Ties go to skipped first and then to inter.
    if (costs.skipped <= costs.inter && costs.skipped <= costs.intra) {
        return MacroblockMode::skipped;
    }
    return costs.inter <= costs.intra ? MacroblockMode::inter : MacroblockMode::intra;
}

PMacroblockDecision decide_p_macroblock(PMacroblockCoder& coder, int mbx, int mby, PCandidates& candidates) {
    const PPictureInputs& in = coder.inputs();
    const RdLambda& lambda = in.lambda_at(mbx, mby);
    const MvPrediction prediction = predict_mv(coder.state().field, mbx, mby, -1);
    const MvRange& range = in.search.mv.range;
    std::uint8_t predicted[6][64];
    ModeCosts costs;

    // Skip: the predictor, or either hybrid choice.
    PCandidate& skip = candidates.skip;
    if (in.settings.all_skipped) {
        // The predictor, as a skipped macroblock's decoder takes it (zero among skipped
        // neighbours, so no hybrid choice either).
        const MotionVector mv = wrapped_sum(prediction.chosen(false), {}, range);
        coder.predict_inter(mbx, mby, mv, skip.samples);
        skip.use_above = false;
        return {MacroblockMode::skipped, &skip, prediction.hybrid, mv};
    }
    const EffortPreset& effort = in.settings.effort;
    const PictureQuantizer& q = in.quantizer(mbx, mby);
    // Captures by reference, so each call tests whatever skip.samples holds at that moment.
    const auto unchanged = [&] {
        return effort.skip_unchanged &&
               coder.state().skipped.unchanged(*in.source, mbx, mby, in.grid.mb_width, skip.samples, q);
    };
    // The predictor's prediction, then the other hybrid choice's where it is closer.
    MotionVector skip_mv = wrapped_sum(prediction.chosen(false), {}, range);
    coder.predict_inter(mbx, mby, skip_mv, skip.samples);
    skip.use_above = false;
    // With a hybrid choice the test waits until both predictions have been compared, since
    // skip.samples may still be replaced.
    if (!prediction.hybrid && unchanged()) {
        return {MacroblockMode::skipped, &skip, false, skip_mv, SkipMemory::kept};
    }
    const int hybrid_bits = prediction.hybrid ? 1 : 0;
    skip.distortion = coder.prediction_ssd(mbx, mby, skip.samples);
    costs.skipped = rd_cost(skip.distortion, 1 + hybrid_bits, lambda);
    if (prediction.hybrid) {
        const MotionVector mv = wrapped_sum(prediction.chosen(true), {}, range);
        coder.predict_inter(mbx, mby, mv, predicted);
        const std::int64_t distortion = coder.prediction_ssd(mbx, mby, predicted);
        const double cost = rd_cost(distortion, 1 + hybrid_bits, lambda);
        if (cost < costs.skipped) {
            costs.skipped = cost;
            skip_mv = mv;
            skip.use_above = true;
            skip.distortion = distortion;
            // skip.samples, skip_mv, use_above and the distortion must change together: later code
            // takes the samples to be the prediction for skip_mv.
            std::memcpy(skip.samples, predicted, sizeof predicted);
        }
        if (unchanged()) {
            return {MacroblockMode::skipped, &skip, true, skip_mv, SkipMemory::kept};
        }
    }
    if (skip_without_search(skip.distortion, q.pquant, effort.skip_noise_sixteenths, effort.skip_noise_square_pquant)) {
        return {MacroblockMode::skipped, &skip, prediction.hybrid, skip_mv};
    }

    int luma_stride = 0;
    const std::uint8_t* luma = coder.source_block(mbx, mby, 0, luma_stride);
    // Starting points for the search. The last is the bottom-left luma block of the macroblock
    // above and to the right: for mbx 3, mby 2 that is column 8, row 3. It is replaced by zero on
    // the top row and in the last column, where that neighbour does not exist.
    const MotionVector starts[] = {
        {},
        prediction.above,
        prediction.left,
        in.previous->at(2 * mbx, 2 * mby),
        mbx + 1 < in.grid.mb_width && mby > 0 ? coder.state().field.at(2 * mbx + 2, 2 * mby - 1) : MotionVector{},
    };
    std::uint8_t found_luma[256];
    const MotionSearchResult found = search_macroblock(luma, luma_stride, in.reference->planes[0], mbx, mby, prediction,
                                                       starts, in.search, found_luma);

    PCandidate& inter = candidates.inter;
    if (found.mv == skip_mv) {
        // Often the predictor itself: its prediction is at hand.
        std::memcpy(predicted, skip.samples, sizeof predicted);
    } else {
        // Besides feeding code_inter, this overwrites the hybrid alternative that may be left in
        // `predicted`; the motion SAD further down relies on it holding the prediction for
        // found.mv.
        coder.predict_inter(mbx, mby, found.mv, found_luma, 16, predicted);
    }
    coder.code_inter(mbx, mby, predicted, inter);
    inter.use_above = found.use_above;
    const MotionVector base = prediction.chosen(found.use_above);
    const MotionVector differential{found.mv.x - base.x, found.mv.y - base.y};
    const bool more = inter.cbpcy != 0;
    // With no coefficients and no differential there is nothing for an inter macroblock to send,
    // so the result competes as a skip and costs.inter keeps its initial value.
    if (!more && differential == MotionVector{}) {
        // The same as skipping with that choice.
        const double cost = rd_cost(inter.distortion, 1 + hybrid_bits, lambda);
        if (cost < costs.skipped) {
            costs.skipped = cost;
            skip_mv = found.mv;
            skip.use_above = found.use_above;
            skip.distortion = inter.distortion;
            std::memcpy(skip.samples, inter.samples, sizeof inter.samples);
        }
    } else {
        inter.mv = mv_data(in.search.mv, differential);
        // The CBPCY code is counted only when a block is coded; otherwise the motion vector data
        // itself says that nothing follows.
        inter.bits += mv_data_bits(in.search.mv, inter.mv, more) + hybrid_bits +
                      (more ? tables::p_cbpcy[0][inter.cbpcy].length : 0);
        costs.inter = rd_cost(inter.distortion, inter.bits, lambda);
    }

    PCandidate& four = candidates.four;
    double four_cost = ModeCosts::not_evaluated;
    // 4MV where one vector leaves a luma residual worth coding.
    if (in.mixed() && (inter.cbpcy & 0x3C) != 0) {
        if (coder.code_four_mv(mbx, mby, found.mv, found.cost, four)) {
            // The bias enters the cost only, not four.bits, so four vectors must win by a margin.
            four_cost = rd_cost(four.distortion, four.bits + four_mv_bias_bits, lambda);
        }
    }
    const bool use_four = four_cost < costs.inter;
    if (use_four) {
        costs.inter = four_cost;
    }

    PCandidate& intra = candidates.intra;
    const PixelKernels& pixel = in.settings.dsp->pixel;
    // Measured on the one-vector prediction even when 4MV has just won.
    const int motion_sad = pixel.sad8x8(luma, luma_stride, predicted[0], 8) +
                           pixel.sad8x8(luma + 8, luma_stride, predicted[1], 8) +
                           pixel.sad8x8(luma + 8 * luma_stride, luma_stride, predicted[2], 8) +
                           pixel.sad8x8(luma + 8 * luma_stride + 8, luma_stride, predicted[3], 8);
    const int coded_luma = std::popcount(static_cast<unsigned>(inter.cbpcy & 0x3C));
    bool beyond_motion = false;
    if (coded_luma >= effort.intra_coded_luma_blocks) {
        const int luma_activity = activity(pixel, luma, luma_stride);
        // Judged without the effort preset's settings, so the flag returned with an intra decision
        // does not depend on how freely intra was tried.
        beyond_motion = worth_trying_intra(false, motion_sad, luma_activity);
        if (worth_trying_intra(effort.intra_everywhere, motion_sad, luma_activity, effort.intra_activity_quarters)) {
            coder.code_intra(mbx, mby, intra);
            costs.intra = rd_cost(intra.distortion, intra.bits, lambda);
        }
    }

    const MacroblockMode mode = choose_mode(costs);
    switch (mode) {
    case MacroblockMode::skipped:
        return {mode, &skip, prediction.hybrid, skip_mv, SkipMemory::remember};
    case MacroblockMode::inter:
        // found.mv is returned for a 4MV winner too; its candidate is what tells the two apart.
        return {mode, use_four ? &four : &inter, prediction.hybrid, found.mv};
    case MacroblockMode::intra:
        break;
    }
    return {MacroblockMode::intra, &intra, false, {}, SkipMemory::forget, beyond_motion};
}

}  // namespace vc1
