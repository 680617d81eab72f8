// Test helper: synthetic moving sequences, rendered from a continuous textured scene so that
// sub-sample motion means something: pans, zooms, fast objects, scene cuts, still content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vc1_encoder.h"

namespace vc1::testing {

enum class Motion {
    still,       // the same picture with fresh sensor noise
    pan,         // the camera moves 1.75 samples right and 0.5 down per picture
    fast,        // objects cross the picture at up to 40 samples per picture over a slow pan
    zoom,        // the view scales by 2% per picture around the centre
    scene_cuts,  // a new scene every 20 pictures, panning in between
    wild,        // jumps of up to 60 samples in every direction, out past the picture edges
    rush,        // the camera moves 150 samples across and 110 down per picture
    glide,       // the camera moves 7.25 samples right and 2.5 down per picture
    // The pan, every other run of three pictures posterised to steps of 16 levels without
    // noise, so that it looks rendered: the automatic motion mode switches between the runs.
    rendered_runs,
};

std::string motion_name(Motion motion);

// The encoder settings a sequence test case names, at 30 pictures a second; the rest stay at
// their defaults.
template <typename Case>
EncoderConfig sequence_config(const Case& c) {
    EncoderConfig config;
    config.width = c.width;
    config.height = c.height;
    config.frame_duration = 333333;
    config.pqindex = c.pqindex;
    config.quantizer = c.quantizer;
    config.half_qp = c.half_qp;
    config.key_frame_spacing = c.key_frame_spacing;
    config.effort = c.effort;
    config.motion_mode = c.mode;
    config.loop_filter = c.loop_filter;
    return config;
}

class SequencePicture {
public:
    SequencePicture(int width, int height, Motion motion, int index);
    PictureView view() const;

private:
    int width_;
    std::vector<std::uint8_t> planes_[3];
};

}  // namespace vc1::testing
