#include "p_picture_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "transform.h"

namespace vc1 {
namespace {

// What a 4MV macroblock costs beyond its own bits: its 4MV plane bit, and four vectors that
// fit noise and disturb the neighbours' predictions. Measured on panning content, where a
// smaller bias let 4MV add bits without adding quality.
constexpr int four_mv_bias_bits = 8;

std::uint8_t clip255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Sum of absolute deviations from the mean of a 16x16 block.
int activity(const std::uint8_t* p, std::ptrdiff_t stride) {
    int sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            sum += p[y * stride + x];
        }
    }
    const int mean = (sum + 128) / 256;
    int deviation = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            deviation += std::abs(p[y * stride + x] - mean);
        }
    }
    return deviation;
}

// The luma vector chroma follows in a 4MV macroblock of four inter blocks: per component the
// mean of the middle two, rounded toward zero.
MotionVector four_mv_chroma_source(const MotionVector mv[4]) {
    const auto middle = [](int a, int b, int c, int d) {
        int v[4] = {a, b, c, d};
        std::sort(v, v + 4);
        return (v[1] + v[2]) / 2;
    };
    return {middle(mv[0].x, mv[1].x, mv[2].x, mv[3].x), middle(mv[0].y, mv[1].y, mv[2].y, mv[3].y)};
}

}  // namespace

const tables::Vlc* PPictureCoder::dc_table(int block, int table) {
    return tables::dc_differential[table][block < 4 ? 0 : 1];
}

const tables::AcCodingSet& PPictureCoder::inter_set(int table) const {
    const int small = settings_.q.pqindex <= 8 ? 1 : 0;
    return tables::ac_sets[static_cast<int>(tables::chroma_ac_set[table][small])];
}

const tables::AcCodingSet& PPictureCoder::intra_set(int block, int table) const {
    const int small = settings_.q.pqindex <= 8 ? 1 : 0;
    const tables::AcSetId id = block < 4 ? tables::luma_ac_set[table][small] : tables::chroma_ac_set[table][small];
    return tables::ac_sets[static_cast<int>(id)];
}

const std::uint8_t* PPictureCoder::source_block(int mbx, int mby, int block, int& stride) const {
    const BlockPosition at = block_position(mbx, mby, block);
    const AlignedPlane& plane = source_->planes[at.plane];
    stride = plane.width;
    return plane.samples.data() + static_cast<std::ptrdiff_t>(at.y) * plane.width + at.x;
}

std::int64_t PPictureCoder::code(const PCodingSettings& settings, int frame_count, const AlignedPicture& source,
                                 const ReferencePicture& reference, const MvField& previous,
                                 AlignedPicture& reconstruction) {
    settings_ = settings;
    lambda_ = rd_lambda(settings.q);
    source_ = &source;
    reference_ = &reference;
    previous_ = &previous;
    reconstruction_ = &reconstruction;
    grid_ = {source.planes[0].width / 16, source.planes[0].height / 16};
    const bool half = settings.mode == tables::MvMode::half_bilinear || settings.mode == tables::MvMode::half_bicubic;
    search_ = {};
    search_.effort = settings.effort.search;
    search_.dsp = settings.dsp;
    search_.filter = settings.mode == tables::MvMode::half_bilinear ? LumaFilter::bilinear : LumaFilter::bicubic;
    search_.quarter = !half;
    search_.rnd = settings.rnd;
    search_.lambda_q4 = lambda_.sad_q4;
    search_.mv = {0, half, mv_range(settings.mvrange == no_mvrange ? 0 : settings.mvrange)};

    const std::size_t macroblock_count =
        static_cast<std::size_t>(grid_.mb_width) * static_cast<std::size_t>(grid_.mb_height);
    field_.reset(grid_.mb_width, grid_.mb_height);
    intra_.assign(macroblock_count * blocks_per_macroblock, 0);
    levels_.assign(macroblock_count * blocks_per_macroblock * 64, 0);
    macroblocks_.assign(macroblock_count, {});
    filter_blocks_.assign(macroblock_count * blocks_per_macroblock, {});
    blocks_.assign(macroblock_count * blocks_per_macroblock, {});
    events_.clear();
    skip_plane_ = {grid_.mb_width, grid_.mb_height, std::vector<std::uint8_t>(macroblock_count, 0)};
    four_mv_plane_ = skip_plane_;
    statistics_ = {};

    for (int mby = 0; mby < grid_.mb_height; ++mby) {
        for (int mbx = 0; mbx < grid_.mb_width; ++mbx) {
            code_macroblock(mbx, mby);
        }
    }
    if (settings.loop_filter) {
        p_picture_edges(grid_, filter_blocks_, filter_edges_);
        apply_loop_filter(grid_, filter_edges_, settings.q.pquant, reconstruction, settings.dsp->loop_filter);
    }
    choose_tables();
    write(frame_count);
    return statistics_.bits;
}

