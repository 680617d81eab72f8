/*
 * Turns the macroblock plans and AC events of a coded P picture into its bitstream.
 * add_table_costs prices one row under each candidate table and leaves the sums in that row;
 * choose_tables adds the rows up and settles the tables, the mode-3 sizes and the transform
 * signalling; write then has write_row code each row into a buffer of its own and joins the
 * buffers behind the header and bitplanes. The steps depend on each other in that order. Threads
 * share the plans and choices for reading only, and each row's task writes to its own Row, so the
 * result does not depend on scheduling.
 */
#include "p_picture_coder.h"

#include <algorithm>
#include <cstdlib>

namespace vc1 {

// Sums entry by entry, so each table's total stays separate and the tables can be compared over
// the whole picture.
void PPictureCoder::TableCosts::add(const TableCosts& other) {
    for (int t = 0; t < 4; ++t) {
        mv[t] += other.mv[t];
        cbp[t] += other.cbp[t];
    }
    for (int t = 0; t < 3; ++t) {
        ac[t] += other.ac[t];
    }
    for (int t = 0; t < 2; ++t) {
        dc[t] += other.dc[t];
    }
}

// The block number matters only for intra blocks, whose set may differ between luma and chroma;
// inter blocks share one set for a given table and PQINDEX.
const tables::AcCodingSet& PPictureCoder::ac_set(bool intra, int block, int table) const {
    const int pqindex = inputs_.settings.q.pqindex;
    return intra ? intra_ac_set(block, table, pqindex) : inter_ac_set(table, pqindex);
}

// Adds to the row's costs and escape tallies without clearing them, so both have to be zero when a
// picture's row gets here. It touches no other row's data.
void PPictureCoder::add_table_costs(int mby) {
    const int pquant = inputs_.settings.q.pquant;
    const int pqindex = inputs_.settings.q.pqindex;
    // The real mode-3 sizes follow from the escapes of the chosen AC table, which is not known
    // yet, so escapes are priced with the largest sizes.
    const Mode3Sizes largest = largest_mode3_sizes(pquant, inputs_.per_macroblock());
    const ThreeSets& inter_sets = inter_three_sets(pqindex);
    Row& row = rows_[static_cast<std::size_t>(mby)];
    TableCosts& costs = row.costs;
    const int width = inputs_.grid.mb_width;
    for (int mbx = 0; mbx < width; ++mbx) {
        const std::size_t m = static_cast<std::size_t>(mby * width + mbx);
        const MacroblockPlan& plan = macroblocks_[m];
        // A skipped macroblock sends no vector data, CBPCY or coefficients, so no table choice
        // changes its cost.
        if (plan.mode == MacroblockMode::skipped) {
            continue;
        }
        const bool more = plan.cbpcy != 0;
        const bool intra = plan.mode == MacroblockMode::intra;
        const int mquant = inputs_.quantizer(mbx, mby).pquant;
        for (int t = 0; t < 4; ++t) {
            MvCodingContext context = inputs_.search.mv;
            context.table = t;
            // With four vectors CBPCY is priced even when it is zero, because write_row sends it
            // unconditionally here. The continue below moves on to the next table, not the next
            // macroblock; the blocks are still priced afterwards.
            if (plan.four_mv) {
                for (const BlockVector& v : plan.blocks) {
                    costs.mv[t] += v.sent ? mv_data_bits(context, v.mv, v.coded) : 0;
                }
                costs.cbp[t] += tables::p_cbpcy[t][plan.cbpcy].length;
                continue;
            }
            // With one vector, whether coefficients follow is coded inside the vector data, so
            // CBPCY costs bits only when it is not zero.
            costs.mv[t] += mv_data_bits(context, plan.mv, more);
            costs.cbp[t] += more ? tables::p_cbpcy[t][plan.cbpcy].length : 0;
        }
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
            // The intra test sits in the loop condition, so inter blocks leave at once. Intra
            // blocks pay for a DC differential even without AC events.
            for (int t = 0; intra && t < 2; ++t) {
                costs.dc[t] += dc_differential_bits(dc_differential_table(b, t), block.dc_differential, mquant);
            }
            // One pass over the block's events prices all three AC tables and tallies their
            // escapes, since the same event can be a regular code in one table and an escape in
            // another.
            add_three_sets(intra ? intra_three_sets(b, pqindex) : inter_sets, row.events.data() + block.first_event,
                           block.event_count, largest, costs.ac, row.escapes);
        }
    }
}

