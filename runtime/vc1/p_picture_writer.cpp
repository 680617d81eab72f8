#include "p_picture_coder.h"

#include <algorithm>
#include <cstdlib>

namespace vc1 {

void PPictureCoder::choose_tables() {
    const Mode3Sizes largest = largest_mode3_sizes(settings_.q.pquant);
    std::int64_t mv[4] = {};
    std::int64_t cbp[4] = {};
    std::int64_t ac[3] = {};
    std::int64_t dc[2] = {};
    for (std::size_t m = 0; m < macroblocks_.size(); ++m) {
        const MacroblockPlan& plan = macroblocks_[m];
        if (plan.mode == MacroblockMode::skipped) {
            continue;
        }
        const bool more = plan.cbpcy != 0;
        const bool intra = plan.mode == MacroblockMode::intra;
        for (int t = 0; t < 4; ++t) {
            MvCodingContext context = search_.mv;
            context.table = t;
            if (plan.four_mv) {
                for (const BlockVector& v : plan.blocks) {
                    mv[t] += v.sent ? mv_data_bits(context, v.mv, v.coded) : 0;
                }
                cbp[t] += tables::p_cbpcy[t][plan.cbpcy].length;
                continue;
            }
            mv[t] += mv_data_bits(context, plan.mv, more);
            cbp[t] += more ? tables::p_cbpcy[t][plan.cbpcy].length : 0;
        }
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
            for (int t = 0; intra && t < 2; ++t) {
                dc[t] += dc_differential_bits(dc_table(b, t), block.dc_differential, settings_.q.pquant);
            }
            for (int t = 0; t < 3; ++t) {
                const tables::AcCodingSet& set = intra ? intra_set(b, t) : inter_set(t);
                ac[t] += ac_events_bits(set, events_.data() + block.first_event, block.event_count, largest);
            }
        }
    }
    statistics_.mv_table = static_cast<int>(std::min_element(mv, mv + 4) - mv);
    statistics_.cbp_table = static_cast<int>(std::min_element(cbp, cbp + 4) - cbp);
    statistics_.ac_table = static_cast<int>(std::min_element(ac, ac + 3) - ac);
    statistics_.dc_table = dc[1] < dc[0] ? 1 : 0;

    int max_run = 0;
    int max_level = 0;
    for (std::size_t m = 0; m < macroblocks_.size(); ++m) {
        const bool intra = macroblocks_[m].mode == MacroblockMode::intra;
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            const BlockPlan& block = blocks_[m * blocks_per_macroblock + static_cast<std::size_t>(b)];
            const tables::AcCodingSet& set = intra ? intra_set(b, statistics_.ac_table) : inter_set(statistics_.ac_table);
            for (int e = 0; e < block.event_count; ++e) {
                const AcEvent& event = events_[block.first_event + static_cast<std::uint32_t>(e)];
                const EscapeMode escape = choose_ac_code(set, event).mode;
                ++statistics_.escapes[static_cast<int>(escape)];
                if (escape == EscapeMode::fixed_length) {
                    max_run = std::max(max_run, int{event.run});
                    max_level = std::max(max_level, std::abs(int{event.level}));
                }
            }
        }
    }
    mode3_sizes_ = mode3_sizes_for(settings_.q.pquant, max_run, max_level);

    // A picture whose coded inter blocks are all 8x8 says so once instead of per macroblock.
    transform_level_ = TransformSignallingLevel::none;
    if (settings_.variable_transform) {
        const bool all_8x8 = statistics_.inter_blocks_by_transform[1] == 0 &&
                             statistics_.inter_blocks_by_transform[2] == 0 &&
                             statistics_.inter_blocks_by_transform[3] == 0;
        transform_level_ = all_8x8 ? TransformSignallingLevel::picture_8x8 : TransformSignallingLevel::macroblock;
        if (all_8x8) {
            statistics_.transform_per_macroblock = 0;
        }
    }
    statistics_.transform_per_picture = transform_level_ == TransformSignallingLevel::picture_8x8;
    skip_coding_ = cheapest_bitplane_coding(skip_plane_);
    statistics_.skip_plane_mode = skip_coding_.mode;
    if (mixed()) {
        four_mv_coding_ = cheapest_bitplane_coding(four_mv_plane_);
        statistics_.four_mv_plane_mode = four_mv_coding_.mode;
    }
}

