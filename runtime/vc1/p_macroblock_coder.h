// The candidate codings of one P-picture macroblock that the mode decision compares: the
// skip prediction, one vector, four vectors and intra, each with its reconstruction, events
// and bits. Macroblocks of one picture may be coded on different threads, each with
// candidates of its own, once the neighbours they predict from are final.
#pragma once

#include <cstdint>
#include <vector>

#include "code_tables.h"
#include "effort_presets.h"
#include "entropy_coder.h"
#include "headers.h"
#include "motion_compensation.h"
#include "motion_search.h"
#include "mv_coding.h"
#include "mv_prediction.h"
#include "picture_planes.h"
#include "prediction.h"
#include "quantizer.h"
#include "rd_cost.h"
#include "skipped_macroblocks.h"
#include "transform_type.h"
#include "trellis_quantizer.h"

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
    // The sequence has DQUANT = 1: the header says whether macroblocks have quantisers.
    bool dquant = false;
    // With dquant, a quantiser 1..31 per macroblock (mby * mb_width + mbx); empty, or all at
    // q.pquant: every macroblock at the picture's. Others drop the picture's half step.
    std::vector<std::uint8_t> macroblock_pquant;
    // The TRANSACFRM the trellis costs levels with: the one the last P picture chose, this
    // picture's being known only once all its levels are.
    int trellis_ac_table = 0;
    const Dsp* dsp = &c_dsp;
};

// Per luma block of a 4MV macroblock: its differential and HYBRIDPRED bit.
struct BlockVector {
    MvData mv;
    bool hybrid = false;
    bool use_above = false;
    bool sent = false;  // MVDATA present (CBPCY luma bit)
    bool coded = false;
};

// One candidate coding of a macroblock's six blocks.
struct PCandidate {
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
    // One transform size's events while it is weighed: kept here, for as a local array its
    // 64 events were zeroed at every size tried.
    AcEvent trial_events[64];
};

// What every macroblock of one picture reads and nothing changes while it is coded.
struct PPictureInputs {
    PCodingSettings settings;
    RdLambda lambda;
    bool trellis = false;  // the effort's trellis, at a quantiser where it decides levels
    // The trellis's lambdas of inter and intra blocks.
    std::int64_t trellis_inter_lambda = 0;
    std::int64_t trellis_intra_lambda = 0;
    MotionSearchSettings search;
    const AlignedPicture* source = nullptr;
    const ReferencePicture* reference = nullptr;
    const MvField* previous = nullptr;  // the vectors of the picture before, as search candidates
    BlockGrid grid;
    // Per macroblock, when the picture has macroblock quantisers (DQUANTFRM = 1); else empty.
    std::vector<std::uint8_t> mquant;
    std::vector<PictureQuantizer> macroblock_q;
    std::vector<RdLambda> macroblock_lambda;  // the mode decision's, from each one's quantiser

    bool mixed() const { return settings.mode == tables::MvMode::mixed; }
    bool per_macroblock() const { return !mquant.empty(); }
    const PictureQuantizer& quantizer(int mbx, int mby) const {
        return per_macroblock() ? macroblock_q[static_cast<std::size_t>(mby * grid.mb_width + mbx)] : settings.q;
    }
    const RdLambda& lambda_at(int mbx, int mby) const {
        return per_macroblock() ? macroblock_lambda[static_cast<std::size_t>(mby * grid.mb_width + mbx)] : lambda;
    }
    const std::uint8_t* mquant_map() const { return per_macroblock() ? mquant.data() : nullptr; }
};

// What macroblocks leave for later ones to predict from, per block: a macroblock writes its
// own entries while it is coded, and neighbours read them once it is final.
struct PPredictionState {
    MvField field;                     // final vectors, zero for intra
    std::vector<std::uint8_t> intra;   // 1 for intra blocks
    std::vector<std::int16_t> levels;  // 64 per block: final levels of intra blocks; others' DC is 0, the rest unread
    // Kept from picture to picture: what each macroblock's last decision skipped.
    SkippedMacroblocks skipped;
};

// What a 4MV macroblock costs beyond its own bits: its 4MV plane bit, and four vectors that
// fit noise and disturb the neighbours' predictions. Measured on panning content, where a
// smaller bias let 4MV add bits without adding quality.
inline constexpr int four_mv_bias_bits = 8;

// The luma vector chroma follows in a 4MV macroblock of four inter blocks.
MotionVector four_mv_chroma_source(const MotionVector mv[4]);

class PMacroblockCoder {
public:
    PMacroblockCoder(const PPictureInputs& inputs, PPredictionState& state) : in_(inputs), state_(state) {}

    const PPictureInputs& inputs() const { return in_; }
    const PPredictionState& state() const { return state_; }

    const std::uint8_t* source_block(int mbx, int mby, int block, int& stride) const;
    void predict_inter(int mbx, int mby, MotionVector mv, std::uint8_t prediction[6][64]) const;
    // The same with the 16x16 luma prediction (rows luma_stride apart) at hand.
    void predict_inter(int mbx, int mby, MotionVector mv, const std::uint8_t* luma, std::ptrdiff_t luma_stride,
                       std::uint8_t prediction[6][64]) const;
    // Squared error of a prediction against the source macroblock.
    std::int64_t prediction_ssd(int mbx, int mby, const std::uint8_t prediction[6][64]) const;
    // Codes the residual of a prediction with one vector (or of four, already in the candidate).
    void code_inter(int mbx, int mby, const std::uint8_t prediction[6][64], PCandidate& candidate) const;
    // Refines four vectors from `start`; codes them when their search cost (SAD and rates,
    // as the motion search counts them) is below the one vector's. Returns whether it did.
    // Leaves the four vectors in the prediction state's field.
    bool code_four_mv(int mbx, int mby, MotionVector start, int one_vector_cost, PCandidate& candidate);
    // Leaves the macroblock's levels and intra flags in the prediction state.
    void code_intra(int mbx, int mby, PCandidate& candidate);

private:
    void predict_four(int mbx, int mby, const MotionVector mv[4], std::uint8_t prediction[6][64]) const;
    // What every inter block of one macroblock codes with, found once for its six.
    struct InterBlockCoding {
        const PictureQuantizer* q;
        const RdLambda* lambda;
        const tables::AcCodingSet* set;
        Mode3Sizes sizes;
        int transform_table;
        bool trellis;
        TrellisCosts trellis_costs;  // when `trellis`
    };
    InterBlockCoding inter_block_coding(int mbx, int mby) const;
    // Codes one inter block with the best transform size; returns whether it pays to code it.
    bool code_inter_block(const InterBlockCoding& coding, const std::uint8_t* source, int stride,
                          const std::uint8_t* prediction, PCandidate& candidate, int block, std::int64_t& bits,
                          std::int64_t& distortion) const;
    int transform_signalling_bits(PCandidate& candidate, std::uint8_t coded_blocks) const;
    void intra_bits(int mbx, int mby, bool ac_prediction, PCandidate& candidate) const;

    const PPictureInputs& in_;
    PPredictionState& state_;
};

}  // namespace vc1
