#include "picture_coder.h"

#include <algorithm>

namespace vc1 {
namespace {

// The direction counts only with AC prediction on. It is the one the DC predictor was taken from,
// so the scan needs no signalling of its own.
const std::uint8_t* intra_scan(bool ac_prediction, Direction direction) {
    if (!ac_prediction) {
        return tables::scan_intra;
    }
    return direction == Direction::left ? tables::scan_acpred_left : tables::scan_acpred_top;
}

}  // namespace

// Usable only after choose_tables(), since it reads the picture's chosen tables. Blocks 0-3 take
// the luma index, blocks 4 and 5 the chroma index.
const tables::AcCodingSet& PictureCoder::ac_set(int block) const {
    const PictureTables& t = statistics_.tables;
    return intra_ac_set(block, block < 4 ? t.luma_ac : t.chroma_ac, q_.pqindex);
}

// Prices one way of coding the macroblock into candidate, and as a side effect overwrites the
// macroblock's six entries in coded_flags_. A caller that tries both ways has to keep the flags of
// the way it chooses.
void PictureCoder::analyse_macroblock(int mbx, int mby, bool ac_prediction, Candidate& candidate) {
    const BlockGrid& grid = levels_->grid;
    const std::int16_t* levels = levels_->levels.data();
    const int edge = tables::dc_edge_predictor[q_.pquant];
    // The picture's own mode-3 sizes are known only after every row is tallied, so escapes are
    // priced with the largest sizes here.
    const Mode3Sizes sizes = largest_mode3_sizes(q_.pquant);
    candidate.bits = 0;
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        const int index = grid.index(mbx, mby, b);
        const std::int16_t* own = levels + 64 * index;
        const DcPrediction dc = predict_dc(grid, levels, mbx, mby, b, edge);
        std::int16_t transmitted[64];
        // The subtraction works on a copy because neighbouring blocks predict from the final
        // levels, not from the differences.
        std::copy(own, own + 64, transmitted);
        if (ac_prediction) {
            int predicted[7];
            predict_ac(grid, levels, mbx, mby, b, dc.direction, predicted);
            const std::uint8_t* positions = ac_prediction_positions(dc.direction);
            for (int k = 0; k < 7; ++k) {
                // A level of 5 predicted as 3 is sent as 2, and one predicted exactly drops out. A
                // zero level predicted as 3 becomes -3, so prediction can also add events.
                transmitted[positions[k]] = static_cast<std::int16_t>(transmitted[positions[k]] - predicted[k]);
            }
        }
        BlockPlan& plan = candidate.blocks[b];
        // DC is predicted whether or not AC prediction is on, so this value is the same in both
        // candidates.
        plan.dc_differential = static_cast<std::int16_t>(own[0] - dc.predictor);
        const int count =
            collect_ac_events(collect_, transmitted, intra_scan(ac_prediction, dc.direction), candidate.events[b]);
        plan.event_count = static_cast<std::uint8_t>(count);
        // The flag covers AC events only. A block with nothing but a DC level counts as uncoded,
        // and write_row() still sends its DC differential.
        coded_flags_[static_cast<std::size_t>(index)] = count > 0 ? 1 : 0;
        // The decision uses the default tables of the picture's quantiser.
        const tables::AcCodingSet& set = intra_ac_set(b, 0, q_.pqindex);
        // DC bits and the ACPRED bit are left out of the sum: they cost the same either way and
        // cannot change the comparison.
        candidate.bits += ac_events_bits(set, candidate.events[b], count, sizes);
    }
    int cbpcy = 0;
    // A second loop, so that the flags of all six blocks are in place before any is used to
    // predict another.
    for (int b = 0; b < blocks_per_macroblock; ++b) {
        bool bit = coded_flags_[static_cast<std::size_t>(grid.index(mbx, mby, b))] != 0;
        if (b < 4) {
            // Luma bits say whether the flag differs from its prediction: coded and predicted
            // coded gives 0, uncoded but predicted coded gives 1. Chroma flags go out as they are.
            bit = bit != predict_coded_flag(grid, coded_flags_.data(), mbx, mby, b);
        }
        cbpcy |= bit ? cbpcy_bit(b) : 0;
    }
    candidate.cbpcy = static_cast<std::uint8_t>(cbpcy);
    candidate.bits += tables::i_cbpcy[cbpcy].length;
}

