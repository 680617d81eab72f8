// The preprocessing pass of one video input: its state, and what it learns
// of each picture (a few bytes per frame; nothing of the pictures is kept but
// a small thumbnail of the last one).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wm_runtime.h"

namespace rt {

struct PictureStatistics {
    std::uint16_t spatial_activity = 0;  // mean absolute luma gradient, x16
    std::uint16_t temporal_change = 0;   // mean absolute thumbnail difference to the last picture, x16
    std::uint32_t sample_time_ms = 0;
};

class PrePass {
public:
    enum class State { none, requested, open, done };

    State state() const { return state_; }
    // Pass count 1 asks for a pass, 0 withdraws the request.
    HRESULT set_passes(DWORD passes);
    HRESULT begin();
    HRESULT end();

    // One planar picture's luma plane (width x height, tight rows).
    void add_picture(QWORD sample_time, const BYTE* luma, int width, int height);

    const std::vector<PictureStatistics>& pictures() const { return pictures_; }

private:
    State state_ = State::none;
    std::vector<PictureStatistics> pictures_;
    std::vector<std::uint8_t> thumbnail_;
};

}  // namespace rt