void PPictureCoder::predict_inter(int mbx, int mby, MotionVector mv, std::uint8_t prediction[6][64]) const {
    std::uint8_t luma[256];
    predict_luma(settings_.dsp->mc, reference_->planes[0], 16 * mbx, 16 * mby, 16, mv, search_.filter, settings_.rnd, luma, 16);
    for (int b = 0; b < 4; ++b) {
        for (int y = 0; y < 8; ++y) {
            std::memcpy(prediction[b] + 8 * y, luma + 16 * (8 * (b >> 1) + y) + 8 * (b & 1), 8);
        }
    }
    const MotionVector chroma = chroma_vector(mv);
    for (int p = 1; p <= 2; ++p) {
        predict_chroma(settings_.dsp->mc, reference_->planes[p], 8 * mbx, 8 * mby, chroma, settings_.rnd, prediction[3 + p], 8);
    }
}

void PPictureCoder::predict_four(int mbx, int mby, const MotionVector mv[4], std::uint8_t prediction[6][64]) const {
    for (int b = 0; b < 4; ++b) {
        predict_luma(settings_.dsp->mc, reference_->planes[0], 16 * mbx + 8 * (b & 1), 16 * mby + 8 * (b >> 1), 8, mv[b], search_.filter,
                     settings_.rnd, prediction[b], 8);
    }
    const MotionVector chroma = chroma_vector(four_mv_chroma_source(mv));
    for (int p = 1; p <= 2; ++p) {
        predict_chroma(settings_.dsp->mc, reference_->planes[p], 8 * mbx, 8 * mby, chroma, settings_.rnd, prediction[3 + p], 8);
    }
}

bool PPictureCoder::code_four_mv(int mbx, int mby, MotionVector start, int one_vector_cost, Candidate& c) {
    c.four_mv = true;
    std::int64_t vector_bits = 0;
    int search_cost = lambda_.sad_q4 * four_mv_bias_bits;
    MvPrediction predictions[4];
    for (int b = 0; b < 4; ++b) {
        // Each block predicts from the final vectors of the blocks before it.
        predictions[b] = predict_mv(field_, mbx, mby, b);
        int stride = 0;
        const std::uint8_t* src = source_block(mbx, mby, b, stride);
        const BlockPosition at = block_position(mbx, mby, b);
        const MotionSearchResult found =
            refine_block(src, stride, reference_->planes[0], at.x, at.y, start, predictions[b], search_);
        c.vectors[b] = found.mv;
        BlockVector& v = c.block_vectors[b];
        v.hybrid = predictions[b].hybrid;
        v.use_above = found.use_above;
        field_.set(at.x / 8, at.y / 8, found.mv);
        search_cost += found.cost;
    }
    // Four vectors that match no better than one, counting their rates, are not coded.
    if (search_cost >= one_vector_cost) {
        return false;
    }
    std::uint8_t predicted[6][64];
    predict_four(mbx, mby, c.vectors, predicted);
    code_inter(mbx, mby, predicted, c);
    const std::uint8_t coded = c.cbpcy;
    c.cbpcy &= 0x3;  // chroma coded flags; the luma bits say which blocks send MVDATA
    for (int b = 0; b < 4; ++b) {
        BlockVector& v = c.block_vectors[b];
        const MotionVector base = predictions[b].chosen(v.use_above);
        const MotionVector differential{c.vectors[b].x - base.x, c.vectors[b].y - base.y};
        v.coded = (coded & cbpcy_bit(b)) != 0;
        v.sent = v.coded || !(differential == MotionVector{});
        if (v.sent) {
            v.mv = mv_data(search_.mv, differential);
            vector_bits += mv_data_bits(search_.mv, v.mv, v.coded);
            c.cbpcy |= static_cast<std::uint8_t>(cbpcy_bit(b));
        }
        vector_bits += v.hybrid ? 1 : 0;
    }
    c.bits += vector_bits + tables::p_cbpcy[0][c.cbpcy].length;
    return true;
}

