// The motion mode a picture's content asks for, read from its own luma so that every thread
// count and instruction set chooses alike.
#pragma once

#include "picture_planes.h"

namespace vc1 {

// Whether the luma looks rendered rather than filmed: a screen's flat areas and sharp edges
// leave most neighbouring samples equal and few a level or three apart, where camera pictures'
// grain and soft gradients put a fifth of them or more that close. Rendered pictures are
// predicted better by the sharper quarter-sample bicubic filter, filmed ones by half-sample
// bilinear. width x height is the displayed part of `luma`.
bool looks_rendered(const AlignedPlane& luma, int width, int height);

}  // namespace vc1
