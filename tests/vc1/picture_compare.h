// Test helper: plane-by-plane equality with the first differing sample in the message.
#pragma once

#include <gtest/gtest.h>

#include "vc1_encoder.h"

namespace vc1::testing {

::testing::AssertionResult same_picture(const Picture& decoded, const Picture& expected);

}  // namespace vc1::testing
