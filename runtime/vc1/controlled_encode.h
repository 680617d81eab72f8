// One picture under rate control: coded at the controller's quantiser, again
// coarser while it costs far past its target. A P picture that passes the
// buffer's limit even at the coarsest is repeated instead (all macroblocks
// skipped); a key frame the schedule asks for is coded at the coarsest and
// may overflow the buffer, which the repeats after it drain.
#pragma once

#include "rate_control.h"
#include "vc1_encoder.h"

namespace vc1 {

// `time` is when the picture plays (100 ns). Every picture comes back with bytes.
Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out);

}  // namespace vc1
