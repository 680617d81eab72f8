// One picture under rate control: coded at the controller's quantiser, again
// coarser while it costs far past its target. A P picture that passes the
// buffer's limit even at the coarsest is repeated instead (all macroblocks
// skipped); a key frame the schedule asks for is coded at the coarsest and
// may overflow the buffer, which the repeats after it drain. A B picture,
// which nothing predicts from, goes out at the coarsest.
#pragma once

#include <functional>

#include "rate_control.h"
#include "vc1_encoder.h"

namespace vc1 {

// Codes the picture at a quantiser, as the encoder's next picture of its kind.
using CodeAt = std::function<Status(Quantiser, EncodedPicture&)>;

// `time` is when the picture plays (100 ns). Every picture comes back with bytes.
Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out);

// The same for a picture of the given type (B or BI between two references, or the type the
// key-frame schedule gives a reference) coded by `code`.
Status encode_controlled(Encoder& encoder, RateController& control, PictureType scheduled, const CodeAt& code,
                         std::int64_t time, EncodedPicture& out);

}  // namespace vc1
