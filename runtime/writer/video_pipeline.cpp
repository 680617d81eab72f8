/*
 * Turns raw frames into coded media objects. open derives an encoder configuration from the stream
 * and sets up the encoder, the rate control if the stream has one, and the reorder stage. push
 * gives each frame to the reorder stage, which has pictures coded through the GroupCoder overrides
 * here, and take_coded then collects what is finished. open must have succeeded before push, flush
 * or mux_stream, which use what it set up. The writer's preprocessing pass builds its
 * configuration with stream_encoder_config too.
 */
#include "writer/video_pipeline.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "core/runtime_status.h"
#include "profile/bitrate_mode.h"
#include "profile/codec_identity.h"
#include "vc1/b_picture_quantizer.h"
#include "vc1/controlled_encode.h"
#include "vc1/worker_pool.h"
#include "writer/adaptive_quantization_setting.h"
#include "writer/bframes_override.h"
#include "writer/effort_override.h"
#include "writer/lookahead_setting.h"
#include "writer/quantizer_setup.h"

namespace rt {

namespace {

// Without a limit from the profile, a key frame every few seconds keeps seeking quick.
constexpr LONGLONG default_key_frame_spacing = 8 * 10'000'000LL;

// Counts the whole pictures that fit into the spacing, at least 1 and at most INT_MAX. With the
// default of 80,000,000 units and a frame duration of 400,000 that is 200.
int key_frame_spacing_in_pictures(LONGLONG spacing, LONGLONG frame_duration) {
    if (spacing <= 0) spacing = default_key_frame_spacing;
    // Without a frame duration the division below has no valid divisor; a spacing of 1 also turns
    // off B pictures and the look-ahead.
    if (frame_duration <= 0) return 1;
    return static_cast<int>(std::clamp<LONGLONG>(spacing / frame_duration, 1, INT_MAX));
}

}  // namespace

int stream_lookahead(const vc1::EncoderConfig& config) {
    if (config.key_frame_spacing <= 1) return 0;
    return lookahead_from_environment().value.value_or(default_lookahead);
}

std::optional<vc1::EncoderConfig> stream_encoder_config(const StreamSettings& stream, const RawVideoFormat& input) {
    const auto info = stream.media_type.video_info();
    if (!info) return std::nullopt;
    vc1::EncoderConfig config =
        video_encoder_config(video_rate_settings(stream), input.width, input.height, info->AvgTimePerFrame);
    config.key_frame_spacing = key_frame_spacing_in_pictures(stream.max_key_frame_spacing, info->AvgTimePerFrame);
    config.keep_reconstruction = false;  // the stream's bytes are all the writer takes
    // The environment's effort wins over the stream's complexity. The cap at max_video_effort
    // applies to the stream's value and its default, not to the override.
    config.effort = effort_override_from_environment().value.value_or(static_cast<int>(
        std::min(stream.properties.dword(property_complexity).value_or(offline_video_effort), max_video_effort)));
    config.adaptive_quantization = adaptive_quantization_from_environment().value.value_or(aq_strength_default);
    // B pictures need P pictures around them, and so does temporal propagation.
    if (config.key_frame_spacing > 1) {
        config.max_b_pictures = bframes_override_from_environment().value.value_or(default_b_pictures);
        // stream_lookahead reads the key-frame spacing from the same configuration, so the spacing
        // has to be set before this line. A look-ahead of 0 pictures leaves the macroblock
        // quantizers off.
        config.macroblock_quantizers = stream_lookahead(config) > 0;
    }
    return config;
}

HRESULT VideoPipeline::open(const StreamSettings& stream, const RawVideoFormat& input) {
    stream_ = stream;
    input_ = input;
    const auto info = stream.media_type.video_info();
    const std::optional<vc1::EncoderConfig> config = stream_encoder_config(stream, input);
    if (!info || !config) return RT_E_BAD_MEDIA_TYPE;
    // Once per stream, not per picture of a first pass.
    if (const EffortOverride effort = effort_override_from_environment(); !effort.problem.empty())
        std::fprintf(stderr, "asfwriter: %s\n", effort.problem.c_str());
    // A problem with one of these settings is printed and nothing more: the configuration is
    // already built, and open goes on with it.
    if (const NumberSetting aq = adaptive_quantization_from_environment(); !aq.problem.empty())
        std::fprintf(stderr, "asfwriter: %s\n", aq.problem.c_str());
    if (const std::string threads = vc1::thread_setting_problem(); !threads.empty())
        std::fprintf(stderr, "asfwriter: %s\n", threads.c_str());
    if (const BFramesOverride bframes = bframes_override_from_environment(); !bframes.problem.empty())
        std::fprintf(stderr, "asfwriter: %s\n", bframes.problem.c_str());
    if (const NumberSetting lookahead = lookahead_from_environment(); !lookahead.problem.empty())
        std::fprintf(stderr, "asfwriter: %s\n", lookahead.problem.c_str());
    // The host sees only a failed BeginWriting; say which setting the encoder refused.
    if (const vc1::Status status = encoder_.configure(*config); status != vc1::Status::ok) {
        std::fprintf(stderr, "asfwriter: the video encoder refused its settings: %s\n", vc1::describe(status));
        return RT_E_ENCODER;
    }
    // Drops the controller of an earlier open, so that a stream without rate settings codes at its
    // one quantiser and not under an old budget.
    rate_control_.reset();
    if (const auto settings = rate_settings(video_rate_settings(stream), info->AvgTimePerFrame))
        rate_control_.emplace(*settings);
    // The reorder stage takes its size, B pictures and look-ahead from the configuration the
    // encoder just accepted, so that both work to the same picture pattern.
    reorder_.emplace(config->width, config->height, config->max_b_pictures, info->AvgTimePerFrame,
                     stream_lookahead(*config));
    // The configuration is local to this call; code_b and b_pictures_pay need its quantiser later
    // when there is no rate control.
    encoder_config_pqindex_ = config->pqindex;
    encoder_config_half_qp_ = config->half_qp;
    return S_OK;
}

void VideoPipeline::plan(std::span<const vc1::FirstPassPicture> pictures) {
    // Without rate control there is no bit budget to spread, so the measurements go unused.
    if (rate_control_) rate_control_->plan(pictures);
}

asf::VideoStream VideoPipeline::mux_stream() const {
    const StreamSettings& stream = stream_;
    const VideoRateSettings rate = video_rate_settings(stream);
    asf::VideoStream mux;
    mux.number = stream.stream_number;
    mux.name = stream.stream_name;
    mux.width = input_.width;
    mux.height = input_.height;
    mux.fourcc = WMMEDIASUBTYPE_WMV3.Data1;
    mux.codec_private = encoder_.codec_private_data();
    // The video info is read without a test because open has already refused a stream that lacks
    // it.
    mux.frame_duration = stream.media_type.video_info()->AvgTimePerFrame;
    mux.bitrate = stream.bitrate;
    mux.buffer_window_ms = stream.buffer_window_ms;
    // A constant bitrate keeps its bucket by construction; a peak-constrained
    // one keeps its peak; the rest of what a variable bitrate needs is measured.
    mux.variable_bitrate = rate.mode != BitrateMode::constant;
    if (rate.mode == BitrateMode::peak_constrained) {
        mux.peak_bitrate = rate.peak_bitrate;
        mux.peak_buffer_ms = rate.peak_buffer_ms;
    }
    mux.codec_name = stream.codec_name;
    mux.codec_description = stream.format_description;
    return mux;
}

// The checks come before submit, so a refused frame changes neither the reorder stage nor
// last_time_, and the next good frame can follow it.
HRESULT VideoPipeline::push(QWORD sample_time, std::span<const BYTE> frame, std::vector<MediaObject>& out) {
    if (frame.size() != input_.frame_bytes()) return RT_E_SAMPLE_LENGTH;
    if (last_time_ && sample_time <= *last_time_) return RT_E_SAMPLE_TIME;
    // Times beyond the signed range cannot be placed in the file, nor shown a B picture's delay later.
    if (sample_time > static_cast<QWORD>(INT64_MAX - time_offset_ - reorder_->delay())) return RT_E_SAMPLE_TIME;

    const vc1::PictureView picture = planar_picture(input_, frame.data());
    // B pictures show a frame late; as far as the audio's delay reaches, the pictures are
    // placed that much earlier, so that they still come with the sound.
    const std::int64_t early = std::min(time_offset_, reorder_->delay());
    // With an audio offset of 900,000 and a reorder delay of 400,000, early is 400,000 and a
    // sample at 0 is placed at 500,000. With no offset early is 0 and the sample keeps its own
    // time.
    const auto time = static_cast<std::int64_t>(sample_time) + time_offset_ - early;
    if (reorder_->submit(picture, time, *this) != vc1::Status::ok) return RT_E_ENCODER;
    // Keeps the caller's time, not the shifted one, since the next sample's time is compared with
    // it; a failed submit leaves it alone.
    last_time_ = sample_time;
    // One frame may yield no object while pictures are held back, or several once they are
    // released.
    take_coded(out);
    return S_OK;
}

// The held pictures are coded through the same callbacks as the others, so rate control or the
// fixed quantiser applies to them as well.
HRESULT VideoPipeline::flush(std::vector<MediaObject>& out) {
    if (reorder_->flush(*this) != vc1::Status::ok) return RT_E_ENCODER;
    take_coded(out);
    return S_OK;
}

void VideoPipeline::set_propagation(const std::vector<std::int32_t>& offsets_q8) {
    // The rate control's step is that of an area no later picture reuses; reused ones go finer.
    encoder_.set_step_offsets(offsets_q8);
}

vc1::Status VideoPipeline::code_reference(const vc1::PictureView& picture, std::int64_t time,
                                          vc1::EncodedPicture& out) {
    // The time matters to the rate control alone; without it the encoder codes at the quantiser it
    // was configured with.
    return rate_control_ ? vc1::encode_controlled(encoder_, *rate_control_, picture, time, out)
                         : encoder_.encode(picture, out);
}

vc1::Status VideoPipeline::code_b(const vc1::PictureView& picture, std::int64_t time, int position, int intervals,
                                  vc1::EncodedPicture& out) {
    // Leaves the quantiser open, so that the rate control can choose it, while the quality mode
    // calls this once with its own.
    const auto code = [&](vc1::Quantiser q, vc1::EncodedPicture& coded) {
        return encoder_.encode_b(picture, q.pqindex, q.half_step, position, intervals, coded);
    };
    if (rate_control_) return vc1::encode_controlled(encoder_, *rate_control_, vc1::PictureType::b, code, time, out);
    // In the quality mode a B picture's quantiser is derived from the step of the configured one,
    // not taken over unchanged.
    return code(vc1::b_picture_quantiser(vc1::Quantiser{encoder_config_pqindex_, encoder_config_half_qp_}.step()), out);
}

bool VideoPipeline::b_pictures_pay() const {
    if (rate_control_) return rate_control_->b_pictures_pay();
    // The quality mode's step does not change after open, so this answer holds for the whole
    // stream.
    return vc1::Quantiser{encoder_config_pqindex_, encoder_config_half_qp_}.step() >= vc1::b_pictures_from_step;
}

void VideoPipeline::take_coded(std::vector<MediaObject>& out) {
    vc1::CodedPicture coded;
    while (reorder_->receive(coded)) {
        // Counts pictures as they come out coded, not as they are pushed, so the total is complete
        // only after flush.
        ++pictures_;
        MediaObject object;
        object.stream_number = stream_.stream_number;
        object.presentation_time = coded.presentation_time;
        // Set only where the two times differ; WritingSession::deliver uses the presentation time
        // when the decode time is absent.
        if (coded.decode_time != coded.presentation_time) object.decode_time = coded.decode_time;
        object.key_frame = coded.encoded.key_frame;
        object.bytes = std::move(coded.encoded.bytes);
        out.push_back(std::move(object));
    }
}

asf::VideoCodingReport VideoPipeline::coding_report() const {
    asf::VideoCodingReport report;
    report.pictures = pictures_;
    // The quality mode has no controller to ask, so its report carries the picture count and
    // leaves the rest at their defaults.
    if (!rate_control_) return report;
    const vc1::RateStatistics& s = rate_control_->statistics();
    report.repeated_pictures = static_cast<std::uint64_t>(s.repeats);
    report.overflowed_key_frames = static_cast<std::uint64_t>(s.overflowed_key_frames);
    // Without a bucket (a peak's window alone) its level says nothing.
    const std::int64_t bucket = rate_control_->settings().buffer_bits;
    if (bucket > 0) {
        report.largest_buffer_bits = static_cast<std::uint64_t>(s.max_fullness);
        report.buffer_bits = static_cast<std::uint64_t>(bucket);
    }
    return report;
}

}  // namespace rt
