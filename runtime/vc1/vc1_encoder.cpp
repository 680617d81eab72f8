#include "vc1_encoder.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "adaptive_quantization.h"
#include "b_picture_coder.h"
#include "dsp/dsp.h"
#include "effort_presets.h"
#include "headers.h"
#include "loop_filter.h"
#include "motion_compensation.h"
#include "motion_mode_choice.h"
#include "mv_prediction.h"
#include "p_picture_coder.h"
#include "picture_blocks.h"
#include "picture_coder.h"
#include "picture_copies.h"
#include "picture_planes.h"
#include "quantizer_search.h"
#include "trellis_quantizer.h"
#include "worker_pool.h"

namespace vc1 {

const char* describe(Status status) {
    switch (status) {
    case Status::ok:
        return "ok";
    case Status::invalid_size:
        return "video width and height must each be 1..4096 pixels";
    case Status::invalid_frame_duration:
        return "the frame duration must be a positive number of 100-ns units";
    case Status::invalid_quantizer:
        return "the quantizer index must be 0 (automatic) or 1..31, with a uniform or non-uniform quantizer";
    case Status::invalid_picture:
        return "a picture plane is missing or its stride is shorter than its width";
    case Status::not_configured:
        return "the video encoder was used before a successful configure";
    case Status::invalid_bit_target:
        return "an automatic quantizer (pqindex 0) needs target_bits_per_picture above 0";
    case Status::invalid_inter_setting:
        return "the key-frame spacing must be 0 or more, the effort 0..4, the motion mode a known one, the thread "
               "count 0 or more, max_b_pictures 0..7";
    case Status::no_picture_to_repeat:
        return "a picture can be repeated only where a P picture may follow, not where a key frame is due";
    case Status::invalid_simd_setting:
        return "ASFW_SIMD must be none, sse2, ssse3, sse4.1 or avx2";
    case Status::invalid_b_position:
        return "a B picture's position must be 1..interval-1 with an interval of 2..8 pictures between its references";
    case Status::no_reference_pair:
        return "B and BI pictures need max_b_pictures above 0, a key-frame spacing above 1 and two reference "
               "pictures coded before them (code the later reference first)";
    }
    return "unknown video encoder status";
}

namespace {

// A P picture is a scene cut when more than this share of its macroblocks is intra, or when
// it costs nearly as much as the last I picture did at the same quantiser (under an outside
// rate control the quantisers differ, and grain at a fine one costs an I picture's bits in
// any picture type).
constexpr int scene_cut_intra_percent = 50;
constexpr int scene_cut_bits_percent = 80;
// A repeat's quantiser changes nothing it shows; above PQUANT 12 its MVMODE (half-sample
// bilinear, as good as any for zero vectors) takes one bit, and no HALFQP bit follows.
constexpr int repeat_pqindex = 31;
constexpr tables::MvMode repeat_mode = tables::MvMode::half_bilinear;

// Beyond this many threads the wavefront of macroblock rows stops gaining.
constexpr int most_useful_threads = 16;

// Temporal propagation's macroblock quantisers only from this PQINDEX on: finer pictures lose
// their HALFQP to them and pay three bits of MQDIFF in every coded macroblock for little
// (screen720 at 250 kbit/s: -0.9 dB at every PQINDEX, +0.1 dB from 9 on; street576 +0.7 dB).
constexpr int propagation_least_pqindex = 9;

}  // namespace

// What the next picture is coded from besides the reference pictures: the decoder's state and the
// encoder's choices that follow the stream. One copy, so that forgetting a picture restores all of
// it at once; the reference and the reconstruction, too large to copy per picture, are kept by
// swapping buffers.
struct PredictionState {
    int frame_count = 0;
    int previous_pqindex = 8;  // where the automatic choice starts
    int pictures_since_key = 0;
    int rnd = 1;  // rounding control of the last P picture; 1 after an I picture
    int mvrange = 0;
    std::int64_t last_i_picture_bits = 0;
    int last_i_pqindex = 0;
    int last_p_ac_table = 0;  // TRANSACFRM of the last P picture, the trellis's guess for the next
    bool have_reference = false;
    // Of the two references B pictures sit between, how many the encoder holds: the last one
    // in `reference`, the one before in `earlier_reference`.
    int references_held = 0;
    // The last reference repeats the one before it: the B pictures between them show that
    // picture too, or the display would step back at the repeat.
    bool reference_repeated = false;
    MvField previous_vectors;
};

// The prediction state is a base so that every coder reads its fields by their own names.
struct Encoder::State : PredictionState {
    EncoderConfig config;
    bool configured = false;
    Dsp dsp = c_dsp;
    int planned_pqindex = 0;  // what the coder holds a plan for
    tables::MvMode planned_mode = tables::MvMode::quarter_bicubic;
    AlignedPicture source;
    AlignedPicture reconstructed;
    ReferencePicture reference;
    std::vector<std::uint8_t> i_picture_filter_edges;
    std::vector<std::int16_t> coefficients;
    PictureLevels levels;
    PictureCoder coder;
    PictureReconstruction i_reconstruction;
    PPictureCoder p_coder;
    BPictureCoder b_coder;
    AlignedPicture b_reconstructed;   // B and BI pictures, which are no references
    bool last_was_reference = false;  // the last picture coded, for forget_last
    std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool>();
    Picture reconstruction;
    PictureStatistics statistics;
    // The prediction state before the last picture, for forget_last, and whether that picture
    // replaced the reference (a B picture leaves both references alone).
    PredictionState before;
    bool can_forget = false;
    ReferencePicture earlier_reference;
    Picture earlier_reconstruction;