std::int64_t PictureCoder::plan(const PictureQuantizer& q, const PictureLevels& levels, WorkerPool& pool) {
    q_ = q;
    levels_ = &levels;
    const BlockGrid& grid = levels.grid;
    const std::size_t macroblock_count =
        static_cast<std::size_t>(grid.mb_width) * static_cast<std::size_t>(grid.mb_height);
    // Every entry is written by its row before anything reads it.
    macroblocks_.resize(macroblock_count);
    blocks_.resize(macroblock_count * blocks_per_macroblock);
    coded_flags_.resize(macroblock_count * blocks_per_macroblock);
    rows_.resize(static_cast<std::size_t>(grid.mb_height));
    candidates_.resize(static_cast<std::size_t>(pool.threads()));
    // choose_tables() adds to the AC prediction count, so without this reset the previous
    // picture's macroblocks would be counted again.
    statistics_ = {};
    planned_.reset(grid.mb_height, pool.threads() > 1);
    failed_.store(false, std::memory_order_relaxed);

    pool.run(grid.mb_height,
             [this](int mby, int) { rows_[static_cast<std::size_t>(mby)].events_room = row_events_bound(mby); });
    std::size_t events = 0;
    for (Row& row : rows_) {
        // A running sum gives the rows disjoint ranges: bounds of 100, 80 and 120 start at 0, 100
        // and 180 in an array of 300. Rows can then store events side by side without locking.
        row.first_event = events;
        events += row.events_room;
    }
    // Sized before the planning pass, since a reallocation while rows are writing would move the
    // events under them.
    events_.resize(events);
    pool.run(grid.mb_height,
             [this](int mby, int worker) { plan_row(mby, candidates_[static_cast<std::size_t>(worker)]); });
    // Has to stand between the two passes: it needs every row's costs, and both count_row_bits()
    // and header_bits() read the tables and mode-3 sizes it sets.
    choose_tables();
    pool.run(grid.mb_height, [this](int mby, int) { count_row_bits(mby); });
    std::int64_t bits = header_bits();
    for (const Row& row : rows_) {
        bits += row.bits;
    }
    statistics_.bits = bits;
    return bits;
}

std::size_t PictureCoder::row_events_bound(int mby) const {
    const BlockGrid& grid = levels_->grid;
    const std::int16_t* levels = levels_->levels.data() + 64 * grid.index(0, mby, 0);
    std::size_t bound = 0;
    for (int block = 0; block < grid.mb_width * blocks_per_macroblock; ++block, levels += 64) {
        // AC prediction changes the first row or column only: 7 levels.
        const auto nonzero = static_cast<std::size_t>(64 - std::count(levels + 1, levels + 64, 0) - 1);
        // With 60 of the 63 AC levels zero, nonzero is 64 - 60 - 1 = 3 and the bound 10. A block
        // with 60 non-zero levels would reach 67 and is held to 63, the number of AC positions.
        bound += std::min<std::size_t>(nonzero + 7, 63);
    }
    return bound;
}

void PictureCoder::plan_row(int mby, Candidates& candidates) {
    const BlockGrid& grid = levels_->grid;
    Row& row = rows_[static_cast<std::size_t>(mby)];
    row.event_count = 0;
    row.ac_predicted_macroblocks = 0;
    // CBPCY prediction reads the macroblock above; DC and AC prediction read final levels.
    const bool finished = code_wavefront_row(planned_, failed_, mby, grid.mb_width, grid.mb_height, 1, [&](int mbx) {
        // Greedy per macroblock: code it both ways and keep the cheaper, with the chosen way's
        // coded flags in place for later predictions.
        analyse_macroblock(mbx, mby, true, candidates[1]);
        std::uint8_t* flags = coded_flags_.data() + grid.index(mbx, mby, 0);
        std::uint8_t predicted_flags[blocks_per_macroblock];
        // The second analysis overwrites the same six flags, so those of the predicted way are set
        // aside first.
        std::copy_n(flags, blocks_per_macroblock, predicted_flags);
        analyse_macroblock(mbx, mby, false, candidates[0]);
        // A tie goes to coding without AC prediction.
        const bool ac_prediction = candidates[1].bits < candidates[0].bits;
        if (ac_prediction) {
            std::copy_n(predicted_flags, blocks_per_macroblock, flags);
        }
        const Candidate& chosen = candidates[ac_prediction ? 1 : 0];
        MacroblockPlan& mb = macroblocks_[static_cast<std::size_t>(mby * grid.mb_width + mbx)];
        mb.cbpcy = chosen.cbpcy;
        mb.ac_prediction = ac_prediction;
        row.ac_predicted_macroblocks += ac_prediction ? 1 : 0;
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            BlockPlan block = chosen.blocks[b];
            // The index is absolute within events_, so later passes can read a block's events
            // without knowing its row's range.
            block.first_event = static_cast<std::uint32_t>(row.first_event + row.event_count);
            std::copy_n(chosen.events[b], block.event_count, events_.begin() + block.first_event);
            row.event_count += block.event_count;
            blocks_[static_cast<std::size_t>(grid.index(mbx, mby, b))] = block;
        }
    });
    if (!finished) {
        // The remaining macroblocks of a row that stopped early have no plan for this picture, so
        // their costs must not be tallied.
        return;
    }
    add_row_costs(mby);
}

