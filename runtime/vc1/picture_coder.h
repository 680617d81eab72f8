// Codes the final levels of one I picture: per-macroblock AC prediction choice, coded-block
// flags and CBPCY, the picture's table choice, mode-3 escape sizes, and the bitstream.
// Macroblock rows go to the encoder's threads as a wavefront: a macroblock's choice waits
// for the one above it, the last whose coded flags its CBPCY prediction reads (DC and AC
// prediction read the final levels, known before). Each row keeps its events, table costs
// and escape tallies; the rows' layers are written apart and joined in order, so the bytes
// are the same for any number of threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "coding_sets.h"
#include "dsp/dsp.h"
#include "entropy_coder.h"
#include "headers.h"
#include "prediction.h"
#include "quantizer.h"
#include "row_progress.h"
#include "worker_pool.h"

namespace vc1 {

// Final levels of every block: 64 per block in natural order (DC level first), indexed
// as BlockGrid. These are what the decoder ends up with after undoing all prediction.
struct PictureLevels {
    BlockGrid grid;
    std::vector<std::int16_t> levels;
};

struct CodingStatistics {
    std::int64_t bits = 0;
    int escapes[4] = {0, 0, 0, 0};  // events by EscapeMode (index 0 = regular codes)
    int ac_predicted_macroblocks = 0;
    PictureTables tables;
    Mode3Sizes mode3_sizes;
};

class PictureCoder {
public:
    // Makes every coding decision for the levels and returns the exact size of the coded
    // picture in bits. The levels must stay alive and unchanged until write().
    std::int64_t plan(const PictureQuantizer& q, const PictureLevels& levels, WorkerPool& pool);

    // Writes the picture planned last. `beside` (a count of tasks and the task) is work of the
    // same job, taken ahead of the rows' layers: the reconstruction, whose in-order loop filter
    // would leave the pool idle behind it on a job of its own.
    std::vector<std::uint8_t> write(int frame_count, WorkerPool& pool, int beside_tasks = 0,
                                    const std::function<void(int)>& beside = {});

    // The MVRANGE the headers carry (no_mvrange without EXTENDED_MV); set before planning.
    void set_mvrange(int mvrange) { mvrange_ = mvrange; }
    // How the header's PTYPE goes out (I with or without B pictures, BI); set before planning.
    void set_picture_code(IntraPictureCode code) { picture_code_ = code; }
    // The event kernel of the encoder's dsp table (the C form until set).
    void set_event_kernel(CollectEvents collect) { collect_ = collect; }

    const CodingStatistics& statistics() const { return statistics_; }

private:
    struct BlockPlan {
        std::int16_t dc_differential = 0;
        std::uint8_t event_count = 0;
        std::uint32_t first_event = 0;
    };
    struct MacroblockPlan {
        std::uint8_t cbpcy = 0;
        bool ac_prediction = false;
    };
    // One way of coding a macroblock's six blocks.
    struct Candidate {
        BlockPlan blocks[blocks_per_macroblock];
        AcEvent events[blocks_per_macroblock][63];
        std::uint8_t cbpcy = 0;
        std::int64_t bits = 0;
    };

    // What one macroblock row leaves besides its macroblocks' plans; on cache lines of its own,
    // for rows side by side are written by different threads.
    struct alignas(64) Row {
        std::size_t first_event = 0;  // the row's share of events_: room for as many as it can have
        std::size_t events_room = 0;
        std::size_t event_count = 0;
        int ac_predicted_macroblocks = 0;
        std::int64_t luma_costs[3] = {};  // by AC table
        std::int64_t chroma_costs[3] = {};
        std::int64_t dc_costs[2] = {};
        EscapeTally luma_escapes[3];  // by AC table
        EscapeTally chroma_escapes[3];
        std::int64_t bits = 0;                // CBPCY, ACPRED and blocks, with the chosen tables
        bool mode3_sizes_sent = false;        // by a row above, when the picture is written
        std::vector<std::uint8_t> bitstream;  // the row's macroblock layer, bit_count bits
        std::int64_t bit_count = 0;
    };
    using Candidates = std::array<Candidate, 2>;  // without and with AC prediction

    // Room for the row's events: its blocks' non-zero AC levels, and what AC prediction adds.
    std::size_t row_events_bound(int mby) const;
    void plan_row(int mby, Candidates& candidates);
    void analyse_macroblock(int mbx, int mby, bool ac_prediction, Candidate& candidate);
    void add_row_costs(int mby);
    void choose_tables();
    void count_row_bits(int mby);
    std::int64_t header_bits() const;
    void write_row(int mby);
    const tables::AcCodingSet& ac_set(int block) const;

    PictureQuantizer q_;
    int mvrange_ = no_mvrange;
    IntraPictureCode picture_code_ = IntraPictureCode::i;
    CollectEvents collect_ = c_dsp.events.collect_inter;
    const PictureLevels* levels_ = nullptr;
    std::vector<MacroblockPlan> macroblocks_;
    std::vector<BlockPlan> blocks_;
    std::vector<std::uint8_t> coded_flags_;
    // One buffer for the picture, sized on the calling thread: rows growing buffers of their
    // own on the workers let the heap creep up over a long recording.
    std::vector<AcEvent> events_;
    std::vector<Row> rows_;
    std::vector<Candidates> candidates_;  // per worker
    RowProgress planned_;                 // per row, macroblocks whose choice is final
    std::atomic<bool> failed_{false};     // a row threw; the others stop
    CodingStatistics statistics_;
};

}  // namespace vc1
