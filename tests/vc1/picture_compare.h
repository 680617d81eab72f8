// Test helper: plane-by-plane equality with the first differing sample in the message.
#pragma once

#include <gtest/gtest.h>

#include "vc1_encoder.h"

namespace vc1::testing {

class Wmv3Decoder;

::testing::AssertionResult same_picture(const Picture& decoded, const Picture& expected);

// Decodes `encoded`, the picture `encoder` coded last, and compares it with the encoder's
// reconstruction; a failure names the picture by `index` and type.
::testing::AssertionResult decodes_to_reconstruction(Wmv3Decoder& decoder, const Encoder& encoder,
                                                     const EncodedPicture& encoded, int index);

}  // namespace vc1::testing