bool PPictureCoder::code_inter_block(const std::uint8_t* src, int stride, const std::uint8_t* pred, Candidate& c,
                                    int block, std::int64_t& best_bits, std::int64_t& best_distortion) const {
    const tables::AcCodingSet& set = inter_set(0);
    const Mode3Sizes sizes = largest_mode3_sizes(settings_.q.pquant);
    const int table = transform_table_index(settings_.q.pquant);
    std::int16_t residual[64];
    settings_.dsp->pixel.subtract8x8(src, stride, pred, residual);
    best_distortion = settings_.dsp->pixel.ssd8x8(src, stride, pred, 8);
    best_bits = 0;
    double best_cost = rd_cost(best_distortion, 0, lambda_);
    bool coded = false;
    std::memcpy(c.samples[block], pred, 64);
    c.event_count[block] = 0;

    int sizes_tried = settings_.variable_transform ? 4 : 1;
    for (int s = 0; s < sizes_tried; ++s) {
        const TransformType size = static_cast<TransformType>(s);
        const SubBlockLayout& layout = sub_block_layout(size);
        AcEvent events[64];
        int event_count = 0;
        int pattern = 0;
        std::int64_t bits = 0;
        std::uint8_t samples[64];
        std::memcpy(samples, pred, 64);
        for (int i = 0; i < layout.count; ++i) {
            const int origin = 8 * layout.y[i] + layout.x[i];
            std::int16_t coefficients[64];
            std::int16_t levels[64];
            // The transforms read their sub-block only, 8 wide: the residual's, in place.
            settings_.dsp->forward_transform(layout.width, layout.height, residual + origin, coefficients);
            if (settings_.dsp->quant.quantize_inter(settings_.q, coefficients, levels, layout.width, layout.height) == 0) {
                continue;
            }
            const int count = settings_.dsp->events.collect_inter(levels, layout.scan, layout.inverse_scan,
                                                                  layout.scan_length, events + event_count);
            bits += ac_events_bits(set, events + event_count, count, sizes);
            event_count += count;
            pattern |= 1 << (layout.count - 1 - i);
            settings_.dsp->quant.dequantize_inter(settings_.q, levels, coefficients, layout.width, layout.height);
            std::int16_t reconstructed[64];
            settings_.dsp->inverse_transform(layout.width, layout.height, coefficients, reconstructed);
            settings_.dsp->pixel.add_residual(pred + origin, reconstructed, samples + origin, layout.width, layout.height);
        }
        if (event_count == 0) {
            // Residuals that vanish in one 8x8 transform rarely survive smaller ones.
            if (size == TransformType::t8x8) {
                break;
            }
            continue;
        }
        // A flat residual (the 8x8 DC alone) gains nothing from smaller transforms: measured on
        // the test pattern at pqindex 8, skipping them there keeps bits and PSNR and saves a
        // tenth of the time.
        const bool flat = size == TransformType::t8x8 && event_count == 1 && events[0].run == 0;
        if (flat) {
            sizes_tried = 1;
        }
        if (settings_.variable_transform) {
            // What the block's own type would cost as a TTBLK, and its sub-block pattern.
            bits += tables::ttblk[table][static_cast<int>(transform_code(size, pattern))].length;
            bits += size == TransformType::t4x4 ? tables::subblkpat[table][pattern].length : 0;
        }
        const std::int64_t distortion = settings_.dsp->pixel.ssd8x8(src, stride, samples, 8);
        const double cost = rd_cost(distortion, bits, lambda_);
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

int PPictureCoder::transform_signalling_bits(Candidate& c, std::uint8_t coded_blocks) const {
    if (!settings_.variable_transform) {
        return 0;
    }
    CodedTransform coded[6];
    int count = 0;
    int own = 0;  // the per-block estimates code_inter_block counted
    const int table = transform_table_index(settings_.q.pquant);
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

void PPictureCoder::code_inter(int mbx, int mby, const std::uint8_t prediction[6][64], Candidate& c) const {
    c.cbpcy = 0;
    c.bits = 0;
    c.distortion = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        int stride = 0;
        const std::uint8_t* src = source_block(mbx, mby, b, stride);
        std::int64_t bits = 0;
        std::int64_t distortion = 0;
        if (code_inter_block(src, stride, prediction[b], c, b, bits, distortion)) {
            c.cbpcy |= static_cast<std::uint8_t>(cbpcy_bit(b));
        }
        c.bits += bits;
        c.distortion += distortion;
    }
    c.bits += transform_signalling_bits(c, c.cbpcy);
}

void PPictureCoder::intra_bits(int mbx, int mby, bool ac_prediction, Candidate& c) const {
    const Mode3Sizes sizes = largest_mode3_sizes(settings_.q.pquant);
    c.ac_prediction = ac_prediction;
    c.cbpcy = 0;
    c.bits = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        const InterPictureDcPrediction p = predict_dc_in_p(grid_, intra_.data(), levels_.data(), mbx, mby, b);
        const std::int16_t* own = c.levels[b];
        c.dc_differential[b] = static_cast<std::int16_t>(own[0] - p.predictor);
        int transmitted[64];
        for (int k = 0; k < 64; ++k) {
            transmitted[k] = own[k];
        }
        if (ac_prediction && p.ac_available) {
            int predicted[7];
            predict_ac(grid_, levels_.data(), mbx, mby, b, p.direction, predicted);
            const std::uint8_t* positions = ac_prediction_positions(p.direction);
            for (int k = 0; k < 7; ++k) {
                transmitted[positions[k]] -= predicted[k];
            }
        }
        const int count = collect_ac_events(transmitted, tables::scan_inter_8x8, c.events[b]);
        c.event_count[b] = static_cast<std::uint8_t>(count);
        c.bits += dc_differential_bits(dc_table(b, 0), c.dc_differential[b], settings_.q.pquant);
        const tables::AcCodingSet& set = intra_set(b, 0);
        c.bits += ac_events_bits(set, c.events[b], count, sizes);
        c.cbpcy |= static_cast<std::uint8_t>(count > 0 ? cbpcy_bit(b) : 0);
    }
    const bool more = c.cbpcy != 0;
    c.mv = intra_mv_data();
    c.bits += mv_data_bits(search_.mv, c.mv, more) + 1 + (more ? tables::p_cbpcy[0][c.cbpcy].length : 0);
}

void PPictureCoder::code_intra(int mbx, int mby, Candidate& c) {
    c.distortion = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        int stride = 0;
        const std::uint8_t* src = source_block(mbx, mby, b, stride);
        std::int16_t samples[64];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                samples[8 * y + x] = static_cast<std::int16_t>(src[y * stride + x] - 128);
            }
        }
        std::int16_t coefficients[64];
        settings_.dsp->transform.forward[0](samples, coefficients);
        quantize_block(settings_.q, coefficients, c.levels[b]);
        dequantize_block(settings_.q, c.levels[b], coefficients);
        settings_.dsp->transform.inverse[0](coefficients, samples);
        for (int k = 0; k < 64; ++k) {
            c.samples[b][k] = clip255(samples[k] + 128);
        }
        c.distortion += settings_.dsp->pixel.ssd8x8(src, stride, c.samples[b], 8);
        // Later blocks of the macroblock predict from this one.
        const int index = grid_.index(mbx, mby, b);
        intra_[static_cast<std::size_t>(index)] = 1;
        std::copy(c.levels[b], c.levels[b] + 64, levels_.begin() + 64 * index);
    }
    intra_bits(mbx, mby, false, c);
    const std::int64_t without = c.bits;
    intra_bits(mbx, mby, true, c);
    if (c.bits >= without) {
        intra_bits(mbx, mby, false, c);
    }
}