// Needs the costs and counts of every row to be complete. The counts are added to statistics_,
// which therefore must start the picture at zero.
void PPictureCoder::choose_tables() {
    TableCosts costs;
    for (const Row& row : rows_) {
        costs.add(row.costs);
        const PCodingStatistics& r = row.statistics;
        PCodingStatistics& s = statistics_;
        s.skipped_macroblocks += r.skipped_macroblocks;
        s.inter_macroblocks += r.inter_macroblocks;
        s.intra_macroblocks += r.intra_macroblocks;
        s.intra_beyond_motion += r.intra_beyond_motion;
        s.four_mv_macroblocks += r.four_mv_macroblocks;
        s.ac_predicted_macroblocks += r.ac_predicted_macroblocks;
        for (int t = 0; t < 4; ++t) {
            s.inter_blocks_by_transform[t] += r.inter_blocks_by_transform[t];
        }
        s.transform_per_macroblock += r.transform_per_macroblock;
        // The maximum is taken per component, so the result may be a vector no macroblock has:
        // rows with (12, 3) and (5, 9) give (12, 9).
        s.largest_vector = {std::max(s.largest_vector.x, r.largest_vector.x),
                            std::max(s.largest_vector.y, r.largest_vector.y)};
        s.predictions_from_outside += r.predictions_from_outside;
    }
    // min_element returns the first minimum, so a tie goes to the lower index: costs of 900, 850,
    // 850 and 870 choose table 1. The DC choice below keeps table 0 on a tie for the same effect.
    statistics_.mv_table = static_cast<int>(std::min_element(costs.mv, costs.mv + 4) - costs.mv);
    statistics_.cbp_table = static_cast<int>(std::min_element(costs.cbp, costs.cbp + 4) - costs.cbp);
    statistics_.ac_table = static_cast<int>(std::min_element(costs.ac, costs.ac + 3) - costs.ac);
    statistics_.dc_table = costs.dc[1] < costs.dc[0] ? 1 : 0;

    // Escapes depend on the AC table, so the rows' tallies can only be summed, and the mode-3
    // sizes derived, once that table is chosen.
    EscapeTally escapes;
    for (const Row& row : rows_) {
        escapes.add(row.escapes[statistics_.ac_table]);
    }
    std::copy(escapes.escapes, escapes.escapes + 4, statistics_.escapes);
    mode3_sizes_ = escapes.mode3_sizes(inputs_.settings.q.pquant, inputs_.per_macroblock());

    // A picture whose coded inter blocks are all 8x8 says so once instead of per macroblock.
    transform_level_ = TransformSignallingLevel::none;
    if (inputs_.settings.variable_transform) {
        // Also true when the picture has no coded inter block at all; it then takes the
        // picture-level signal too.
        const bool all_8x8 = statistics_.inter_blocks_by_transform[1] == 0 &&
                             statistics_.inter_blocks_by_transform[2] == 0 &&
                             statistics_.inter_blocks_by_transform[3] == 0;
        transform_level_ = all_8x8 ? TransformSignallingLevel::picture_8x8 : TransformSignallingLevel::macroblock;
        if (all_8x8) {
            // No macroblock sends its transform type in this case, so the count gathered while
            // coding no longer applies.
            statistics_.transform_per_macroblock = 0;
        }
    }
    statistics_.transform_per_picture = transform_level_ == TransformSignallingLevel::picture_8x8;
}

