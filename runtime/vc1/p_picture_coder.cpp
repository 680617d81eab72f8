#include "p_picture_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "trellis_quantizer.h"

namespace vc1 {

std::int64_t PPictureCoder::code(const PCodingSettings& settings, int frame_count, const AlignedPicture& source,
                                 const ReferencePicture& reference, const MvField& previous,
                                 AlignedPicture& reconstruction, WorkerPool& pool) {
    PPictureInputs& in = inputs_;
    in.settings = settings;
    in.grid = {source.planes[0].width / 16, source.planes[0].height / 16};
    set_macroblock_quantizers();
    in.lambda = rd_lambda(in.settings.q);
    in.trellis = settings.effort.trellis && trellis_at(in.settings.q);
    in.trellis_inter_lambda = trellis_lambda(in.lambda, trellis_inter_percent);
    in.trellis_intra_lambda = trellis_lambda(in.lambda, trellis_intra_percent);
    in.source = &source;
    in.reference = &reference;
    in.previous = &previous;
    reconstruction_ = &reconstruction;
    const bool half = settings.mode == tables::MvMode::half_bilinear || settings.mode == tables::MvMode::half_bicubic;
    // The vector rate tables stay, to be made again only for another context.
    MvDifferentialBits mv_bits = std::move(in.search.mv_bits);
    in.search = {};
    in.search.mv_bits = std::move(mv_bits);
    in.search.effort = settings.effort.search;
    in.search.dsp = settings.dsp;
    in.search.filter = settings.mode == tables::MvMode::half_bilinear ? LumaFilter::bilinear : LumaFilter::bicubic;
    in.search.quarter = !half;
    in.search.rnd = settings.rnd;
    in.search.lambda_q4 = in.lambda.sad_q4;
    in.search.mv = {0, half, mv_range(settings.mvrange == no_mvrange ? 0 : settings.mvrange)};
    in.search.mv_bits.reset(in.search.mv);
    // The search's half-sample points from the reference's planes; a picture coded again from
    // the same reference finds the tiles made.
    in.search.half_samples = nullptr;
    if (!settings.all_skipped && in.search.filter == LumaFilter::bicubic) {
        if (!reference.half_samples.prepared(settings.rnd)) {
            reference.half_samples.prepare(reference.planes[0], settings.rnd);
        }
        in.search.half_samples = &reference.half_samples;
    }

    const BlockGrid& grid = in.grid;
    const std::size_t macroblock_count =
        static_cast<std::size_t>(grid.mb_width) * static_cast<std::size_t>(grid.mb_height);
    // Sized here and never cleared (clearing a whole 1080p picture's levels alone took as long
    // as coding a few rows, on one thread): each macroblock writes what is read of it.
    state_.field.reset(grid.mb_width, grid.mb_height);
    state_.intra.resize(macroblock_count * blocks_per_macroblock);
    state_.levels.resize(macroblock_count * blocks_per_macroblock * 64);
    state_.skipped.resize(macroblock_count);
    macroblocks_.resize(macroblock_count);
    filter_blocks_.resize(macroblock_count * blocks_per_macroblock);
    filter_edges_.resize(macroblock_count * blocks_per_macroblock);
    blocks_.resize(macroblock_count * blocks_per_macroblock);
    skip_plane_.width = four_mv_plane_.width = grid.mb_width;
    skip_plane_.height = four_mv_plane_.height = grid.mb_height;
    skip_plane_.bits.resize(macroblock_count);
    four_mv_plane_.bits.resize(macroblock_count);
    statistics_ = {};
    rows_.resize(static_cast<std::size_t>(grid.mb_height));
    for (Row& row : rows_) {
        row.events.clear();
        row.statistics = {};
        row.costs = {};
        std::fill_n(row.escapes, 3, EscapeTally{});
    }
    scratch_.resize(static_cast<std::size_t>(pool.threads()));
    coded_.reset(grid.mb_height, pool.threads() > 1);
    filtered_.reset();
    failed_.store(false, std::memory_order_relaxed);

    pool.run(grid.mb_height, [this](int mby, int worker) { code_row(mby, worker); });
    choose_tables();
    write(frame_count, pool);
    return statistics_.bits;
}

void PPictureCoder::set_macroblock_quantizers() {
    PPictureInputs& in = inputs_;
    in.mquant.clear();
    in.macroblock_q.clear();
    in.macroblock_lambda.clear();
    const std::vector<std::uint8_t>& wanted = in.settings.macroblock_pquant;
    const int pquant = in.settings.q.pquant;
    if (!in.settings.dquant || in.settings.all_skipped ||
        std::all_of(wanted.begin(), wanted.end(), [pquant](std::uint8_t q) { return q == pquant; })) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(in.grid.mb_width) * static_cast<std::size_t>(in.grid.mb_height);
    if (wanted.size() != count) {
        throw std::invalid_argument("vc1: one quantiser per macroblock expected");
    }
    // DQBILEVEL = 0 takes the half step away from the whole picture.
    in.settings.q = make_picture_quantizer(in.settings.q.pqindex, false, in.settings.q.non_uniform);
    in.mquant = wanted;
    in.macroblock_q.reserve(count);
    for (const std::uint8_t q : wanted) {
        in.macroblock_q.push_back(make_picture_quantizer(std::clamp<int>(q, 1, 31), false, in.settings.q.non_uniform));
        in.mquant[in.macroblock_q.size() - 1] = static_cast<std::uint8_t>(in.macroblock_q.back().pquant);
        in.macroblock_lambda.push_back(rd_lambda(in.macroblock_q.back()));
    }
}

void PPictureCoder::code_row(int mby, int worker) {
    const int width = inputs_.grid.mb_width;
    const int height = inputs_.grid.mb_height;
    PMacroblockCoder coder(inputs_, state_);
    PCandidates& candidates = scratch_[static_cast<std::size_t>(worker)];
    // Vector prediction, the search's starts and intra prediction read up to the macroblock
    // above-right.
    // Waiting for the row above, interpolate the half-sample tiles it reaches next (its own
    // tile row and the one below, which its searches read first), so that the wavefront's
    // leading rows find them made.
    const auto make_tiles_ahead = [&](int mbx) {
        HalfSamplePlanes* half = inputs_.search.half_samples;
        if (half == nullptr) return false;
        const int column = (16 * (mbx + 2) + HalfSamplePlanes::border) / HalfSamplePlanes::tile_width;
        const PaddedPlane& luma = inputs_.reference->planes[0];
        const McKernels& mc = inputs_.settings.dsp->mc;
        return half->make_ahead(mc, luma, mby, column, column + 2) ||
               half->make_ahead(mc, luma, mby + 1, column, column + 2);
    };
    if (!code_wavefront_row(
            coded_, failed_, mby, width, height, 2,
            [&](int mbx) {
                if (mbx + prefetch_distance < width) {
                    prefetch_macroblock(mbx + prefetch_distance, mby);
                }
                commit(mbx, mby, decide_p_macroblock(coder, mbx, mby, candidates));
            },
            make_tiles_ahead)) {
        return;
    }
    add_table_costs(mby);
    if (inputs_.settings.loop_filter) {
        // A row's edges across rows at its foot reach into the row below.
        const auto ready = [this, width, height](int row) {
            return !failed_.load(std::memory_order_relaxed) && coded_.reached(std::min(row + 1, height - 1), width);
        };
        filtered_.advance(height, ready, [this](int row) { filter_row(row); });
    }
}

void PPictureCoder::prefetch_macroblock(int mbx, int mby) const {
    // Every macroblock reads its source and the reference at its own place first (the skip
    // prediction), rows a plane's width apart that no prefetcher follows: on still content
    // those loads were most of a picture's stalls.
    for (int p = 0; p < 3; ++p) {
        const int size = p == 0 ? 16 : 8;
        const AlignedPlane& source = inputs_.source->planes[p];
        const PaddedPlane& reference = inputs_.reference->planes[p];
        const std::uint8_t* s =
            source.samples.data() + static_cast<std::ptrdiff_t>(size * mby) * source.width + size * mbx;
        const std::uint8_t* r = reference.at(size * mbx, size * mby);
        for (int y = 0; y < size; ++y) {
            __builtin_prefetch(s + static_cast<std::ptrdiff_t>(y) * source.width);
            __builtin_prefetch(r + static_cast<std::ptrdiff_t>(y) * reference.stride);
        }
    }
    if (inputs_.settings.effort.skip_unchanged) {
        state_.skipped.prefetch(mbx, mby, inputs_.grid.mb_width);
    }
}

void PPictureCoder::filter_row(int mby) {
    p_picture_row_edges(inputs_.grid, filter_blocks_, mby, filter_edges_);
    filter_macroblock_row(inputs_.grid, filter_edges_, inputs_.settings.q.pquant, *reconstruction_, mby,
                          inputs_.settings.dsp->loop_filter);
}

void PPictureCoder::commit(int mbx, int mby, const PMacroblockDecision& decision) {
    const PCandidate& c = *decision.chosen;
    const MacroblockMode mode = decision.mode;
    const bool hybrid = decision.hybrid;
    const MotionVector mv = decision.mv;
    Row& row = rows_[static_cast<std::size_t>(mby)];
    PCodingStatistics& statistics = row.statistics;
    const BlockGrid& grid = inputs_.grid;
    copy_macroblock_samples(c.samples, mbx, mby, *reconstruction_);
    if (inputs_.settings.effort.skip_unchanged) {
        if (decision.memory == SkipMemory::remember) {
            state_.skipped.remember(*inputs_.source, mbx, mby, inputs_.grid.mb_width, c.samples,
                                    inputs_.quantizer(mbx, mby));
        } else if (decision.memory == SkipMemory::forget) {
            state_.skipped.forget(mbx, mby, inputs_.grid.mb_width);
        }
    }
    // The plans are not cleared before a row: every field the layer reads for a macroblock of
    // this mode is written here (a skipped one's mode and hybrid bit; 4MV's blocks only with
    // four_mv; every block plan of a coded one), so whatever an earlier picture left is unread.
    const std::size_t m = static_cast<std::size_t>(mby * grid.mb_width + mbx);
    MacroblockPlan& plan = macroblocks_[m];
    plan.mode = mode;
    plan.hybrid = hybrid;
    plan.use_above = c.use_above;
    skip_plane_.bits[m] = mode == MacroblockMode::skipped ? 1 : 0;
    plan.four_mv = mode == MacroblockMode::inter && c.four_mv;
    four_mv_plane_.bits[m] = plan.four_mv ? 1 : 0;
    state_.field.set_macroblock(mbx, mby, mode == MacroblockMode::intra ? MotionVector{} : mv);
    MotionVector& largest = statistics.largest_vector;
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
            ++statistics.predictions_from_outside;
        }
    }
    if (plan.four_mv) {
        for (int b = 0; b < 4; ++b) {
            state_.field.set(2 * mbx + (b & 1), 2 * mby + (b >> 1), c.vectors[b]);
            plan.blocks[b] = c.block_vectors[b];
            note(c.vectors[b]);
        }
        ++statistics.four_mv_macroblocks;
    }
    const std::size_t first_block = m * blocks_per_macroblock;
    FilterBlock* filter = &filter_blocks_[first_block];
    if (mode == MacroblockMode::intra) {
        std::fill_n(filter, blocks_per_macroblock, FilterBlock::intra_block());
    } else {
        for (std::size_t b = first_block; b < first_block + blocks_per_macroblock; ++b) {
            // Inter blocks keep a DC of 0 from whenever they stopped being intra: the levels
            // (128 bytes a block) are written only then, not missed in the cache every picture.
            if (state_.intra[b] != 0) {
                state_.intra[b] = 0;
                state_.levels[64 * b] = 0;
            }
        }
        const MotionVector chroma = unrounded_chroma_vector(plan.four_mv ? four_mv_chroma_source(c.vectors) : mv);
        if (mode == MacroblockMode::skipped) {
            // Nothing coded: the vectors alone. Each block stored from the values, not copied
            // from the one before: a copy reloads the block's fields as one word before their
            // stores have left, and waited for them.
            const FilterBlock luma_block = FilterBlock::inter_block(mv.x, mv.y, TransformType::t8x8, 0);
            const FilterBlock chroma_block = FilterBlock::inter_block(chroma.x, chroma.y, TransformType::t8x8, 0);
            std::fill_n(filter, 4, luma_block);
            std::fill_n(filter + 4, 2, chroma_block);
            ++statistics.skipped_macroblocks;
            return;
        }
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const MotionVector v = b >= 4 ? chroma : plan.four_mv ? c.vectors[b] : mv;
            const bool coded = plan.four_mv && b < 4 ? c.block_vectors[b].coded : (c.cbpcy & cbpcy_bit(b)) != 0;
            const CodedTransform& t = c.transforms[b];
            filter[b] = FilterBlock::inter_block(v.x, v.y, t.size, coded ? t.pattern : 0);
        }
    }
    ++(mode == MacroblockMode::inter ? statistics.inter_macroblocks : statistics.intra_macroblocks);
    statistics.ac_predicted_macroblocks += mode == MacroblockMode::intra && c.ac_prediction ? 1 : 0;
    statistics.intra_beyond_motion += decision.intra_beyond_motion ? 1 : 0;
    plan.cbpcy = c.cbpcy;
    plan.ac_prediction = c.ac_prediction;
    plan.transform_macroblock_level =
        mode == MacroblockMode::inter && inputs_.settings.variable_transform && c.transform_macroblock_level;
    statistics.transform_per_macroblock += plan.transform_macroblock_level ? 1 : 0;
    plan.mv = c.mv;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
        block.dc_differential = c.dc_differential[b];
        const bool coded = plan.four_mv && b < 4 ? c.block_vectors[b].coded : (c.cbpcy & cbpcy_bit(b)) != 0;
        block.event_count = coded ? c.event_count[b] : 0;
        block.transform = c.transforms[b];
        if (coded && mode == MacroblockMode::inter) {
            ++statistics.inter_blocks_by_transform[static_cast<int>(block.transform.size)];
        }
        block.first_event = static_cast<std::uint32_t>(row.events.size());
        row.events.insert(row.events.end(), c.events[b], c.events[b] + block.event_count);
    }
}

}  // namespace vc1
