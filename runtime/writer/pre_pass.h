// The preprocessing pass of one video input: its state, and what a first
// encoding of each picture at a fixed quantiser cost. The pictures themselves
// are not kept: the statistics grow by a few bytes per picture.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vc1/picture_reorder.h"
#include "vc1/rate_control.h"
#include "vc1/vc1_encoder.h"
#include "wm_runtime.h"
#include "writer/raw_formats.h"

namespace rt {

class PrePass {
public:
    enum class State { none, requested, open, done };

    State state() const { return state_; }
    // Pass count 1 asks for a pass, 0 withdraws the request.
    HRESULT set_passes(DWORD passes);
    HRESULT begin();
    HRESULT end();

    // One raw frame of the format (its length already checked), coded as the
    // real pass's encoder would (`config`: its size, key-frame spacing, effort
    // and B pictures) but at the first pass's fixed quantiser, so that the
    // picture types and their order match; RT_E_ENCODER when the encoder
    // refuses the settings.
    HRESULT add_picture(const vc1::EncoderConfig& config, const RawVideoFormat& format, const BYTE* frame);

    // The pictures in the order the real pass codes them (decode order).
    const std::vector<vc1::FirstPassPicture>& pictures() const { return pictures_; }

private:
    // The pass's encoder at its fixed quantiser, behind the same reorder queue as the real pass's.
    struct Coder : vc1::GroupCoder {
        vc1::Encoder encoder;
        vc1::Status code_reference(const vc1::PictureView& picture, std::int64_t time,
                                   vc1::EncodedPicture& out) override;
        vc1::Status code_b(const vc1::PictureView& picture, std::int64_t time, int position, int intervals,
                           vc1::EncodedPicture& out) override;
        int pictures_before_key() const override { return encoder.pictures_before_key(); }
    };
    void take_coded();

    State state_ = State::none;
    std::vector<vc1::FirstPassPicture> pictures_;
    std::unique_ptr<Coder> coder_;  // made by the pass's first picture
    std::optional<vc1::PictureReorder> reorder_;
    std::int64_t next_time_ = 0;
};

}  // namespace rt