// Relies on choose_tables having set the tables, mode3_sizes_ and transform_level_. The rows'
// buffers are filled in parallel, but joined on the calling thread.
void PPictureCoder::write(int frame_count, WorkerPool& pool) {
    const PPictureTables picture_tables{statistics_.mv_table, statistics_.cbp_table, statistics_.ac_table,
                                        statistics_.dc_table};
    LayerCoding coding;
    coding.tables = picture_tables;
    coding.variable_transform = transform_level_ == TransformSignallingLevel::macroblock;
    coding.tt_table = transform_table_index(inputs_.settings.q.pquant);
    coding.mv = inputs_.search.mv;
    coding.mv.table = picture_tables.mv;
    // The mode-3 sizes go out with the picture's first mode-3 escape.
    bool fixed_length_above = false;
    // Rows are written concurrently and cannot ask each other whether the sizes went out, so this
    // is settled beforehand. The flag is stored before the row's own escapes count: with 0, 2, 0
    // and 1 fixed-length escapes in four rows, the flags are false, false, true, true, and row 1
    // sends the sizes.
    for (Row& row : rows_) {
        row.mode3_sizes_sent = fixed_length_above;
        fixed_length_above |= row.escapes[picture_tables.ac].escapes[static_cast<int>(EscapeMode::fixed_length)] > 0;
    }
    // Each bitplane's choice among its 13 ways of coding and the rows' layers in one job, the
    // choices first: a second job's hand-over cost more than their tail, and a raw bitplane,
    // which puts its bits in the layers, is rare enough to write those again for.
    const int planes = inputs_.mixed() ? 2 : 1;
    // The lowest task numbers are the bitplanes: in a mixed picture tasks 0 and 1 choose codings
    // and task 2 writes row 0. Both raw flags are still false here, so the rows come out without
    // plane bits.
    pool.run(planes + inputs_.grid.mb_height, [&](int task, int) {
        if (task >= planes) {
            write_row(task - planes, coding);
        } else if (task == 0) {
            skip_coding_ = cheapest_bitplane_coding(skip_plane_);
        } else {
            four_mv_coding_ = cheapest_bitplane_coding(four_mv_plane_);
        }
    });
    statistics_.skip_plane_mode = skip_coding_.mode;
    if (inputs_.mixed()) {
        statistics_.four_mv_plane_mode = four_mv_coding_.mode;
    }
    // The modes are known only after the job has ended; setting the flags earlier would change
    // `coding` while rows read it. four_mv_coding_ is chosen only for mixed pictures, hence the
    // extra test.
    coding.raw_skip = skip_coding_.mode == tables::Imode::raw;
    coding.raw_four_mv = inputs_.mixed() && four_mv_coding_.mode == tables::Imode::raw;
    if (coding.raw_skip || coding.raw_four_mv) {
        // Writing a row again is harmless to the result: write_row starts with an empty BitWriter
        // and replaces both the buffer and its bit count.
        pool.run(inputs_.grid.mb_height, [this, &coding](int mby, int) { write_row(mby, coding); });
    }

    BitWriter out;
    write_p_picture_header_start(out, frame_count, inputs_.settings.q, inputs_.settings.mvrange, inputs_.settings.mode);
    // The four-vector plane precedes the skip plane, the same order in which write_row puts their
    // raw bits.
    if (inputs_.mixed()) {
        write_bitplane(out, four_mv_plane_, four_mv_coding_);
    }
    write_bitplane(out, skip_plane_, skip_coding_);
    // With DQUANT on, a picture whose macroblocks all use the picture's quantiser still has to say
    // so in the header; with it off, the header has no such field.
    const MacroblockQuantizers quantizers = !inputs_.settings.dquant   ? MacroblockQuantizers::absent
                                            : inputs_.per_macroblock() ? MacroblockQuantizers::per_macroblock
                                                                       : MacroblockQuantizers::picture;
    write_p_picture_header_tail(out, picture_tables, transform_level_, quantizers);
    for (Row& row : rows_) {
        // Rows seldom end on a byte boundary, so they are joined by bits: a row of 1003 bits fills
        // 126 bytes, and the next row begins right after bit 1003, not after the 5 spare ones.
        out.append(row.bitstream, row.bit_count);
        // Nothing of a row's layer is kept between pictures, so the heap stays as flat as before.
        std::vector<std::uint8_t>().swap(row.bitstream);
    }
    // Taken before the bytes are finished and the extra zero byte is added, so the statistic
    // leaves that byte out.
    statistics_.bits = out.bit_count();
    bytes_ = out.finish();
    // The decoder stops at a macroblock with one bit or less left when a bitplane is raw.
    bytes_.push_back(0);
}

