#include "vc1_encoder.h"

#include "headers.h"
#include "loop_filter.h"
#include "picture_blocks.h"
#include "picture_coder.h"
#include "picture_planes.h"
#include "quantizer_choice.h"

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
    }
    return "unknown video encoder status";
}

struct Encoder::State {
    EncoderConfig config;
    bool configured = false;
    int frame_count = 0;
    int previous_pqindex = 8;  // where the automatic choice starts
    int planned_pqindex = 0;   // what the coder holds a plan for
    AlignedPicture source;
    AlignedPicture reconstructed;
    std::vector<std::uint8_t> i_picture_filter_edges;
    std::vector<std::int16_t> coefficients;
    PictureLevels levels;
    PictureCoder coder;
    Picture reconstruction;
    PictureStatistics statistics;

    int chroma_width() const { return (config.width + 1) / 2; }
    int chroma_height() const { return (config.height + 1) / 2; }
    // pqindex 0 chooses one from the bit target.
    Status encode(const PictureView& picture, int pqindex, EncodedPicture& out);
    std::int64_t plan(int pqindex);
    void finish_picture(int pqindex, EncodedPicture& out);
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
    if (config.pqindex < 0 || config.pqindex > 31 ||
        (config.quantizer != QuantizerMode::uniform && config.quantizer != QuantizerMode::non_uniform)) {
        return Status::invalid_quantizer;
    }
    if (config.pqindex == 0 && config.target_bits_per_picture == 0) {
        return Status::invalid_bit_target;
    }
    State& s = *state_;
    s.config = config;
    s.frame_count = 0;
    s.previous_pqindex = 8;
    s.levels.grid = {(config.width + 15) / 16, (config.height + 15) / 16};
    s.source.allocate(s.levels.grid);
    s.reconstructed.allocate(s.levels.grid);
    i_picture_edges(s.levels.grid, s.i_picture_filter_edges);
    s.reconstruction = {};
    s.statistics = {};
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
    SequenceTools tools;
    tools.loop_filter = c.loop_filter;
    const std::array<std::uint8_t, 4> header = sequence_header(hints, tools);
    return {header.begin(), header.end()};
}

Status Encoder::encode(const PictureView& picture, EncodedPicture& out) {
    return state_->encode(picture, state_->config.pqindex, out);
}

Status Encoder::encode(const PictureView& picture, int pqindex, EncodedPicture& out) {
    if (!state_->configured) {
        return Status::not_configured;
    }
    if (pqindex < 1 || pqindex > 31) {
        return Status::invalid_quantizer;
    }
    return state_->encode(picture, pqindex, out);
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
    for (int p = 0; p < 3; ++p) {
        fill_with_edge_replication(planes[p]->data, planes[p]->stride, p == 0 ? config.width : chroma_width(),
                                   p == 0 ? config.height : chroma_height(), source.planes[p]);
    }
    transform_picture(source, levels.grid, coefficients);
    planned_pqindex = 0;
    if (pqindex == 0) {
        pqindex = choose_pqindex(config.target_bits_per_picture, previous_pqindex,
                                 [this](int candidate) { return plan(candidate); });
        previous_pqindex = pqindex;
    }
    if (planned_pqindex != pqindex) {
        plan(pqindex);
    }
    finish_picture(pqindex, out);
    return Status::ok;
}

std::int64_t Encoder::State::plan(int pqindex) {
    const PictureQuantizer q =
        make_picture_quantizer(pqindex, config.half_qp, config.quantizer == QuantizerMode::non_uniform);
    quantize_picture(q, coefficients, levels);
    planned_pqindex = pqindex;
    return coder.plan(q, levels);
}

void Encoder::State::finish_picture(int pqindex, EncodedPicture& out) {
    const PictureQuantizer q =
        make_picture_quantizer(pqindex, config.half_qp, config.quantizer == QuantizerMode::non_uniform);
    out.bytes = coder.write(frame_count);
    out.key_frame = true;
    out.pqindex = pqindex;
    ++frame_count;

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

    reconstruct_picture(q, levels, reconstructed);
    if (config.loop_filter) {
        apply_loop_filter(levels.grid, i_picture_filter_edges, q.pquant, reconstructed);
    }
    reconstruction.width = config.width;
    reconstruction.height = config.height;
    crop(reconstructed.planes[0], config.width, config.height, reconstruction.y);
    crop(reconstructed.planes[1], chroma_width(), chroma_height(), reconstruction.u);
    crop(reconstructed.planes[2], chroma_width(), chroma_height(), reconstruction.v);
}

const Picture& Encoder::reconstruction() const { return state_->reconstruction; }

const PictureStatistics& Encoder::statistics() const { return state_->statistics; }

}  // namespace vc1
