/*
 * Tests the number formats and the progress line by writing to a string stream under a clock that
 * moves only when told to. Elapsed times and frame rates are therefore exact, and whole lines can
 * be compared. A pass goes through start_pass, updates and end_pass; the summary follows on its
 * own.
 */
#include "progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace asfenc {
namespace {

using namespace std::chrono_literals;

class FakeClock {
public:
    std::chrono::steady_clock::time_point now() const { return now_; }
    void advance(std::chrono::milliseconds step) { now_ += step; }
    // The returned function holds a pointer to this clock, so the clock must outlive the
    // ProgressLine using it. The tests declare it first for that reason.
    ProgressLine::Clock function() {
        return [this] { return now_; };
    }

private:
    std::chrono::steady_clock::time_point now_{};
};

TEST(FormatBytes, PicksAReadableUnit) {
    EXPECT_EQ(format_bytes(0), "0 B");
    EXPECT_EQ(format_bytes(999), "999 B");
    // Units step by 1000, not 1024: 1500 bytes are 1.5 kB.
    EXPECT_EQ(format_bytes(1500), "1.5 kB");
    EXPECT_EQ(format_bytes(1'234'567), "1.23 MB");
}

TEST(FormatDuration, ShowsMinutesAndTenths) {
    EXPECT_EQ(format_duration(0), "0:00.0");
    EXPECT_EQ(format_duration(10.01), "0:10.0");
    // Rounding to tenths must carry into the minutes: 59.96 becomes 1:00.0, not 0:60.0. Hours
    // appear only when needed, as in 3725.5 = 3600 + 2 x 60 + 5.5.
    EXPECT_EQ(format_duration(59.96), "1:00.0");
    EXPECT_EQ(format_duration(3725.5), "1:02:05.5");
}

TEST(ProgressLine, RedrawsInPlaceAtMostFourTimesASecond) {
    std::ostringstream out;
    FakeClock clock;
    ProgressLine progress(out, true, clock.function());
    progress.start_pass("", 300);
    int size_queries = 0;
    // Counting the calls shows that the size is asked for only when a line is really drawn.
    auto size = [&] {
        ++size_queries;
        return uint64_t{2'500'000};
    };
    clock.advance(1000ms);
    progress.update(30, size);
    EXPECT_EQ(out.str(), "\rframe 30/300  30.0 fps  0:01.0  2.50 MB");
    clock.advance(100ms);
    progress.update(33, size);
    EXPECT_EQ(size_queries, 1) << "drew again after 100 ms";
    // This makes 300 ms since the last drawing, past the 250 ms that four a second allow. At 1.3
    // s, 39 frames are again 30.0 fps.
    clock.advance(200ms);
    progress.update(39, size);
    EXPECT_EQ(size_queries, 2);
    EXPECT_EQ(out.str().substr(out.str().rfind('\r')), "\rframe 39/300  30.0 fps  0:01.3  2.50 MB");
}

TEST(ProgressLine, AShorterLineBlanksTheRestOfTheLongerOne) {
    std::ostringstream out;
    FakeClock clock;
    ProgressLine progress(out, true, clock.function());
    progress.start_pass("pass 1/2", std::nullopt);
    clock.advance(1000ms);
    progress.update(10, [] { return uint64_t{12'345'678}; });
    // Drops the leading carriage return so that only the visible characters are counted.
    std::string first = out.str().substr(1);
    progress.end_pass(10, 500);
    std::string text = out.str();
    std::string second = text.substr(text.rfind('\r') + 1);
    ASSERT_EQ(second.back(), '\n');
    second.pop_back();
    // The new text is shorter, so equal lengths mean that blanks cover what was left of the old
    // line.
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(second.substr(0, second.find("B") + 1), "pass 1/2  frame 10  10.0 fps  0:01.0  500 B");
}

TEST(ProgressLine, ALineLeftOpenByAFailureIsEndedSoTheMessageStartsAfresh) {
    std::ostringstream out;
    FakeClock clock;
    {
        ProgressLine progress(out, true, clock.function());
        progress.start_pass("", std::nullopt);
        // No end_pass follows, as when an error cuts a pass short; the destructor at the end of
        // this block has to write the newline.
        progress.update(1, [] { return uint64_t{0}; });
    }
    EXPECT_EQ(out.str().back(), '\n');
    // With no pass started there is no open line, so the destructor must write nothing.
    std::ostringstream quiet;
    { ProgressLine progress(quiet, true, clock.function()); }
    EXPECT_EQ(quiet.str(), "");
}

TEST(ProgressLine, OffATerminalOnlyTheSummaryIsWritten) {
    std::ostringstream out;
    FakeClock clock;
    ProgressLine progress(out, false, clock.function());
    progress.start_pass("", 10);
    clock.advance(2000ms);
    progress.update(10, [] { return uint64_t{1}; });
    progress.end_pass(10, 1);
    EXPECT_EQ(out.str(), "");
    progress.summary("out.wmv", 300, 10.01, 1'270'000);
    // The speed comes from the clock, 300 frames in 2.0 s, while 0:10.0 is the length of the video
    // passed in.
    EXPECT_EQ(out.str(), "asfenc: wrote out.wmv: 300 frames (0:10.0 of video), 1.27 MB in 2.0 s (150.0 fps)\n");
}

}  // namespace
}  // namespace asfenc