// Writes the row's macroblocks in the order the decoder parses them. Only bit_count and bitstream
// of this row change, so rows can run side by side.
void PPictureCoder::write_row(int mby, const LayerCoding& coding) {
    Row& row = rows_[static_cast<std::size_t>(mby)];
    const PPictureTables& picture_tables = coding.tables;
    const bool variable = coding.variable_transform;
    const int tt_table = coding.tt_table;
    const MvCodingContext& context = coding.mv;
    const AcEvent* events = row.events.data();
    const std::size_t width = static_cast<std::size_t>(inputs_.grid.mb_width);
    BitWriter out;
    AcWriter ac(mode3_sizes_, row.mode3_sizes_sent);
    const int pquant = inputs_.settings.q.pquant;
    const bool per_macroblock = inputs_.per_macroblock();
    for (std::size_t m = width * static_cast<std::size_t>(mby); m < width * static_cast<std::size_t>(mby + 1); ++m) {
        const MacroblockPlan& plan = macroblocks_[m];
        const BlockPlan* blocks = &blocks_[m * blocks_per_macroblock];
        // This quantiser also goes into the DC differentials' coding, so it has to be the one the
        // decoder will hold for the macroblock.
        const int mquant = per_macroblock ? inputs_.mquant[m] : pquant;
        const auto write_mquant = [&] {
            if (per_macroblock) {
                write_macroblock_quantizer(out, mquant, pquant);
            }
        };
        // TTMB: the first coded inter block's type, before the blocks.
        const auto write_ttmb = [&] {
            // Writes nothing when the type is not signalled per macroblock or no block has
            // coefficients. The second half of the table stands for a type shared by all blocks:
            // transform code 2 selects entry 2 for the first block alone, and entry 10 for the
            // whole macroblock.
            for (int b = 0; variable && b < blocks_per_macroblock; ++b) {
                if (blocks[b].event_count > 0) {
                    const CodedTransform& t = blocks[b].transform;
                    const int code = static_cast<int>(transform_code(t.size, t.pattern));
                    out.put(tables::ttmb[tt_table][code + (plan.transform_macroblock_level ? 8 : 0)]);
                    return;
                }
            }
        };
        // Marks the block whose type TTMB already gave. Empty blocks return before clearing it, so
        // it stays in step with the block write_ttmb picked.
        bool first_inter = true;
        const auto write_inter_block = [&](const BlockPlan& block, const tables::AcCodingSet& set) {
            if (block.event_count == 0) {
                return;
            }
            if (variable) {
                const CodedTransform& t = block.transform;
                if (!first_inter && !plan.transform_macroblock_level) {
                    out.put(tables::ttblk[tt_table][static_cast<int>(transform_code(t.size, t.pattern))]);
                }
                // A 4x4 block sends its subblock pattern every time, the first block included. A
                // half-size block needs its own pattern only when the type is shared and TTMB
                // carried the pattern of the first block; otherwise its TTMB or TTBLK code was
                // already made from size and pattern.
                if (t.size == TransformType::t4x4) {
                    out.put(tables::subblkpat[tt_table][t.pattern]);
                } else if (t.size != TransformType::t8x8 && plan.transform_macroblock_level && !first_inter) {
                    out.put(tables::two_half_pattern[t.pattern]);
                }
            }
            first_inter = false;
            ac.write(out, set, events + block.first_event, block.event_count);
        };
        // Raw plane bits come before everything else and for skipped macroblocks too, as the
        // decoder needs them to know what follows.
        if (coding.raw_four_mv) {
            out.put(four_mv_plane_.bits[m], 1);
        }
        if (coding.raw_skip) {
            out.put(skip_plane_.bits[m], 1);
        }
        if (plan.mode == MacroblockMode::skipped) {
            if (plan.hybrid) {
                out.put(plan.use_above ? 1 : 0, 1);
            }
            continue;
        }
        if (plan.four_mv) {
            out.put(tables::p_cbpcy[picture_tables.cbp][plan.cbpcy]);
            // The two tests are separate because a block can have a predictor choice to signal
            // without sending a vector.
            for (const BlockVector& v : plan.blocks) {
                if (v.sent) {
                    write_mv_data(out, context, v.mv, v.coded);
                }
                if (v.hybrid) {
                    out.put(v.use_above ? 1 : 0, 1);
                }
            }
            // Four inter blocks: a quantiser only with coefficients (the luma bits of CBPCY say
            // which blocks send vectors), and no ACPRED.
            const bool coded_luma =
                std::any_of(plan.blocks, plan.blocks + 4, [](const BlockVector& v) { return v.coded; });
            // The two low bits are the chroma blocks. A CBPCY of 0x20 set by a vector without
            // coefficients gives no quantiser, while 0x21 does.
            if ((plan.cbpcy & 0x3) != 0 || coded_luma) {
                write_mquant();
            }
            write_ttmb();
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                write_inter_block(blocks[b], ac_set(false, b, picture_tables.ac));
            }
            continue;
        }
        const bool more = plan.cbpcy != 0;
        write_mv_data(out, context, plan.mv, more);
        const bool intra = plan.mode == MacroblockMode::intra;
        if (intra) {
            // Without coded AC the quantiser comes before ACPRED, else after CBPCY.
            if (!more) {
                // Sent even without AC coefficients, because the DC differentials that follow are
                // coded with it.
                write_mquant();
            }
            out.put(plan.ac_prediction ? 1 : 0, 1);
        } else if (plan.hybrid) {
            out.put(plan.use_above ? 1 : 0, 1);
        }
        // An intra macroblock thus sends its quantiser exactly once, here or above; an inter one
        // without coefficients sends none.
        if (more) {
            out.put(tables::p_cbpcy[picture_tables.cbp][plan.cbpcy]);
            write_mquant();
        }
        if (intra) {
            // DC and AC alternate block by block, and all six blocks send a DC differential
            // whatever CBPCY says.
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                const BlockPlan& block = blocks[b];
                write_dc_differential(out, dc_differential_table(b, picture_tables.dc), block.dc_differential, mquant);
                ac.write(out, ac_set(true, b, picture_tables.ac), events + block.first_event, block.event_count);
            }
            continue;
        }
        if (more) {
            write_ttmb();
        }
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            write_inter_block(blocks[b], ac_set(false, b, picture_tables.ac));
        }
    }
    row.bit_count = out.bit_count();
    row.bitstream = out.finish();
}

}  // namespace vc1
