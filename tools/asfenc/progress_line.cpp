/*
 * Turns frame counts, file sizes and clock readings into one status line that overwrites itself
 * through a carriage return. start_pass resets the pass clock and the redraw timer, update draws
 * at most once per interval, and end_pass draws regardless of the interval and closes the line.
 * Elapsed time counts from construction, while the frame rate counts from the start of the pass.
 */
#include "progress_line.h"

#include <cmath>
#include <cstdio>

namespace asfenc {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(250);

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The result is cut at 127 characters, so this suits short numbers and not paths.
template <typename... Args>
std::string printed(const char* format, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

std::string format_bytes(uint64_t bytes) {
    if (bytes < 1000) return printed("%u B", static_cast<unsigned>(bytes));
    if (bytes < 1'000'000) return printed("%.1f kB", static_cast<double>(bytes) / 1e3);
    return printed("%.2f MB", static_cast<double>(bytes) / 1e6);
}

std::string format_duration(double seconds) {
    // Rounding to tenths comes before splitting off the minutes, so 59.96 becomes 600 tenths and
    // prints as 1:00.0, not 0:60.0.
    long long tenths = std::llround(seconds * 10.0);
    long long minutes = tenths / 600;
    double rest = static_cast<double>(tenths % 600) / 10.0;
    if (minutes >= 60) return printed("%lld:%02lld:%04.1f", minutes / 60, minutes % 60, rest);
    return printed("%lld:%04.1f", minutes, rest);
}

ProgressLine::ProgressLine(std::ostream& out, bool live, Clock clock)
    : out_(out), live_(live), clock_(std::move(clock)), started_(clock_()) {}

ProgressLine::~ProgressLine() {
    if (drawn_width_ > 0) out_ << '\n' << std::flush;
}

void ProgressLine::start_pass(std::string label, std::optional<int64_t> total) {
    label_ = std::move(label);
    total_ = total;
    pass_started_ = clock_();
    // With no last drawing, the first update of the pass draws at once.
    last_drawn_.reset();
}

void ProgressLine::update(int64_t frames, const std::function<uint64_t()>& file_size) {
    if (!live_) return;
    auto now = clock_();
    if (last_drawn_ && now - *last_drawn_ < redraw_interval) return;
    draw(frames, file_size(), now);
}

void ProgressLine::end_pass(int64_t frames, uint64_t file_size) {
    if (!live_) return;
    draw(frames, file_size, clock_());
    out_ << '\n' << std::flush;
    // The next line has nothing to blank out, and the destructor nothing to end.
    drawn_width_ = 0;
}

void ProgressLine::draw(int64_t frames, uint64_t file_size, std::chrono::steady_clock::time_point now) {
    last_drawn_ = now;
    double pass_seconds = seconds_between(pass_started_, now);
    std::string line = label_.empty() ? "" : label_ + "  ";
    line.append("frame ").append(std::to_string(frames));
    if (total_) line.append("/").append(std::to_string(*total_));
    line += printed("  %.1f fps", pass_seconds > 0 ? static_cast<double>(frames) / pass_seconds : 0.0);
    line += "  " + format_duration(seconds_between(started_, now));
    line += "  " + format_bytes(file_size);
    // Measured before padding: 40 characters after a line of 44 get four spaces, yet count as 40
    // next time.
    size_t width = line.size();
    // Blank out what is left of a longer earlier line.
    if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
    drawn_width_ = width;
    out_ << '\r' << line << std::flush;
}

void ProgressLine::summary(const std::string& path, int64_t frames, double video_seconds, uint64_t bytes) {
    // Runs from construction, so the rate below spans all passes, not just the last.
    double seconds = seconds_between(started_, clock_());
    out_ << "asfenc: wrote " << path << ": " << frames << " frames (" << format_duration(video_seconds)
         << " of video), " << format_bytes(bytes) << " in " << printed("%.1f s", seconds);
    if (seconds > 0) out_ << printed(" (%.1f fps)", static_cast<double>(frames) / seconds);
    out_ << '\n' << std::flush;
}

}  // namespace asfenc
