// The preprocessing pass of one video input: its state, and what a first
// encoding of each picture at a fixed quantiser cost. The pictures themselves
// are not kept: the statistics grow by a few bytes per picture.
#pragma once

#include <memory>
#include <vector>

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
    // real pass's encoder would (`config`: its size, key-frame spacing and
    // effort) but at the first pass's fixed quantiser, so that the picture
    // types match; RT_E_ENCODER when the encoder refuses the settings.
    HRESULT add_picture(const vc1::EncoderConfig& config, const RawVideoFormat& format, const BYTE* frame);

    const std::vector<vc1::FirstPassPicture>& pictures() const { return pictures_; }

private:
    State state_ = State::none;
    std::vector<vc1::FirstPassPicture> pictures_;
    std::unique_ptr<vc1::Encoder> encoder_;  // made by the pass's first picture
};

}  // namespace rt
