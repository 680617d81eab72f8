#include "picture_coder.h"

#include <algorithm>

#include "coding_sets.h"

namespace vc1 {
namespace {

const std::uint8_t* intra_scan(bool ac_prediction, Direction direction) {
    if (!ac_prediction) {
        return tables::scan_intra;
    }
    return direction == Direction::left ? tables::scan_acpred_left : tables::scan_acpred_top;
}

}  // namespace

const tables::AcCodingSet& PictureCoder::ac_set(int block) const {
    const PictureTables& t = statistics_.tables;
    return intra_ac_set(block, block < 4 ? t.luma_ac : t.chroma_ac, q_.pqindex);
}

void PictureCoder::analyse_macroblock(int mbx, int mby, bool ac_prediction, Candidate& candidate) {
    const BlockGrid& grid = levels_->grid;
    const std::int16_t* levels = levels_->levels.data();
    const int edge = tables::dc_edge_predictor[q_.pquant];
    const Mode3Sizes sizes = largest_mode3_sizes(q_.pquant);
    candidate.bits = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        const int index = grid.index(mbx, mby, b);
        const std::int16_t* own = levels + 64 * index;
        const DcPrediction dc = predict_dc(grid, levels, mbx, mby, b, edge);
        int transmitted[64];
        std::copy(own, own + 64, transmitted);
        if (ac_prediction) {
            int predicted[7];
            predict_ac(grid, levels, mbx, mby, b, dc.direction, predicted);
            const std::uint8_t* positions = ac_prediction_positions(dc.direction);
            for (int k = 0; k < 7; ++k) {
                transmitted[positions[k]] -= predicted[k];
            }
        }
        BlockPlan& plan = candidate.blocks[b];
        plan.dc_differential = static_cast<std::int16_t>(own[0] - dc.predictor);
        const int count = collect_ac_events(transmitted, intra_scan(ac_prediction, dc.direction), candidate.events[b]);
        plan.event_count = static_cast<std::uint8_t>(count);
        coded_flags_[static_cast<std::size_t>(index)] = count > 0 ? 1 : 0;
        // The decision uses the default tables of the picture's quantiser.
        const tables::AcCodingSet& set = intra_ac_set(b, 0, q_.pqindex);
        candidate.bits += ac_events_bits(set, candidate.events[b], count, sizes);
    }
    int cbpcy = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        bool bit = coded_flags_[static_cast<std::size_t>(grid.index(mbx, mby, b))] != 0;
        if (b < 4) {
            bit = bit != predict_coded_flag(grid, coded_flags_.data(), mbx, mby, b);
        }
        cbpcy |= bit ? cbpcy_bit(b) : 0;
    }
    candidate.cbpcy = static_cast<std::uint8_t>(cbpcy);
    candidate.bits += tables::i_cbpcy[cbpcy].length;
}

std::int64_t PictureCoder::plan(const PictureQuantizer& q, const PictureLevels& levels) {
    q_ = q;
    levels_ = &levels;
    const BlockGrid& grid = levels.grid;
    const std::size_t macroblock_count =
        static_cast<std::size_t>(grid.mb_width) * static_cast<std::size_t>(grid.mb_height);
    macroblocks_.assign(macroblock_count, {});
    blocks_.assign(macroblock_count * blocks_per_macroblock, {});
    coded_flags_.assign(macroblock_count * blocks_per_macroblock, 0);
    events_.clear();
    statistics_ = {};

    for (int mby = 0; mby < grid.mb_height; ++mby) {
        for (int mbx = 0; mbx < grid.mb_width; ++mbx) {
            // Greedy per macroblock: code it both ways and keep the cheaper. Analysing the
            // chosen way last leaves its coded flags in place for later predictions.
            analyse_macroblock(mbx, mby, true, candidates_[1]);
            analyse_macroblock(mbx, mby, false, candidates_[0]);
            const bool ac_prediction = candidates_[1].bits < candidates_[0].bits;
            if (ac_prediction) {
                analyse_macroblock(mbx, mby, true, candidates_[1]);
            }
            const Candidate& chosen = candidates_[ac_prediction ? 1 : 0];
            MacroblockPlan& mb = macroblocks_[static_cast<std::size_t>(mby * grid.mb_width + mbx)];
            mb.cbpcy = chosen.cbpcy;
            mb.ac_prediction = ac_prediction;
            statistics_.ac_predicted_macroblocks += ac_prediction ? 1 : 0;
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                BlockPlan block = chosen.blocks[b];
                block.first_event = static_cast<std::uint32_t>(events_.size());
                events_.insert(events_.end(), chosen.events[b], chosen.events[b] + block.event_count);
                blocks_[static_cast<std::size_t>(grid.index(mbx, mby, b))] = block;
            }
        }
    }
    choose_tables();
    choose_mode3_sizes();
    statistics_.bits = count_bits();
    return statistics_.bits;
}

