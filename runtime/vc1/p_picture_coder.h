// Codes one P picture: per macroblock in raster order the motion search, the coding of the
// skip, inter and intra candidates, the mode decision, and the decoder's reconstruction;
// then (p_picture_writer.cpp) the picture's table choices, the bitplanes and the bitstream.
#pragma once

#include <cstdint>
#include <vector>

#include "bitplane.h"
#include "effort_presets.h"
#include "entropy_coder.h"
#include "headers.h"
#include "loop_filter.h"
#include "mode_decision.h"
#include "motion_compensation.h"
#include "motion_search.h"
#include "mv_coding.h"
#include "mv_prediction.h"
#include "picture_planes.h"
#include "prediction.h"
#include "quantizer.h"
#include "rd_cost.h"
#include "transform_type.h"

namespace vc1 {

struct PCodingSettings {
    PictureQuantizer q;
    tables::MvMode mode = tables::MvMode::quarter_bicubic;
    int rnd = 0;
    EffortPreset effort = effort_preset(2);
    bool variable_transform = false;  // VSTRANSFORM: 8x4, 4x8 and 4x4 inter transforms
    int mvrange = no_mvrange;         // the vector range, sent when EXTENDED_MV is on (else 0)
    bool loop_filter = false;
    // Every macroblock skipped, whatever the source: the picture repeats the reference.
    bool all_skipped = false;
    const Dsp* dsp = &c_dsp;
};

struct PCodingStatistics {
    std::int64_t bits = 0;
    int skipped_macroblocks = 0;
    int inter_macroblocks = 0;
    int intra_macroblocks = 0;
    int four_mv_macroblocks = 0;
    int ac_predicted_macroblocks = 0;  // of the intra ones
    int inter_blocks_by_transform[4] = {0, 0, 0, 0};
    int transform_per_macroblock = 0;
    bool transform_per_picture = false;  // TTMBF = 1
    MotionVector largest_vector;  // per component, magnitude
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
    // Decides and writes the picture; `reconstruction` receives what the decoder shows.
    // `previous` holds the vectors of the picture before, as search candidates.
    std::int64_t code(const PCodingSettings& settings, int frame_count, const AlignedPicture& source,
                      const ReferencePicture& reference, const MvField& previous, AlignedPicture& reconstruction);

    // The picture coded last.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const PCodingStatistics& statistics() const { return statistics_; }
    const MvField& vectors() const { return field_; }

private:
    struct BlockPlan {
        std::int16_t dc_differential = 0;  // intra blocks
        std::uint8_t event_count = 0;
        std::uint32_t first_event = 0;
        CodedTransform transform;  // coded inter blocks
    };
    // Per luma block of a 4MV macroblock: its differential and HYBRIDPRED bit.
    struct BlockVector {
        MvData mv;
        bool hybrid = false;
        bool use_above = false;
        bool sent = false;  // MVDATA present (CBPCY luma bit)
        bool coded = false;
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
    // One candidate coding of the current macroblock's six blocks.
    struct Candidate {
        std::uint8_t samples[6][64];  // reconstruction
        AcEvent events[6][64];
        std::uint8_t event_count[6] = {};
        std::int16_t dc_differential[6] = {};
        std::int16_t levels[6][64];  // intra final levels
        std::uint8_t cbpcy = 0;
        bool ac_prediction = false;
        bool use_above = false;
        MvData mv;
        bool four_mv = false;
        CodedTransform transforms[6];
        bool transform_macroblock_level = false;
        BlockVector block_vectors[4];
        MotionVector vectors[4];
        std::int64_t bits = 0;
        std::int64_t distortion = 0;
    };

    void code_macroblock(int mbx, int mby);
    void predict_inter(int mbx, int mby, MotionVector mv, std::uint8_t prediction[6][64]) const;
    void predict_four(int mbx, int mby, const MotionVector mv[4], std::uint8_t prediction[6][64]) const;
    // Refines four vectors from `start`; codes them when their search cost (SAD and rates,
    // as the motion search counts them) is below the one vector's. Returns whether it did.
    bool code_four_mv(int mbx, int mby, MotionVector start, int one_vector_cost, Candidate& candidate);
    void code_inter(int mbx, int mby, const std::uint8_t prediction[6][64], Candidate& candidate) const;
    // Codes one inter block with the best transform size; returns whether it pays to code it.
    bool code_inter_block(const std::uint8_t* source, int stride, const std::uint8_t* prediction, Candidate& candidate,
                          int block, std::int64_t& bits, std::int64_t& distortion) const;
    int transform_signalling_bits(Candidate& candidate, std::uint8_t coded_blocks) const;
    void code_intra(int mbx, int mby, Candidate& candidate);
    void intra_bits(int mbx, int mby, bool ac_prediction, Candidate& candidate) const;
    void commit(int mbx, int mby, MacroblockMode mode, const Candidate& candidate, bool hybrid, MotionVector mv);
    bool mixed() const { return settings_.mode == tables::MvMode::mixed; }
    void choose_tables();
    void write(int frame_count);

    static const tables::Vlc* dc_table(int block, int table);
    const tables::AcCodingSet& inter_set(int table) const;
    const tables::AcCodingSet& intra_set(int block, int table) const;
    const std::uint8_t* source_block(int mbx, int mby, int block, int& stride) const;

    PCodingSettings settings_;
    RdLambda lambda_;
    MotionSearchSettings search_;
    const AlignedPicture* source_ = nullptr;
    const ReferencePicture* reference_ = nullptr;
    const MvField* previous_ = nullptr;
    AlignedPicture* reconstruction_ = nullptr;
    BlockGrid grid_;
    MvField field_;
    std::vector<std::uint8_t> intra_;     // per block
    std::vector<std::int16_t> levels_;    // 64 per block: final levels of intra blocks
    std::vector<MacroblockPlan> macroblocks_;
    std::vector<FilterBlock> filter_blocks_;
    std::vector<std::uint8_t> filter_edges_;
    std::vector<BlockPlan> blocks_;
    std::vector<AcEvent> events_;
    Bitplane skip_plane_;
    BitplaneCoding skip_coding_;
    Bitplane four_mv_plane_;
    BitplaneCoding four_mv_coding_;
    Mode3Sizes mode3_sizes_;
    TransformSignallingLevel transform_level_ = TransformSignallingLevel::none;
    Candidate candidates_[4];
    std::vector<std::uint8_t> bytes_;
    PCodingStatistics statistics_;
};

}  // namespace vc1
