// One picture under rate control: coded at the controller's quantiser, again
// coarser while it costs far past its target, and left out when even the
// coarsest passes the buffer's limit.
#pragma once

#include "rate_control.h"
#include "vc1_encoder.h"

namespace vc1 {

// `time` is when the picture plays (100 ns). A left-out picture comes back
// with no bytes; the stream's next picture carries its own time.
Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out);

}  // namespace vc1