void PPictureCoder::code_macroblock(int mbx, int mby) {
    const MvPrediction prediction = predict_mv(field_, mbx, mby, -1);
    const MvRange& range = search_.mv.range;
    std::uint8_t predicted[6][64];
    ModeCosts costs;

    // Skip: the predictor, or either hybrid choice.
    Candidate& skip = candidates_[0];
    if (settings_.all_skipped) {
        // The predictor, as a skipped macroblock's decoder takes it (zero among skipped
        // neighbours, so no hybrid choice either).
        const MotionVector mv = wrapped_sum(prediction.chosen(false), {}, range);
        predict_inter(mbx, mby, mv, skip.samples);
        skip.use_above = false;
        commit(mbx, mby, MacroblockMode::skipped, skip, prediction.hybrid, mv);
        return;
    }
    MotionVector skip_mv;
    const int hybrid_bits = prediction.hybrid ? 1 : 0;
    for (const bool use_above : {false, true}) {
        if (use_above && !prediction.hybrid) {
            break;
        }
        const MotionVector mv = wrapped_sum(prediction.chosen(use_above), {}, range);
        predict_inter(mbx, mby, mv, predicted);
        std::int64_t distortion = 0;
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            int stride = 0;
            const std::uint8_t* src = source_block(mbx, mby, b, stride);
            distortion += settings_.dsp->pixel.ssd8x8(src, stride, predicted[b], 8);
        }
        const double cost = rd_cost(distortion, 1 + hybrid_bits, lambda_);
        if (cost < costs.skipped) {
            costs.skipped = cost;
            skip_mv = mv;
            skip.use_above = use_above;
            skip.distortion = distortion;
            std::memcpy(skip.samples, predicted, sizeof predicted);
        }
    }
    if (skip_without_search(skip.distortion, settings_.q.pquant)) {
        commit(mbx, mby, MacroblockMode::skipped, skip, prediction.hybrid, skip_mv);
        return;
    }

    int luma_stride = 0;
    const std::uint8_t* luma = source_block(mbx, mby, 0, luma_stride);
    const MotionVector candidates[] = {
        {}, prediction.above, prediction.left, previous_->at(2 * mbx, 2 * mby),
        mbx + 1 < grid_.mb_width && mby > 0 ? field_.at(2 * mbx + 2, 2 * mby - 1) : MotionVector{},
    };
    const MotionSearchResult found =
        search_macroblock(luma, luma_stride, reference_->planes[0], mbx, mby, prediction, candidates, search_);

    Candidate& inter = candidates_[1];
    predict_inter(mbx, mby, found.mv, predicted);
    code_inter(mbx, mby, predicted, inter);
    inter.use_above = found.use_above;
    const MotionVector base = prediction.chosen(found.use_above);
    const MotionVector differential{found.mv.x - base.x, found.mv.y - base.y};
    const bool more = inter.cbpcy != 0;
    if (!more && differential == MotionVector{}) {
        // The same as skipping with that choice.
        const double cost = rd_cost(inter.distortion, 1 + hybrid_bits, lambda_);
        if (cost < costs.skipped) {
            costs.skipped = cost;
            skip_mv = found.mv;
            skip.use_above = found.use_above;
            skip.distortion = inter.distortion;
            std::memcpy(skip.samples, inter.samples, sizeof inter.samples);
        }
    } else {
        inter.mv = mv_data(search_.mv, differential);
        inter.bits += mv_data_bits(search_.mv, inter.mv, more) + hybrid_bits +
                      (more ? tables::p_cbpcy[0][inter.cbpcy].length : 0);
        costs.inter = rd_cost(inter.distortion, inter.bits, lambda_);
    }

    Candidate& four = candidates_[3];
    double four_cost = ModeCosts::not_evaluated;
    // 4MV where one vector leaves a luma residual worth coding.
    if (mixed() && (inter.cbpcy & 0x3C) != 0) {
        if (code_four_mv(mbx, mby, found.mv, found.cost, four)) {
            four_cost = rd_cost(four.distortion, four.bits + four_mv_bias_bits, lambda_);
        }
    }
    const bool use_four = four_cost < costs.inter;
    if (use_four) {
        costs.inter = four_cost;
    }

    Candidate& intra = candidates_[2];
    const PixelKernels& pixel = settings_.dsp->pixel;
    const int motion_sad = pixel.sad8x8(luma, luma_stride, predicted[0], 8) + pixel.sad8x8(luma + 8, luma_stride, predicted[1], 8) +
                           pixel.sad8x8(luma + 8 * luma_stride, luma_stride, predicted[2], 8) +
                           pixel.sad8x8(luma + 8 * luma_stride + 8, luma_stride, predicted[3], 8);
    if (worth_trying_intra(settings_.effort.intra_everywhere, motion_sad, activity(luma, luma_stride))) {
        code_intra(mbx, mby, intra);
        costs.intra = rd_cost(intra.distortion, intra.bits, lambda_);
    }

    const MacroblockMode mode = choose_mode(costs);
    switch (mode) {
    case MacroblockMode::skipped:
        commit(mbx, mby, mode, skip, prediction.hybrid, skip_mv);
        break;
    case MacroblockMode::inter:
        commit(mbx, mby, mode, use_four ? four : inter, prediction.hybrid, found.mv);
        break;
    case MacroblockMode::intra:
        commit(mbx, mby, mode, intra, false, {});
        break;
    }
}

