// The x86 variants: each file is built for its own instruction set and fills the entries it
// has; make_dsp calls a level's functions only after the CPU check.
#pragma once

#include "dsp/dsp.h"

namespace vc1 {

void init_pixel_sse2(PixelKernels& kernels);
void init_mc_sse2(McKernels& kernels);

}  // namespace vc1