    bool key_due() const {
        return !have_reference || config.key_frame_spacing <= 1 || pictures_since_key + 1 >= config.key_frame_spacing;
    }
    void remember();
    void forget();

    int chroma_width() const { return (config.width + 1) / 2; }
    int chroma_height() const { return (config.height + 1) / 2; }
    // The 8x4, 4x8 and 4x4 transforms where the effort has them, in streams with P pictures.
    bool variable_transform() const {
        return config.key_frame_spacing > 1 && effort_preset(config.effort).variable_transforms;
    }
    // The picture being coded looks rendered (motion_mode_choice.h); set by each encode where
    // the motion mode is automatic.
    bool rendered = false;
    void look_at_content() {
        rendered = config.motion_mode == MotionMode::automatic &&
                   looks_rendered(source.planes[0], config.width, config.height);
    }
    // Half-sample bilinear vectors: asked for, or where the picture looks filmed.
    bool bilinear_motion() const {
        return config.motion_mode == MotionMode::half_sample_bilinear ||
               (config.motion_mode == MotionMode::automatic && !rendered);
    }
    // Streams with P pictures send MVRANGE in every picture and follow the motion with it.
    bool extended_mv() const { return config.key_frame_spacing > 1; }
    int mvrange_field() const { return extended_mv() ? mvrange : no_mvrange; }
    void follow_motion(MotionVector largest);
    bool half_qp = false;                         // the picture's own, set by each encode
    std::vector<std::uint8_t> macroblock_pquant;  // the picture's own, set by each encode; empty: none
    std::vector<std::int32_t> log_energy;         // per macroblock, for adaptive quantisation
    std::vector<std::int32_t> step_offsets;       // per macroblock, log2 in 1/256; empty: none
    bool dquant() const { return config.macroblock_quantizers || config.adaptive_quantization > 0; }
    PictureQuantizer quantizer(int pqindex) const {
        return make_picture_quantizer(pqindex, half_qp, config.quantizer == QuantizerMode::non_uniform);
    }
    // pqindex 0 chooses one from the bit target.
    Status encode(const PictureView& picture, int pqindex, EncodedPicture& out);
    bool code_p_picture(int pqindex, EncodedPicture& out);
    void code_repeat(EncodedPicture& out);
    void finish_p_picture(int pqindex, EncodedPicture& out);
    void code_i_picture(int pqindex, EncodedPicture& out);
    std::int64_t plan(int pqindex);
    std::int64_t plan_p(int pqindex);
    void finish_picture(int pqindex, EncodedPicture& out, AlignedPicture& target);
    // `is_reference`: an I or P picture, which later pictures predict from.
    void keep_reconstruction(const AlignedPicture& picture, bool is_reference);
    void fill_source(const PictureView& picture);
    Status check_b(const PictureView& picture, int pqindex);
    void code_b_picture(int pqindex, int bfraction, EncodedPicture& out);
    void code_bi_picture(int pqindex, EncodedPicture& out);
    IntraPictureCode i_picture_code() const {
        return config.max_b_pictures > 0 ? IntraPictureCode::i_with_b_pictures : IntraPictureCode::i;
    }
};

Encoder::Encoder() : state_(std::make_unique<State>()) {}
Encoder::~Encoder() = default;

Status Encoder::configure(const EncoderConfig& config) {
    state_->configured = false;
    if (config.width < 1 || config.width > 4096 || config.height < 1 || config.height > 4096) {
        return Status::invalid_size;
    }
    if (config.frame_duration <= 0) {
        return Status::invalid_frame_duration;
    }
    if (config.pqindex < 0 || config.pqindex > 31 || config.adaptive_quantization < 0 ||
        config.adaptive_quantization > 400 ||
        (config.quantizer != QuantizerMode::uniform && config.quantizer != QuantizerMode::non_uniform)) {
        return Status::invalid_quantizer;
    }
    if (config.pqindex == 0 && config.target_bits_per_picture == 0) {
        return Status::invalid_bit_target;
    }
    if (config.key_frame_spacing < 0 || config.effort < lowest_effort || config.effort > highest_effort ||
        config.threads < 0 || config.max_b_pictures < 0 || config.max_b_pictures > 7 ||
        (config.motion_mode != MotionMode::automatic && config.motion_mode != MotionMode::quarter_sample_bicubic &&
         config.motion_mode != MotionMode::half_sample_bilinear)) {
        return Status::invalid_inter_setting;
    }
    const std::optional<SimdLevel> simd_cap = simd_cap_from_environment();
    if (!simd_cap) {
        return Status::invalid_simd_setting;
    }
    State& s = *state_;
    s.dsp = make_dsp(*simd_cap);
    s.coder.set_event_kernel(s.dsp.events.collect_inter);
    s.config = config;
    static_cast<PredictionState&>(s) = PredictionState{};
    s.levels.grid = {(config.width + 15) / 16, (config.height + 15) / 16};
    // More threads than macroblock rows would find nothing to do.
    const int asked = config.threads > 0 ? config.threads : default_thread_count(most_useful_threads);
    const int threads = std::min(asked, s.levels.grid.mb_height);
    if (s.pool->threads() != threads) {
        s.pool = std::make_unique<WorkerPool>(threads);
    }
    s.source.allocate(s.levels.grid);
    s.reconstructed.allocate(s.levels.grid);
    s.b_reconstructed.allocate(s.levels.grid);
    s.last_was_reference = false;
    i_picture_edges(s.levels.grid, s.i_picture_filter_edges);
    s.reconstruction = {};
    s.statistics = {};
    s.previous_vectors.reset(s.levels.grid.mb_width, s.levels.grid.mb_height);
    s.can_forget = false;
    s.configured = true;
    return Status::ok;
}

std::vector<std::uint8_t> Encoder::codec_private_data() const {
    const EncoderConfig& c = state_->config;
    SequenceHints hints;
    if (c.frame_duration > 0) {
        hints.frames_per_second = 1e7 / static_cast<double>(c.frame_duration);
        if (c.pqindex == 0) {
            hints.kilobits_per_second = c.target_bits_per_picture * hints.frames_per_second / 1000;
        }
    }
    hints.variable_transform = state_->variable_transform();
    hints.extended_mv = state_->extended_mv();
    SequenceTools tools;
    tools.loop_filter = c.loop_filter;
    tools.max_b_pictures = c.max_b_pictures;
    tools.macroblock_quantizers = state_->dquant();
    const std::array<std::uint8_t, 4> header = sequence_header(hints, tools);
    return {header.begin(), header.end()};
}

Status Encoder::encode(const PictureView& picture, EncodedPicture& out) {
    state_->half_qp = state_->config.half_qp;
    state_->macroblock_pquant.clear();
    return state_->encode(picture, state_->config.pqindex, out);
}

Status Encoder::encode(const PictureView& picture, int pqindex, EncodedPicture& out) {
    return encode(picture, pqindex, state_->config.half_qp, out);
}

Status Encoder::encode(const PictureView& picture, int pqindex, bool half_qp, EncodedPicture& out) {
    if (!state_->configured) {
        return Status::not_configured;
    }
    if (pqindex < 1 || pqindex > 31) {
        return Status::invalid_quantizer;
    }
    state_->half_qp = half_qp;
    state_->macroblock_pquant.clear();
    return state_->encode(picture, pqindex, out);
}

Status Encoder::encode(const PictureView& picture, int pqindex, const std::vector<std::uint8_t>& macroblock_pquant,
                       EncodedPicture& out) {
    State& s = *state_;
    if (!s.configured) {
        return Status::not_configured;
    }
    const std::size_t macroblocks =
        static_cast<std::size_t>(s.levels.grid.mb_width) * static_cast<std::size_t>(s.levels.grid.mb_height);
    const auto outside = [](std::uint8_t q) { return q < 1 || q > 31; };
    if (pqindex < 1 || pqindex > 31 || !s.dquant() || macroblock_pquant.size() != macroblocks ||
        std::any_of(macroblock_pquant.begin(), macroblock_pquant.end(), outside)) {
        return Status::invalid_quantizer;
    }
    s.half_qp = false;
    s.macroblock_pquant = macroblock_pquant;
    return s.encode(picture, pqindex, out);
}

namespace {

bool planes_valid(const PictureView& picture, int width, int chroma_width) {
    const PlaneView* planes[3] = {&picture.y, &picture.u, &picture.v};
    for (int p = 0; p < 3; ++p) {
        if (planes[p]->data == nullptr || planes[p]->stride < (p == 0 ? width : chroma_width)) {
            return false;
        }
    }
    return true;
}

// The BFRACTION symbol of position / interval, reduced.
int bfraction_symbol(int position, int interval) {
    const int divisor = std::gcd(position, interval);
    const int n = position / divisor;
    const int d = interval / divisor;
    for (int symbol = 0; symbol < 21; ++symbol) {
        // The table's fractions n/d are n times 1/d, rounded, in 1/256.
        const int one = (256 + d / 2) / d;
        if (tables::bfraction_scale[symbol] == n * one &&
            (symbol == 0 || tables::bfraction_scale[symbol] != tables::bfraction_scale[symbol - 1])) {
            return symbol;
        }
    }
    return 0;
}

}  // namespace

Status Encoder::State::check_b(const PictureView& picture, int pqindex) {
    if (!configured) {
        return Status::not_configured;
    }
    if (pqindex < 1 || pqindex > 31) {
        return Status::invalid_quantizer;
    }
    if (!planes_valid(picture, config.width, chroma_width())) {
        return Status::invalid_picture;
    }
    if (config.max_b_pictures == 0 || config.key_frame_spacing <= 1 || references_held < 2) {
        return Status::no_reference_pair;
    }
    return Status::ok;
}

Status Encoder::encode_b(const PictureView& picture, int pqindex, bool half_qp, int position, int interval,
                         EncodedPicture& out) {
    State& s = *state_;
    if (const Status status = s.check_b(picture, pqindex); status != Status::ok) {
        return status;
    }
    if (interval < 2 || interval > 8 || position < 1 || position >= interval) {
        return Status::invalid_b_position;
    }
    s.half_qp = half_qp;
    s.fill_source(picture);
    s.look_at_content();
    s.remember();
    s.statistics = {};
    s.code_b_picture(pqindex, bfraction_symbol(position, interval), out);
    s.keep_reconstruction(s.b_reconstructed, false);
    ++s.frame_count;
    // The schedule counts the pictures shown between key frames.
    ++s.pictures_since_key;
    return Status::ok;
}

Status Encoder::encode_bi(const PictureView& picture, int pqindex, bool half_qp, EncodedPicture& out) {
    State& s = *state_;
    if (const Status status = s.check_b(picture, pqindex); status != Status::ok) {
        return status;
    }
    s.half_qp = half_qp;
    s.fill_source(picture);
    s.remember();
    s.statistics = {};
    s.code_bi_picture(pqindex, out);
    s.keep_reconstruction(s.b_reconstructed, false);
    ++s.frame_count;
    // The schedule counts the pictures shown between key frames.
    ++s.pictures_since_key;
    return Status::ok;
}

void Encoder::State::code_b_picture(int pqindex, int bfraction, EncodedPicture& out) {
    if (reference_repeated) {
        // At PQUANT 1 the loop filter, which the decoder runs over every edge of a B picture,
        // leaves the repeated picture as it is.
        pqindex = 1;
        half_qp = false;
    }
    PCodingSettings settings;
    settings.q = quantizer(pqindex);
    settings.effort = effort_preset(config.effort);
    // B pictures have the quarter-sample bicubic and the half-sample bilinear modes only.
    const bool bilinear = bilinear_motion();
    settings.mode = bilinear ? tables::MvMode::half_bilinear : tables::MvMode::quarter_bicubic;
    if (bilinear) {
        settings.effort.search = settings.effort.bilinear_search;
    }
    settings.rnd = rnd;  // the backward reference's: B pictures do not toggle it
    settings.variable_transform = variable_transform();
    settings.mvrange = mvrange_field();
    // Nothing predicts from a B picture: its filtered samples matter only to a caller who keeps them.
    settings.loop_filter = config.loop_filter && config.keep_reconstruction;
    settings.dquant = dquant();
    settings.dsp = &dsp;
    settings.trellis_ac_table = last_p_ac_table;
    // Every macroblock direct and skipped after a repeat: its zero vectors average the two
    // equal references into the picture both show.
    settings.all_skipped = reference_repeated;
    BReferences references;
    references.forward = &earlier_reference;
    references.backward = &reference;
    // Zero after an I picture: the decoder holds its vectors as zero too.
    references.colocated = &previous_vectors;
    b_coder.code(settings, frame_count, bfraction, source, references, b_reconstructed, *pool);
    const BCodingStatistics& coded = b_coder.statistics();
    out.bytes = b_coder.bytes();
    out.key_frame = false;
    out.pqindex = pqindex;
    out.type = PictureType::b;
    statistics.type = PictureType::b;
    statistics.bilinear_motion = bilinear;
    statistics.bits = coded.bits;
    statistics.mvrange = mvrange;
    statistics.regular_codes = coded.escapes[0];
    for (int mode = 0; mode < 3; ++mode) {
        statistics.escapes[mode] = coded.escapes[mode + 1];
    }
    statistics.luma_ac_table = coded.ac_table;
    statistics.chroma_ac_table = coded.ac_table;
    statistics.dc_table = coded.dc_table;
    for (int k = 0; k < 4; ++k) {
        statistics.b_macroblocks[k] = coded.macroblocks[k];
        statistics.b_skipped_macroblocks[k] = coded.skipped_macroblocks[k];
        statistics.skipped_macroblocks += coded.skipped_macroblocks[k];
        statistics.inter_macroblocks += coded.macroblocks[k] - coded.skipped_macroblocks[k];
        statistics.inter_blocks_by_transform[k] = coded.inter_blocks_by_transform[k];
    }
    statistics.intra_macroblocks = coded.macroblocks[static_cast<int>(BPrediction::intra)];
    statistics.ac_predicted_macroblocks = coded.ac_predicted_macroblocks;
    statistics.transform_per_macroblock = coded.transform_per_macroblock;
    statistics.transform_per_picture = coded.transform_per_picture;
    statistics.skip_bitplane_mode = static_cast<int>(coded.skip_plane_mode);
    statistics.direct_bitplane_mode = static_cast<int>(coded.direct_plane_mode);
}

void Encoder::State::code_bi_picture(int pqindex, EncodedPicture& out) {
    transform_picture(source, levels.grid, coefficients, dsp.transform, *pool);
    coder.set_mvrange(mvrange_field());
    coder.set_picture_code(IntraPictureCode::bi);
    plan(pqindex);
    finish_picture(pqindex, out, b_reconstructed);
    out.key_frame = false;
    out.type = PictureType::bi;
    statistics.type = PictureType::bi;
    statistics.mvrange = mvrange;
    planned_pqindex = 0;
    // The decoder sets the rounding control after a BI picture as after an I picture: the
    // next P picture rounds with 0 and the B pictures after that with its value.
    rnd = 1;
}

void Encoder::State::fill_source(const PictureView& picture) {
    const PlaneView* planes[3] = {&picture.y, &picture.u, &picture.v};
    vc1::fill_source(planes, config.width, config.height, source, *pool);
}

Status Encoder::State::encode(const PictureView& picture, int pqindex, EncodedPicture& out) {
    if (!configured) {
        return Status::not_configured;
    }
    const PlaneView* planes[3] = {&picture.y, &picture.u, &picture.v};
    for (int p = 0; p < 3; ++p) {
        const int width = p == 0 ? config.width : chroma_width();
        if (planes[p]->data == nullptr || planes[p]->stride < width) {
            return Status::invalid_picture;
        }
    }
    fill_source(picture);
    // Only a P picture has a motion mode (a scene cut's trial too).
    if (!key_due()) {
        look_at_content();
    }
    if (config.adaptive_quantization > 0) {
        macroblock_log_energy(source.planes[0], levels.grid, log_energy);
    }
    remember();
    statistics = {};
    if (key_due() || !code_p_picture(pqindex, out)) {
        code_i_picture(pqindex, out);
    }
    keep_reconstruction(reconstructed, true);
    ++frame_count;
    return Status::ok;
}

void Encoder::State::remember() {
    before = static_cast<const PredictionState&>(*this);
    can_forget = true;
}

void Encoder::State::forget() {
    if (!can_forget) return;
    can_forget = false;
    std::swap(static_cast<PredictionState&>(*this), before);
    std::swap(reconstruction, earlier_reconstruction);
    if (config.key_frame_spacing > 1 && last_was_reference) {
        std::swap(reference, earlier_reference);
        // The reference before the restored one is gone.
        references_held = std::min(references_held, 1);
    }
}

bool Encoder::State::code_p_picture(int pqindex, EncodedPicture& out) {
    planned_pqindex = 0;
    if (pqindex == 0) {
        pqindex = choose_pqindex(config.target_bits_per_picture, previous_pqindex,
                                 [this](int candidate) { return plan_p(candidate); });
    }
    if (planned_pqindex != pqindex) {
        plan_p(pqindex);
    }
    const PCodingStatistics& coded = p_coder.statistics();
    const int macroblocks = levels.grid.mb_width * levels.grid.mb_height;
    const int range_used = mvrange;
    // Also after a scene cut: motion beyond the range looks like one until the range grows.
    follow_motion(coded.largest_vector);
    if (100 * coded.intra_beyond_motion > scene_cut_intra_percent * macroblocks ||
        (pqindex == last_i_pqindex && 100 * coded.bits > scene_cut_bits_percent * last_i_picture_bits)) {
        statistics.scene_cut = true;
        return false;
    }
    if (config.pqindex == 0) {
        previous_pqindex = pqindex;
    }
    statistics.mvrange = range_used;
    finish_p_picture(pqindex, out);
    return true;
}

void Encoder::State::code_repeat(EncodedPicture& out) {
    PCodingSettings settings;
    settings.q = quantizer(repeat_pqindex);
    settings.mode = repeat_mode;
    planned_mode = settings.mode;
    settings.rnd = rnd ^ 1;
    settings.variable_transform = variable_transform();
    settings.mvrange = mvrange_field();
    settings.loop_filter = config.loop_filter;
    settings.dquant = dquant();
    settings.all_skipped = true;
    settings.dsp = &dsp;
    // The plan of a trial coding is gone.
    planned_pqindex = 0;
    p_coder.code(settings, frame_count, source, reference, previous_vectors, reconstructed, *pool);
    // The motion the next picture meets is the last coded picture's and more: the range stays.
    statistics.mvrange = mvrange;
    finish_p_picture(repeat_pqindex, out);
    reference_repeated = true;
}

void Encoder::State::finish_p_picture(int pqindex, EncodedPicture& out) {
    const PCodingStatistics& coded = p_coder.statistics();
    rnd ^= 1;
    ++pictures_since_key;
    reference_repeated = false;
    previous_vectors = p_coder.vectors();
    out.bytes = p_coder.bytes();
    out.key_frame = false;
    out.pqindex = pqindex;
    out.type = PictureType::p;
    statistics.bits = coded.bits;
    statistics.type = PictureType::p;
    statistics.regular_codes = coded.escapes[0];
    for (int mode = 0; mode < 3; ++mode) {
        statistics.escapes[mode] = coded.escapes[mode + 1];
    }
    statistics.luma_ac_table = coded.ac_table;
    statistics.chroma_ac_table = coded.ac_table;
    last_p_ac_table = coded.ac_table;
    statistics.dc_table = coded.dc_table;
    statistics.skipped_macroblocks = coded.skipped_macroblocks;
    statistics.inter_macroblocks = coded.inter_macroblocks;
    statistics.intra_macroblocks = coded.intra_macroblocks;
    statistics.ac_predicted_macroblocks = coded.ac_predicted_macroblocks;
    statistics.four_mv_macroblocks = coded.four_mv_macroblocks;
    statistics.predictions_from_outside = coded.predictions_from_outside;
    statistics.skip_bitplane_mode = static_cast<int>(coded.skip_plane_mode);
    for (int t = 0; t < 4; ++t) {
        statistics.inter_blocks_by_transform[t] = coded.inter_blocks_by_transform[t];
    }
    statistics.transform_per_macroblock = coded.transform_per_macroblock;
    statistics.transform_per_picture = coded.transform_per_picture;
    statistics.bilinear_motion = planned_mode == tables::MvMode::half_bilinear;
    if (planned_mode == tables::MvMode::mixed) {
        statistics.four_mv_bitplane_mode = static_cast<int>(coded.four_mv_plane_mode);
    }
}

std::int64_t Encoder::State::plan_p(int pqindex) {
    PCodingSettings settings;
    settings.q = quantizer(pqindex);
    settings.effort = effort_preset(config.effort);
    const bool bilinear = bilinear_motion();
    // 4MV macroblocks only in pictures wider than one macroblock (where decoder versions
    // differ in their predictors).
    const bool four_mv = settings.effort.four_mv && levels.grid.mb_width > 1;
    settings.mode = bilinear  ? tables::MvMode::half_bilinear
                    : four_mv ? tables::MvMode::mixed
                              : tables::MvMode::quarter_bicubic;
    if (bilinear) {
        settings.effort.search = settings.effort.bilinear_search;
    }
    planned_mode = settings.mode;
    settings.rnd = rnd ^ 1;
    settings.variable_transform = variable_transform();
    settings.mvrange = mvrange_field();
    settings.loop_filter = config.loop_filter;
    settings.dquant = dquant();
    settings.macroblock_pquant = macroblock_pquant;
    const bool propagated = !step_offsets.empty() && pqindex >= propagation_least_pqindex;
    if ((config.adaptive_quantization > 0 || propagated) && macroblock_pquant.empty()) {
        std::vector<std::int32_t> offsets = config.adaptive_quantization > 0
                                                ? adaptive_offsets(log_energy, config.adaptive_quantization)
                                                : std::vector<std::int32_t>(step_offsets.size(), 0);
        for (std::size_t i = 0; propagated && i < step_offsets.size(); ++i) {
            offsets[i] += step_offsets[i];
        }
        settings.macroblock_pquant = offset_quantizers(offsets, 2 * pqindex + (settings.q.half_qp ? 1 : 0));
        // The finest as the picture's, so that most macroblocks send a 3-bit MQDIFF.
        const int finest = *std::min_element(settings.macroblock_pquant.begin(), settings.macroblock_pquant.end());
        settings.q = make_picture_quantizer(finest, false, config.quantizer == QuantizerMode::non_uniform);
    }
    settings.dsp = &dsp;
    settings.trellis_ac_table = last_p_ac_table;
    planned_pqindex = pqindex;
    return p_coder.code(settings, frame_count, source, reference, previous_vectors, reconstructed, *pool);
}

void Encoder::State::code_i_picture(int pqindex, EncodedPicture& out) {
    transform_picture(source, levels.grid, coefficients, dsp.transform, *pool);
    coder.set_mvrange(mvrange_field());
    coder.set_picture_code(i_picture_code());
    statistics.mvrange = mvrange;
    planned_pqindex = 0;
    if (pqindex == 0) {
        pqindex = choose_pqindex(config.target_bits_per_picture, previous_pqindex,
                                 [this](int candidate) { return plan(candidate); });
        previous_pqindex = pqindex;
    }
    if (planned_pqindex != pqindex) {
        plan(pqindex);
    }
    finish_picture(pqindex, out, reconstructed);
    last_i_picture_bits = statistics.bits;
    last_i_pqindex = pqindex;
    rnd = 1;
    pictures_since_key = 0;
    reference_repeated = false;
    previous_vectors.reset(levels.grid.mb_width, levels.grid.mb_height);
}

void Encoder::State::follow_motion(MotionVector largest) {
    // The smallest range whose three quarters hold the picture's vectors: a larger one once
    // the search meets the range's edge, a smaller one when motion calms down.
    for (mvrange = 0; mvrange < 3; ++mvrange) {
        const MvRange r = mv_range(mvrange);
        if (4 * largest.x < 3 * r.rx() && 4 * largest.y < 3 * r.ry()) {
            break;
        }
    }
}

void Encoder::State::keep_reconstruction(const AlignedPicture& picture, bool is_reference) {
    std::swap(reconstruction, earlier_reconstruction);
    last_was_reference = is_reference;
    const bool predicted_from = is_reference && config.key_frame_spacing > 1;
    if (predicted_from) {
        std::swap(reference, earlier_reference);
        have_reference = true;
        references_held = std::min(references_held + 1, 2);
    }
    copy_reconstruction(picture, config.width, config.height, config.keep_reconstruction ? &reconstruction : nullptr,
                        predicted_from ? &reference : nullptr, *pool);
}

std::int64_t Encoder::State::plan(int pqindex) {
    const PictureQuantizer q = quantizer(pqindex);
    quantize_picture(q, coefficients, levels, dsp.quant, nullptr, *pool);
    planned_pqindex = pqindex;
    std::int64_t bits = coder.plan(q, levels, *pool);
    if (effort_preset(config.effort).trellis && trellis_at(q)) {
        // The trellis costs levels with the tables the dead zone's levels chose.
        const PictureTables& chosen = coder.statistics().tables;
        const IntraTrellis trellis{trellis_lambda(rd_lambda(q), trellis_i_percent), chosen.luma_ac, chosen.chroma_ac};
        quantize_picture(q, coefficients, levels, dsp.quant, &trellis, *pool);
        bits = coder.plan(q, levels, *pool);
    }
    return bits;
}

void Encoder::State::finish_picture(int pqindex, EncodedPicture& out, AlignedPicture& target) {
    const PictureQuantizer q = quantizer(pqindex);
    i_reconstruction.prepare(q, levels, config.loop_filter ? &i_picture_filter_edges : nullptr, target, dsp,
                             pool->threads() > 1);
    out.bytes = coder.write(frame_count, *pool, levels.grid.mb_height, [this](int mby) { i_reconstruction.row(mby); });
    out.key_frame = true;
    out.pqindex = pqindex;
    out.type = PictureType::i;

    const CodingStatistics& coded = coder.statistics();
    statistics.bits = coded.bits;
    statistics.regular_codes = coded.escapes[0];
    for (int mode = 0; mode < 3; ++mode) {
        statistics.escapes[mode] = coded.escapes[mode + 1];
    }
    statistics.ac_predicted_macroblocks = coded.ac_predicted_macroblocks;
    statistics.luma_ac_table = coded.tables.luma_ac;
    statistics.chroma_ac_table = coded.tables.chroma_ac;
    statistics.dc_table = coded.tables.dc;
}

Status Encoder::encode_repeat(EncodedPicture& out) {
    State& s = *state_;
    if (!s.configured) {
        return Status::not_configured;
    }
    if (s.key_due()) {
        return Status::no_picture_to_repeat;
    }
    s.remember();
    s.statistics = {};
    s.code_repeat(out);
    s.keep_reconstruction(s.reconstructed, true);
    ++s.frame_count;
    return Status::ok;
}

PictureType Encoder::next_type() const { return state_->key_due() ? PictureType::i : PictureType::p; }

int Encoder::threads() const { return state_->pool->threads(); }

int Encoder::pictures_before_key() const {
    const State& s = *state_;
    if (s.key_due()) return 0;
    return s.config.key_frame_spacing - 1 - s.pictures_since_key;
}

void Encoder::forget_last() { state_->forget(); }

bool Encoder::set_step_offsets(std::vector<std::int32_t> offsets_q8) {
    State& s = *state_;
    const auto macroblocks =
        static_cast<std::size_t>(s.levels.grid.mb_width) * static_cast<std::size_t>(s.levels.grid.mb_height);
    if (!offsets_q8.empty() && (!s.dquant() || offsets_q8.size() != macroblocks)) {
        return false;
    }
    s.step_offsets = std::move(offsets_q8);
    return true;
}

const Picture& Encoder::reconstruction() const { return state_->reconstruction; }

const PictureStatistics& Encoder::statistics() const { return state_->statistics; }

}  // namespace vc1