void PictureCoder::choose_tables() {
    // Luma AC, chroma AC and DC costs are independent of each other: pick each minimum.
    const Mode3Sizes sizes = largest_mode3_sizes(q_.pquant);
    std::int64_t luma[3] = {0, 0, 0};
    std::int64_t chroma[3] = {0, 0, 0};
    std::int64_t dc[2] = {0, 0};
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const int b = static_cast<int>(i % blocks_per_macroblock);
        const BlockPlan& block = blocks_[i];
        for (int t = 0; t < 2; ++t) {
            dc[t] += dc_differential_bits(dc_differential_table(b, t), block.dc_differential, q_.pquant);
        }
        std::int64_t* costs = b < 4 ? luma : chroma;
        for (int t = 0; t < 3; ++t) {
            const tables::AcCodingSet& set = intra_ac_set(b, t, q_.pqindex);
            costs[t] += ac_events_bits(set, events_.data() + block.first_event, block.event_count, sizes);
        }
    }
    PictureTables& chosen = statistics_.tables;
    chosen.luma_ac = static_cast<int>(std::min_element(luma, luma + 3) - luma);
    chosen.chroma_ac = static_cast<int>(std::min_element(chroma, chroma + 3) - chroma);
    chosen.dc = dc[1] < dc[0] ? 1 : 0;
}

void PictureCoder::choose_mode3_sizes() {
    EscapeTally tally;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const BlockPlan& block = blocks_[i];
        tally.add(ac_set(static_cast<int>(i % blocks_per_macroblock)), events_.data() + block.first_event,
                  block.event_count);
    }
    std::copy(tally.escapes, tally.escapes + 4, statistics_.escapes);
    statistics_.mode3_sizes = tally.mode3_sizes(q_.pquant);
}

std::int64_t PictureCoder::count_bits() {
    BitWriter header;
    write_i_picture_header(header, 0, q_, statistics_.tables, mvrange_, picture_code_);
    std::int64_t bits = header.bit_count();
    const Mode3Sizes& sizes = statistics_.mode3_sizes;
    for (const MacroblockPlan& mb : macroblocks_) {
        bits += tables::i_cbpcy[mb.cbpcy].length + 1;
    }
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const int b = static_cast<int>(i % blocks_per_macroblock);
        const BlockPlan& block = blocks_[i];
        bits += dc_differential_bits(dc_differential_table(b, statistics_.tables.dc), block.dc_differential, q_.pquant);
        const tables::AcCodingSet& set = ac_set(b);
        bits += ac_events_bits(set, events_.data() + block.first_event, block.event_count, sizes);
    }
    if (statistics_.escapes[static_cast<int>(EscapeMode::fixed_length)] > 0) {
        bits += (sizes.small_quantizer ? tables::esc3_level_size_a[sizes.level_bits]
                                       : tables::esc3_level_size_b[sizes.level_bits])
                    .length;
        bits += tables::esc3_run_size[sizes.run_bits].length;
    }
    return bits;
}

std::vector<std::uint8_t> PictureCoder::write(int frame_count) {
    BitWriter out;
    write_i_picture_header(out, frame_count, q_, statistics_.tables, mvrange_, picture_code_);
    AcWriter ac(statistics_.mode3_sizes);
    const int dc = statistics_.tables.dc;
    for (std::size_t m = 0; m < macroblocks_.size(); ++m) {
        const MacroblockPlan& mb = macroblocks_[m];
        out.put(tables::i_cbpcy[mb.cbpcy]);
        out.put(mb.ac_prediction ? 1 : 0, 1);
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
            write_dc_differential(out, dc_differential_table(b, dc), block.dc_differential, q_.pquant);
            ac.write(out, ac_set(b), events_.data() + block.first_event, block.event_count);
        }
    }
    return out.finish();
}

}  // namespace vc1
