// One video input while writing: raw planar frames through the VC-1 encoder,
// under the stream's rate control, to compressed frames on the file's time line.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "asf/asf_muxer.h"
#include "profile/stream_settings.h"
#include "vc1/picture_reorder.h"
#include "vc1/rate_control.h"
#include "vc1/vc1_encoder.h"
#include "writer/media_object.h"
#include "writer/raw_formats.h"

namespace rt {

// How the stream's encoder codes: size, frame rate, quantiser or bit target,
// key-frame spacing, effort (ASFW_EFFORT over the stream's complexity) and B pictures
// (ASFW_BFRAMES); nothing when the stream's type is no video.
std::optional<vc1::EncoderConfig> stream_encoder_config(const StreamSettings& stream, const RawVideoFormat& input);

// The pictures the look-ahead of temporal propagation holds (ASFW_LOOKAHEAD), none without P pictures.
int stream_lookahead(const vc1::EncoderConfig& config);

class VideoPipeline : private vc1::GroupCoder {
public:
    // S_OK, or RT_E_ENCODER when the encoder refuses the stream's settings.
    HRESULT open(const StreamSettings& stream, const RawVideoFormat& input);

    asf::VideoStream mux_stream() const;

    // Delays every frame by this much (100-ns units), to stay in step with
    // audio that plays late.
    void set_time_offset(std::int64_t offset) { time_offset_ = offset; }

    // The bits of the frames to come, spread by what a first pass measured.
    void plan(std::span<const vc1::FirstPassPicture> pictures);

    // One raw frame at its sample time: RT_E_SAMPLE_LENGTH when it is not one
    // frame, RT_E_SAMPLE_TIME when the time is not after the last frame's.
    HRESULT push(QWORD sample_time, std::span<const BYTE> frame, std::vector<MediaObject>& out);

    // Codes the pictures that B pictures still hold back, at the end of the stream.
    HRESULT flush(std::vector<MediaObject>& out);

    // What the rate control gave up so far (repeats, overflowed key frames, its bucket's
    // largest level), for the file's header.
    asf::VideoCodingReport coding_report() const;

    WORD stream_number() const { return stream_.stream_number; }

private:
    vc1::Status code_reference(const vc1::PictureView& picture, std::int64_t time, vc1::EncodedPicture& out) override;
    vc1::Status code_b(const vc1::PictureView& picture, std::int64_t time, int position, int intervals,
                       vc1::EncodedPicture& out) override;
    bool b_pictures_pay() const override;
    int pictures_before_key() const override { return encoder_.pictures_before_key(); }
    void set_propagation(const std::vector<std::int32_t>& offsets_q8) override;
    void take_coded(std::vector<MediaObject>& out);

    StreamSettings stream_;
    RawVideoFormat input_;
    vc1::Encoder encoder_;
    // Absent in the quality mode, which codes at one quantiser.
    std::optional<vc1::RateController> rate_control_;
    std::optional<vc1::PictureReorder> reorder_;
    int encoder_config_pqindex_ = 0;  // the quality mode's one quantiser
    bool encoder_config_half_qp_ = false;
    std::int64_t time_offset_ = 0;
    std::optional<QWORD> last_time_;
    std::uint64_t pictures_ = 0;
};

}  // namespace rt
