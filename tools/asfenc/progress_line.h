// The progress line on standard error: frames, frames per second, elapsed
// time and the size of the file so far, redrawn in place a few times a
// second, and the closing summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace asfenc {

std::string format_bytes(uint64_t bytes);
std::string format_duration(double seconds);

class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // live: redraw in place (stderr is a terminal); otherwise only the
    // summary is written.
    ProgressLine(std::ostream& out, bool live, Clock clock = std::chrono::steady_clock::now);
    // Ends a line left open by a failure, so that the message starts afresh.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // label names the pass ("" when there is one); total is the expected
    // frame count when known.
    void start_pass(std::string label, std::optional<int64_t> total);
    // Redraws when the last drawing is old enough; file_size is asked only then.
    void update(int64_t frames, const std::function<uint64_t()>& file_size);
    // Draws the last state of the pass and ends its line.
    void end_pass(int64_t frames, uint64_t file_size);
    // The line that stays: what was written, how big, how fast.
    void summary(const std::string& path, int64_t frames, double video_seconds, uint64_t bytes);

private:
    void draw(int64_t frames, uint64_t file_size, std::chrono::steady_clock::time_point now);

    std::ostream& out_;
    bool live_;
    Clock clock_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point pass_started_;
    std::optional<std::chrono::steady_clock::time_point> last_drawn_;
    std::string label_;
    std::optional<int64_t> total_;
    size_t drawn_width_ = 0;
};

}  // namespace asfenc
