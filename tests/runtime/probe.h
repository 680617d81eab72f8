// The reference reader in tests: ffprobe and ffmpeg from the system.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace rt::test {

// Standard output (and, with errors_too, standard error) of a shell command.
std::string run_command(const std::string& command, bool errors_too = false);

// "key=value" lines of ffprobe for the first stream of a kind ("v" or "a"),
// with the frames counted by decoding.
std::map<std::string, std::string> probe_stream(const std::string& path, const std::string& kind);

struct ProbedPacket {
    // Seconds: when the packet plays, or where the reader gives only that (video with B
    // pictures), when it is decoded.
    double pts = 0;
    bool key = false;
    int size = 0;
};
std::vector<ProbedPacket> probe_packets(const std::string& path, const std::string& kind);

// The presentation times (seconds) of the first video stream's frames as ffprobe decodes them,
// in output order; NaN where it gives none.
std::vector<double> probe_frame_times(const std::string& path);

// What `ffmpeg -v error -i FILE -f null -` prints; empty for a clean file.
std::string decode_errors(const std::string& path);

// Key flags and times of the video packets ffmpeg reads after seeking to
// `seconds` (the first one is where the seek landed).
std::vector<ProbedPacket> packets_after_seek(const std::string& path, double seconds);

}  // namespace rt::test