void PPictureCoder::write(int frame_count) {
    BitWriter out;
    write_p_picture_header_start(out, frame_count, settings_.q, settings_.mvrange, settings_.mode);
    if (mixed()) {
        write_bitplane(out, four_mv_plane_, four_mv_coding_);
    }
    write_bitplane(out, skip_plane_, skip_coding_);
    const PPictureTables picture_tables{statistics_.mv_table, statistics_.cbp_table, statistics_.ac_table,
                                        statistics_.dc_table};
    write_p_picture_header_tail(out, picture_tables, transform_level_);
    const bool variable = transform_level_ == TransformSignallingLevel::macroblock;
    const int tt_table = transform_table_index(settings_.q.pquant);
    MvCodingContext context = search_.mv;
    context.table = picture_tables.mv;
    const bool raw_skip = skip_coding_.mode == tables::Imode::raw;
    const bool raw_four_mv = mixed() && four_mv_coding_.mode == tables::Imode::raw;
    AcWriter ac(mode3_sizes_);
    for (std::size_t m = 0; m < macroblocks_.size(); ++m) {
        const MacroblockPlan& plan = macroblocks_[m];
        const BlockPlan* blocks = &blocks_[m * blocks_per_macroblock];
        // TTMB: the first coded inter block's type, before the blocks.
        const auto write_ttmb = [&] {
            for (int b = 0; variable && b < blocks_per_macroblock; ++b) {
                if (blocks[b].event_count > 0) {
                    const int code = static_cast<int>(transform_code(blocks[b].transform.size, blocks[b].transform.pattern));
                    out.put(tables::ttmb[tt_table][code + (plan.transform_macroblock_level ? 8 : 0)]);
                    return;
                }
            }
        };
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
                if (t.size == TransformType::t4x4) {
                    out.put(tables::subblkpat[tt_table][t.pattern]);
                } else if (t.size != TransformType::t8x8 && plan.transform_macroblock_level && !first_inter) {
                    out.put(tables::two_half_pattern[t.pattern]);
                }
            }
            first_inter = false;
            ac.write(out, set, events_.data() + block.first_event, block.event_count);
        };
        if (raw_four_mv) {
            out.put(four_mv_plane_.bits[m], 1);
        }
        if (raw_skip) {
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
            for (const BlockVector& v : plan.blocks) {
                if (v.sent) {
                    write_mv_data(out, context, v.mv, v.coded);
                }
                if (v.hybrid) {
                    out.put(v.use_above ? 1 : 0, 1);
                }
            }
            write_ttmb();
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                write_inter_block(blocks[b], inter_set(picture_tables.ac));
            }
            continue;
        }
        const bool more = plan.cbpcy != 0;
        write_mv_data(out, context, plan.mv, more);
        const bool intra = plan.mode == MacroblockMode::intra;
        if (intra) {
            out.put(plan.ac_prediction ? 1 : 0, 1);
        } else if (plan.hybrid) {
            out.put(plan.use_above ? 1 : 0, 1);
        }
        if (more) {
            out.put(tables::p_cbpcy[picture_tables.cbp][plan.cbpcy]);
        }
        if (intra) {
            for (int b = 0; b < blocks_per_macroblock; ++b) {
                const BlockPlan& block = blocks[b];
                write_dc_differential(out, dc_table(b, picture_tables.dc), block.dc_differential, settings_.q.pquant);
                ac.write(out, intra_set(b, picture_tables.ac), events_.data() + block.first_event, block.event_count);
            }
            continue;
        }
        if (more) {
            write_ttmb();
        }
        for (int b = 0; b < blocks_per_macroblock; ++b) {
            write_inter_block(blocks[b], inter_set(picture_tables.ac));
        }
    }
    statistics_.bits = out.bit_count();
    bytes_ = out.finish();
    // The decoder stops at a macroblock with one bit or less left when a bitplane is raw.
    bytes_.push_back(0);
}

}  // namespace vc1