// Runs at the end of each row's own task, which leaves choose_tables() only a short sum over rows
// on the calling thread.
void PictureCoder::add_row_costs(int mby) {
    // Every table's cost and escapes, for the choice after the rows.
    Row& row = rows_[static_cast<std::size_t>(mby)];
    const Mode3Sizes sizes = largest_mode3_sizes(q_.pquant);
    // rows_ is resized, not rebuilt, between pictures, so the last picture's sums are still here
    // and must be cleared.
    std::fill_n(row.luma_costs, 3, 0);
    std::fill_n(row.chroma_costs, 3, 0);
    std::fill_n(row.dc_costs, 2, 0);
    std::fill_n(row.luma_escapes, 3, EscapeTally{});
    std::fill_n(row.chroma_escapes, 3, EscapeTally{});
    const std::size_t width = static_cast<std::size_t>(levels_->grid.mb_width) * blocks_per_macroblock;
    const std::size_t first = width * static_cast<std::size_t>(mby);
    for (std::size_t i = first; i < first + width; ++i) {
        // Blocks lie six to a macroblock, so index 13 is block 1 of macroblock 2.
        const int b = static_cast<int>(i % blocks_per_macroblock);
        const BlockPlan& block = blocks_[i];
        for (int t = 0; t < 2; ++t) {
            row.dc_costs[t] += dc_differential_bits(dc_differential_table(b, t), block.dc_differential, q_.pquant);
        }
        std::int64_t* costs = b < 4 ? row.luma_costs : row.chroma_costs;
        EscapeTally* escapes = b < 4 ? row.luma_escapes : row.chroma_escapes;
        add_three_sets(intra_three_sets(b, q_.pqindex), events_.data() + block.first_event, block.event_count, sizes,
                       costs, escapes);
    }
}

void PictureCoder::choose_tables() {
    // Luma AC, chroma AC and DC costs are independent of each other: pick each minimum.
    std::int64_t luma[3] = {0, 0, 0};
    std::int64_t chroma[3] = {0, 0, 0};
    std::int64_t dc[2] = {0, 0};
    for (const Row& row : rows_) {
        statistics_.ac_predicted_macroblocks += row.ac_predicted_macroblocks;
        for (int t = 0; t < 3; ++t) {
            luma[t] += row.luma_costs[t];
            chroma[t] += row.chroma_costs[t];
        }
        for (int t = 0; t < 2; ++t) {
            dc[t] += row.dc_costs[t];
        }
    }
    PictureTables& chosen = statistics_.tables;
    // Of equal costs the lowest index wins: 900, 850, 850 picks table 1. The DC choice below
    // likewise keeps table 0 on a tie.
    chosen.luma_ac = static_cast<int>(std::min_element(luma, luma + 3) - luma);
    chosen.chroma_ac = static_cast<int>(std::min_element(chroma, chroma + 3) - chroma);
    chosen.dc = dc[1] < dc[0] ? 1 : 0;

    EscapeTally tally;
    for (const Row& row : rows_) {
        // Which events need an escape depends on the table, so only the tallies of the chosen
        // tables count.
        tally.add(row.luma_escapes[chosen.luma_ac]);
        tally.add(row.chroma_escapes[chosen.chroma_ac]);
    }
    std::copy(tally.escapes, tally.escapes + 4, statistics_.escapes);
    // Replaces the largest sizes assumed so far with sizes fitted to the escapes that will be
    // written.
    statistics_.mode3_sizes = tally.mode3_sizes(q_.pquant);
}

