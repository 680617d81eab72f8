// Codes one B picture between two reference pictures: per macroblock the direct mode (the
// backward reference's co-located vector scaled by BFRACTION), forward, backward or
// interpolated prediction (each searched, skipped or coded), or intra; the DIRECTMB and
// SKIPMB bitplanes, the table choices and the bitstream. Nothing of it is a reference: the
// prediction state of the encoder stays as it was. Macroblock rows go to the encoder's
// threads as a wavefront, as in P pictures (a macroblock waits for the one above-right of
// it); each row keeps its own events and counts, and the picture is written after, in
// macroblock order, so the bytes never depend on the thread count.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "bitplane.h"
#include "headers.h"
#include "loop_filter.h"
#include "mode_decision.h"
#include "row_progress.h"
#include "worker_pool.h"

namespace vc1 {

enum class BPrediction : std::uint8_t { direct, forward, backward, interpolated, intra };

struct BCodingStatistics {
    std::int64_t bits = 0;
    int macroblocks[5] = {0, 0, 0, 0, 0};       // by BPrediction
    int skipped_macroblocks[4] = {0, 0, 0, 0};  // of the inter ones, by BPrediction
    int ac_predicted_macroblocks = 0;           // of the intra ones
    int inter_blocks_by_transform[4] = {0, 0, 0, 0};
    int transform_per_macroblock = 0;
    bool transform_per_picture = false;
    int escapes[4] = {0, 0, 0, 0};  // events by EscapeMode (index 0 = regular codes)
    int ac_table = 0;
    int dc_table = 0;
    int mv_table = 0;
    int cbp_table = 0;
    tables::Imode direct_plane_mode = tables::Imode::raw;
    tables::Imode skip_plane_mode = tables::Imode::raw;
};

struct BReferences {
    const ReferencePicture* forward = nullptr;   // the earlier reference in display order
    const ReferencePicture* backward = nullptr;  // the later one, coded last
    // The backward reference's vectors per 8x8 block: a P picture's final ones, zero for
    // intra blocks and throughout an I picture.
    const MvField* colocated = nullptr;
};

class BPictureCoder {
public:
    // `settings.mode` is quarter_bicubic or half_bilinear; `bfraction` the BFRACTION symbol.
    std::int64_t code(const PCodingSettings& settings, int frame_count, int bfraction, const AlignedPicture& source,
                      const BReferences& references, AlignedPicture& reconstruction, WorkerPool& pool);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const BCodingStatistics& statistics() const { return statistics_; }

private:
    struct BlockPlan {
        std::int16_t dc_differential = 0;
        std::uint8_t event_count = 0;
        std::uint32_t first_event = 0;  // in its row's events
        CodedTransform transform;
    };
    struct MacroblockPlan {
        BPrediction prediction = BPrediction::direct;
        bool skipped = false;
        bool ac_prediction = false;
        bool transform_macroblock_level = false;
        std::uint8_t cbpcy = 0;
        // Non-direct macroblocks that are not skipped: the first MVDATA (the intra code, or
        // the differential, of interpolated macroblocks the backward one) and its "more"
        // flag; interpolated ones may send a second, the forward differential.
        MvData first;
        bool first_more = false;
        bool second_sent = false;
        MvData second;
        bool second_more = false;
    };
    // One way of coding a macroblock, with its prediction's vectors.
    struct Choice {
        BPrediction prediction = BPrediction::direct;
        bool skipped = false;
        MotionVector forward;
        MotionVector backward;
        const PCandidate* coded = nullptr;  // the residual (cbpcy 0: none)
        double cost = 0;
    };

    // The candidates one decision codes: scratch of the thread that decides.
    struct Scratch {
        PCandidates candidates;  // forward (inter), backward (four), intra
        PCandidate direct;
        PCandidate interpolated;
        PCandidate paired;  // the interpolated pair refined
    };
    // What one macroblock row leaves besides its plans; rows side by side are written by
    // different threads.
    struct alignas(64) Row {
        std::vector<AcEvent> events;
        BCodingStatistics statistics;  // the macroblock and block counts
    };

    void code_row(int mby, int worker);
    void code_macroblock(int mbx, int mby, Scratch& scratch);
    // Signalling bits of a non-direct inter macroblock beyond its blocks and CBPCY, and its
    // MVDATA fields in `plan`.
    int inter_signalling(BPrediction prediction, MotionVector forward_differential, MotionVector backward_differential,
                         bool more, MacroblockPlan& plan) const;
    // `samples`: the macroblock's reconstruction.
    void commit(int mbx, int mby, const Choice& choice, const MacroblockPlan& plan,
                const std::uint8_t (&samples)[6][64]);
    const AcEvent* row_events(std::size_t macroblock) const;
    void choose_tables();
    void write(int frame_count, int bfraction);

    PPictureInputs forward_inputs_;
    PPictureInputs backward_inputs_;
    // The interpolated pair's searches: each side's settings with the nearer effort.
    MotionSearchSettings forward_refinement_;
    MotionSearchSettings backward_refinement_;
    PPredictionState state_;  // intra flags and levels; the field is unused
    MvField forward_field_;
    MvField backward_field_;
    const MvField* colocated_ = nullptr;
    int bfraction_scale_ = 128;
    AlignedPicture* reconstruction_ = nullptr;
    std::vector<Scratch> scratch_;  // per worker
    std::vector<Row> rows_;
    RowProgress coded_;                // per row, macroblocks final
    std::atomic<bool> failed_{false};  // a row threw; the others stop
    std::vector<MacroblockPlan> macroblocks_;
    std::vector<BlockPlan> blocks_;
    std::vector<std::uint8_t> filter_edges_;
    Bitplane direct_plane_;
    BitplaneCoding direct_coding_;
    Bitplane skip_plane_;
    BitplaneCoding skip_coding_;
    Mode3Sizes mode3_sizes_;
    TransformSignallingLevel transform_level_ = TransformSignallingLevel::none;
    std::vector<std::uint8_t> bytes_;
    BCodingStatistics statistics_;
};

}  // namespace vc1
