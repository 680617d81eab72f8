// Codes one P picture. Macroblock rows go to the encoder's threads as a wavefront: a
// macroblock waits for the one above-right of it, the last its vector prediction, search
// candidates and intra prediction read. Each row keeps its own events, statistics and table
// costs; the loop filter follows one row behind the coding. Then (p_picture_writer.cpp) the
// picture's table choices, the bitplanes and the bitstream, in macroblock order, so the
// bytes are the same for any number of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "bitplane.h"
#include "coding_sets.h"
#include "entropy_coder.h"
#include "headers.h"
#include "loop_filter.h"
#include "mode_decision.h"
#include "p_macroblock_coder.h"
#include "row_progress.h"
#include "worker_pool.h"

namespace vc1 {

struct PCodingStatistics {
    std::int64_t bits = 0;
    int skipped_macroblocks = 0;
    int inter_macroblocks = 0;
    int intra_macroblocks = 0;
    int intra_beyond_motion = 0;  // of the intra ones (PMacroblockDecision)
    int four_mv_macroblocks = 0;
    int ac_predicted_macroblocks = 0;  // of the intra ones
    int inter_blocks_by_transform[4] = {0, 0, 0, 0};
    int transform_per_macroblock = 0;
    bool transform_per_picture = false;  // TTMBF = 1
    MotionVector largest_vector;         // per component, magnitude
    int predictions_from_outside = 0;
    int escapes[4] = {0, 0, 0, 0};  // events by EscapeMode (index 0 = regular codes)
    int ac_table = 0;               // TRANSACFRM
    int dc_table = 0;               // TRANSDCTAB
    int mv_table = 0;               // MVTAB
    int cbp_table = 0;              // CBPTAB
    tables::Imode skip_plane_mode = tables::Imode::raw;
    tables::Imode four_mv_plane_mode = tables::Imode::raw;  // mixed-MV pictures only
};

class PPictureCoder {
public:
    // Decides and writes the picture on the pool's threads; `reconstruction` receives what the
    // decoder shows. `previous` holds the vectors of the picture before, as search candidates.
    std::int64_t code(const PCodingSettings& settings, int frame_count, const AlignedPicture& source,
                      const ReferencePicture& reference, const MvField& previous, AlignedPicture& reconstruction,
                      WorkerPool& pool);

    // The picture coded last.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const PCodingStatistics& statistics() const { return statistics_; }
    const MvField& vectors() const { return state_.field; }

private:
    struct BlockPlan {
        std::int16_t dc_differential = 0;  // intra blocks
        std::uint8_t event_count = 0;
        std::uint32_t first_event = 0;  // in its row's events
        CodedTransform transform;       // coded inter blocks
    };
    struct MacroblockPlan {
        MacroblockMode mode = MacroblockMode::skipped;
        bool four_mv = false;
        bool use_above = false;  // the HYBRIDPRED bit, when there is one
        bool hybrid = false;
        bool ac_prediction = false;
        bool transform_macroblock_level = false;  // TTMB signals one type for all blocks
        std::uint8_t cbpcy = 0;
        MvData mv;
        BlockVector blocks[4];
    };
    // What each table choice would cost, summed over macroblocks.
    struct TableCosts {
        std::int64_t mv[4] = {};
        std::int64_t cbp[4] = {};
        std::int64_t ac[3] = {};
        std::int64_t dc[2] = {};
        void add(const TableCosts& other);
    };
    // What one macroblock row leaves besides its macroblocks' plans; on cache lines of its own,
    // for rows side by side are written by different threads.
    struct alignas(64) Row {
        std::vector<AcEvent> events;
        PCodingStatistics statistics;  // the macroblock counts
        TableCosts costs;
        EscapeTally escapes[3];               // by AC table
        bool mode3_sizes_sent = false;        // by a row above, when the picture is written
        std::vector<std::uint8_t> bitstream;  // the row's macroblock layer, bit_count bits
        std::int64_t bit_count = 0;
    };
    // What every macroblock's layer is written with.
    struct LayerCoding {
        PPictureTables tables;
        bool variable_transform = false;  // TTMB / TTBLK per macroblock
        int tt_table = 0;
        MvCodingContext mv;
        bool raw_skip = false;
        bool raw_four_mv = false;
    };

    // The picture's macroblock quantisers from the settings, into the inputs.
    void set_macroblock_quantizers();
    void code_row(int mby, int worker);
    // Starts the loads of a macroblock's source and co-located reference samples.
    void prefetch_macroblock(int mbx, int mby) const;
    // How many macroblocks ahead of the one coded.
    static constexpr int prefetch_distance = 4;
    void commit(int mbx, int mby, const PMacroblockDecision& decision);
    void filter_row(int mby);
    void add_table_costs(int mby);
    // The rows' sums, and from them the tables and the transform signalling.
    void choose_tables();
    // The bitplanes' codings weighed and the rows' macroblock layers written on the pool's
    // threads, then the header, the bitplanes and the layers put together in order.
    void write(int frame_count, WorkerPool& pool);
    void write_row(int mby, const LayerCoding& coding);

    const tables::AcCodingSet& ac_set(bool intra, int block, int table) const;

    PPictureInputs inputs_;
    PPredictionState state_;
    AlignedPicture* reconstruction_ = nullptr;
    std::vector<PCandidates> scratch_;  // per worker
    std::vector<Row> rows_;
    RowProgress coded_;  // per row, macroblocks final
    InOrderRows filtered_;
    std::atomic<bool> failed_{false};  // a row threw; the others stop
    std::vector<MacroblockPlan> macroblocks_;
    std::vector<FilterBlock> filter_blocks_;
    std::vector<std::uint8_t> filter_edges_;
    std::vector<BlockPlan> blocks_;
    Bitplane skip_plane_;
    BitplaneCoding skip_coding_;
    Bitplane four_mv_plane_;
    BitplaneCoding four_mv_coding_;
    Mode3Sizes mode3_sizes_;
    TransformSignallingLevel transform_level_ = TransformSignallingLevel::none;
    std::vector<std::uint8_t> bytes_;
    PCodingStatistics statistics_;
};

}  // namespace vc1
