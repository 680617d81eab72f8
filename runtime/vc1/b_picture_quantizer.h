// A B picture's quantiser from its references', and whether B pictures pay at their step. Nothing
// predicts from a B picture, so its errors stay its own and a bit spent there buys less than one
// spent on a reference: it codes a step coarser by a ratio, in every bitrate mode that does not
// plan each picture's bits. At fine steps the coded residual rather than the prediction carries
// every picture, the references' quality reaches the pictures after them less, and B pictures
// gain little: the ratio shrinks there, and below a step the references code alone.
#pragma once

#include "rate_control.h"

namespace vc1 {

// How much coarser a B picture's step is than its references' `reference_step`: from 1.2 at
// step 3 and finer to 1.4 at step 5 and coarser.
double b_step_ratio(double reference_step);

// The rung nearest the references' step times the ratio, in proportion (half steps too), at
// least one rung coarser than the references'.
Quantiser b_picture_quantiser(double reference_step);

// B pictures between references whose step is at least this, lately, pay for themselves. At fixed
// quantisers (asfenc --quality, effort 3, 120 frames; 46 of phone1080) one B picture against none
// needs this much less rate at equal PSNR-Y, film528 / ball576 / street576 / phone1080: PQINDEX 4
// -3.3 / -1.7 / -1.7 / +2.6 %, 5 -4.7 / -5.5 / -3.5 / -0.2 %, 6 -4.5 / -6.1 / -4.4 / -2.9 %, 10
// -7.4 / -11.8 / -5.1 %; at PQINDEX 3 -2.1 / -1.3 / -1.2 %, at 2 ball576 +2.3 % and at 1 +7.8 % with
// the fixed ratio before. One pass, 125 to 2000 kbit/s, BD-rate against none: 4.5 here film528
// -2.6 %, ball576 -1.4 %, street576 +0.1 %, phone1080 -8.5 %; 4 -2.8, -1.3, +0.2, -7.9 %; 5 -2.3,
// -1.2, +0.2, -8.5 %.
inline constexpr double b_pictures_from_step = 4.5;
// Without B pictures the references code about this much coarser at the same rate (one pass,
// 500 kbit/s: film528 5.9 against 5.2, ball576 4.0 against 3.3), so B pictures come back only
// from the threshold's step times this, and do not come and go picture by picture.
inline constexpr double b_pictures_return_ratio = 1.2;

}  // namespace vc1