// Adds up the same elements that write_row() puts out, so a change to one needs the same change in
// the other. The mode-3 size fields are left to header_bits(), as they occur once per picture and
// not per row.
void PictureCoder::count_row_bits(int mby) {
    Row& row = rows_[static_cast<std::size_t>(mby)];
    const Mode3Sizes& sizes = statistics_.mode3_sizes;
    const std::size_t width = static_cast<std::size_t>(levels_->grid.mb_width);
    std::int64_t bits = 0;
    for (std::size_t m = width * static_cast<std::size_t>(mby); m < width * static_cast<std::size_t>(mby + 1); ++m) {
        // The extra bit is ACPRED.
        bits += tables::i_cbpcy[macroblocks_[m].cbpcy].length + 1;
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
            bits +=
                dc_differential_bits(dc_differential_table(b, statistics_.tables.dc), block.dc_differential, q_.pquant);
            bits += ac_events_bits(ac_set(b), events_.data() + block.first_event, block.event_count, sizes);
        }
    }
    row.bits = bits;
}

std::int64_t PictureCoder::header_bits() const {
    BitWriter header;
    // The frame count is not known until write(), so 0 stands in. The total is exact as long as
    // the field's width does not depend on its value.
    write_i_picture_header(header, 0, q_, statistics_.tables, mvrange_, picture_code_);
    std::int64_t bits = header.bit_count();
    const Mode3Sizes& sizes = statistics_.mode3_sizes;
    if (statistics_.escapes[static_cast<int>(EscapeMode::fixed_length)] > 0) {
        bits += (sizes.small_quantizer ? tables::esc3_level_size_a[sizes.level_bits]
                                       : tables::esc3_level_size_b[sizes.level_bits])
                    .length;
        bits += tables::esc3_run_size[sizes.run_bits].length;
    }
    return bits;
}

std::vector<std::uint8_t> PictureCoder::write(int frame_count, WorkerPool& pool, int beside_tasks,
                                              const std::function<void(int)>& beside) {
    BitWriter out;
    write_i_picture_header(out, frame_count, q_, statistics_.tables, mvrange_, picture_code_);
    // The mode-3 sizes go out with the picture's first mode-3 escape.
    bool fixed_length_above = false;
    const auto fixed_length = static_cast<int>(EscapeMode::fixed_length);
    for (Row& row : rows_) {
        // Set before this row's own escapes are added, so it speaks only of the rows above. Rows
        // with 0, 2 and 1 mode-3 escapes get false, false and true, and the second row sends the
        // sizes.
        row.mode3_sizes_sent = fixed_length_above;
        fixed_length_above |= row.luma_escapes[statistics_.tables.luma_ac].escapes[fixed_length] > 0 ||
                              row.chroma_escapes[statistics_.tables.chroma_ac].escapes[fixed_length] > 0;
        // Allocated and freed here, not on the workers: a worker's allocations freed on this
        // thread stay in this thread's allocator cache, which then creeps up over a recording.
        row.bitstream.reserve(static_cast<std::size_t>(row.bits / 8 + 1));
    }
    // With 2 beside tasks, tasks 0 and 1 are theirs and task 2 is macroblock row 0.
    pool.run(beside_tasks + static_cast<int>(rows_.size()), [&](int task, int) {
        if (task < beside_tasks) {
            beside(task);
        } else {
            write_row(task - beside_tasks);
        }
    });
    for (Row& row : rows_) {
        // A row can end in the middle of a byte, so the join goes by bit count, in row order.
        out.append(row.bitstream, row.bit_count);
        // Nothing of a row's layer is kept between pictures, so the heap stays as flat as before.
        std::vector<std::uint8_t>().swap(row.bitstream);
    }
    return out.finish();
}

void PictureCoder::write_row(int mby) {
    Row& row = rows_[static_cast<std::size_t>(mby)];
    // Takes over the buffer reserved in write() and hands it back at the end.
    BitWriter out(std::move(row.bitstream));
    AcWriter ac(statistics_.mode3_sizes, row.mode3_sizes_sent);
    const int dc = statistics_.tables.dc;
    const std::size_t width = static_cast<std::size_t>(levels_->grid.mb_width);
    for (std::size_t m = width * static_cast<std::size_t>(mby); m < width * static_cast<std::size_t>(mby + 1); ++m) {
        const MacroblockPlan& mb = macroblocks_[m];
        out.put(tables::i_cbpcy[mb.cbpcy]);
        out.put(mb.ac_prediction ? 1 : 0, 1);
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
            write_dc_differential(out, dc_differential_table(b, dc), block.dc_differential, q_.pquant);
            ac.write(out, ac_set(b), events_.data() + block.first_event, block.event_count);
        }
    }
    // Read before finish() closes the writer, because the join needs the number of bits written,
    // not of bytes.
    row.bit_count = out.bit_count();
    row.bitstream = out.finish();
}

}  // namespace vc1