void PPictureCoder::commit(int mbx, int mby, MacroblockMode mode, const Candidate& c, bool hybrid, MotionVector mv) {
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        const BlockPosition at = block_position(mbx, mby, b);
        AlignedPlane& plane = reconstruction_->planes[at.plane];
        for (int y = 0; y < 8; ++y) {
            std::memcpy(plane.samples.data() + static_cast<std::ptrdiff_t>(at.y + y) * plane.width + at.x,
                        c.samples[b] + 8 * y, 8);
        }
    }
    const std::size_t m = static_cast<std::size_t>(mby * grid_.mb_width + mbx);
    MacroblockPlan& plan = macroblocks_[m];
    plan.mode = mode;
    plan.hybrid = hybrid;
    plan.use_above = c.use_above;
    skip_plane_.bits[m] = mode == MacroblockMode::skipped ? 1 : 0;
    plan.four_mv = mode == MacroblockMode::inter && c.four_mv;
    four_mv_plane_.bits[m] = plan.four_mv ? 1 : 0;
    field_.set_macroblock(mbx, mby, mode == MacroblockMode::intra ? MotionVector{} : mv);
    MotionVector& largest = statistics_.largest_vector;
    const auto note = [&largest](MotionVector v) {
        largest = {std::max(largest.x, std::abs(v.x)), std::max(largest.y, std::abs(v.y))};
    };
    if (mode != MacroblockMode::intra && !plan.four_mv) {
        note(mv);
    }
    if (mode != MacroblockMode::intra) {
        // The 16x16 area the vector (or the first block's) points at, with the filter taps.
        const MotionVector v = plan.four_mv ? c.vectors[0] : mv;
        const int x = 16 * mbx + (v.x >> 2);
        const int y = 16 * mby + (v.y >> 2);
        const AlignedPlane& luma = reconstruction_->planes[0];
        if (x < 1 || y < 1 || x + 18 > luma.width || y + 18 > luma.height) {
            ++statistics_.predictions_from_outside;
        }
    }
    if (plan.four_mv) {
        for (int b = 0; b < 4; ++b) {
            field_.set(2 * mbx + (b & 1), 2 * mby + (b >> 1), c.vectors[b]);
            plan.blocks[b] = c.block_vectors[b];
            note(c.vectors[b]);
        }
        ++statistics_.four_mv_macroblocks;
    }
    if (mode != MacroblockMode::intra) {
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const int index = grid_.index(mbx, mby, b);
            intra_[static_cast<std::size_t>(index)] = 0;
            std::fill_n(levels_.begin() + 64 * index, 64, std::int16_t{0});
        }
    }
    FilterBlock* filter = &filter_blocks_[m * blocks_per_macroblock];
    if (mode == MacroblockMode::intra) {
        std::fill_n(filter, blocks_per_macroblock, FilterBlock::intra_block());
    } else {
        const MotionVector chroma = unrounded_chroma_vector(plan.four_mv ? four_mv_chroma_source(c.vectors) : mv);
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const MotionVector v = b >= 4 ? chroma : plan.four_mv ? c.vectors[b] : mv;
            const bool coded = mode == MacroblockMode::inter &&
                               (plan.four_mv && b < 4 ? c.block_vectors[b].coded : (c.cbpcy & cbpcy_bit(b)) != 0);
            const CodedTransform& t = c.transforms[b];
            filter[b] = FilterBlock::inter_block(v.x, v.y, t.size, coded ? t.pattern : 0);
        }
    }
    if (mode == MacroblockMode::skipped) {
        ++statistics_.skipped_macroblocks;
        return;
    }
    ++(mode == MacroblockMode::inter ? statistics_.inter_macroblocks : statistics_.intra_macroblocks);
    statistics_.ac_predicted_macroblocks += mode == MacroblockMode::intra && c.ac_prediction ? 1 : 0;
    plan.cbpcy = c.cbpcy;
    plan.ac_prediction = c.ac_prediction;
    plan.transform_macroblock_level = mode == MacroblockMode::inter && settings_.variable_transform &&
                                      c.transform_macroblock_level;
    statistics_.transform_per_macroblock += plan.transform_macroblock_level ? 1 : 0;
    plan.mv = c.mv;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
        block.dc_differential = c.dc_differential[b];
        const bool coded = plan.four_mv && b < 4 ? c.block_vectors[b].coded : (c.cbpcy & cbpcy_bit(b)) != 0;
        block.event_count = coded ? c.event_count[b] : 0;
        block.transform = c.transforms[b];
        if (coded && mode == MacroblockMode::inter) {
            ++statistics_.inter_blocks_by_transform[static_cast<int>(block.transform.size)];
        }
        block.first_event = static_cast<std::uint32_t>(events_.size());
        events_.insert(events_.end(), c.events[b], c.events[b] + block.event_count);
    }
}

}  // namespace vc1
