// What a variable-bitrate stream turned out to need: its average, the bucket
// that average needs, and its peak over a window.
#include <gtest/gtest.h>

#include <vector>

#include "rate_meter.h"

namespace asf {
namespace {

struct Object {
    std::uint32_t time_ms;
    std::uint32_t bytes;
};

struct Case {
    const char* name;
    std::vector<Object> objects;
    std::uint32_t object_ms;
    std::uint32_t window_ms;
    MeasuredRates expected;
};

class RateMeterCases : public ::testing::TestWithParam<Case> {};

TEST_P(RateMeterCases, MeasuresWhatTheObjectsNeed) {
    RateMeter meter;
    for (const Object& o : GetParam().objects)
        meter.add(o.time_ms, o.bytes);
    const MeasuredRates rates = meter.measure(GetParam().object_ms, GetParam().window_ms);
    EXPECT_EQ(rates.average_bitrate, GetParam().expected.average_bitrate);
    EXPECT_EQ(rates.buffer_ms, GetParam().expected.buffer_ms);
    EXPECT_EQ(rates.peak_bitrate, GetParam().expected.peak_bitrate);
}

const Case cases[] = {
    // 1000 bytes a second: the bucket holds one object, every window one object.
    {"steady", {{0, 1000}, {1000, 1000}, {2000, 1000}, {3000, 1000}}, 1000, 1000, {8000, 1000, 8000}},
    // 4000 bytes over 4 s, all in the first: the average's bucket holds 4 s,
    // the peak over 2 s is 4000 bytes in 2 s.
    {"burst_first", {{0, 4000}, {1000, 0}, {2000, 0}, {3000, 0}}, 1000, 2000, {8000, 4000, 16000}},
    // The window is half open: objects 2 s apart never share a 2 s window.
    {"window_edge", {{0, 500}, {2000, 500}}, 2000, 2000, {2000, 2000, 2000}},
    {"nothing", {}, 40, 3000, {0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Streams, RateMeterCases, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace asf
