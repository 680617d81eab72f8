// A synthetic clip whose cost changes: a static picture under grain, then fast motion
// over fine detail, then a cut to a different scene that pans slowly.
#pragma once

#include <cstdint>
#include <vector>

namespace rc::test {

struct ClipShape {
    int width = 96;
    int height = 64;
    int rate = 25;  // frames per second
    int static_frames = 100;
    int motion_frames = 100;
    int cut_frames = 100;
    bool plain_static = false;  // a flat grey start, the cheapest picture there is
    bool static_grain = true;   // grain over the static start, which costs bits at fine quantisers
    int frames() const { return static_frames + motion_frames + cut_frames; }
};

// Frame `index` as I420 (tight planes).
std::vector<std::uint8_t> clip_frame(const ClipShape& shape, int index);

}  // namespace rc::test
