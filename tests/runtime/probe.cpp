/*
 * Runs ffprobe and ffmpeg through the shell and turns their text output into values the tests can
 * compare. Each probe function builds a command line, with the file path quoted, and passes it to
 * run_command, which collects the output. Packet listings go through one shared parser, stream
 * properties become a map, and frame times become numbers. The field order requested in a command
 * has to match what the parser reads.
 */
#include "probe.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace rt::test {

namespace {

// Inside single quotes the shell leaves every character alone except the quote itself. That one
// closes the string, adds an escaped quote and opens the string again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<ProbedPacket> parse_packets(const std::string& csv) {
    std::vector<ProbedPacket> packets;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        // pts_time,dts_time,size,flags
        std::istringstream fields(line);
        std::string pts, dts, size, flags;
        // Lines with fewer than three fields, such as blank ones, are not packets. The flags may
        // be missing, in which case the packet counts as no key frame.
        if (!std::getline(fields, pts, ',') || !std::getline(fields, dts, ',') || !std::getline(fields, size, ','))
            continue;
        std::getline(fields, flags, ',');
        // With B pictures libavformat reads video packets' times as decode times only.
        if (pts == "N/A") pts = dts;
        // A packet with neither time is left out, so the result can hold fewer entries than the
        // file has packets.
        if (pts == "N/A") continue;
        packets.push_back({std::stod(pts), flags.find('K') != std::string::npos, std::stoi(size)});
    }
    return packets;
}

}  // namespace

std::string run_command(const std::string& command, bool errors_too) {
    // Standard error is either merged into the output or thrown away, so messages never mix with
    // the values to be parsed unless asked for.
    const std::string full = command + (errors_too ? " 2>&1" : " 2>/dev/null");
    std::string output;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    // Reads may return less than a full chunk, so exactly the bytes received are appended, until a
    // read gives none.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), got);
    ::pclose(pipe);
    return output;
}

std::map<std::string, std::string> probe_stream(const std::string& path, const std::string& kind) {
    const std::string output = run_command(
        "ffprobe -v error -count_frames -select_streams " + kind +
        ":0 -show_entries "
        "stream=codec_name,width,height,sample_rate,channels,nb_read_frames,avg_frame_rate,duration -of default=nw=1 " +
        quoted(path));
    std::map<std::string, std::string> fields;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign, so a value may contain further ones.
        const auto equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

std::vector<ProbedPacket> probe_packets(const std::string& path, const std::string& kind) {
    return parse_packets(run_command("ffprobe -v error -select_streams " + kind +
                                     ":0 -show_entries packet=pts_time,dts_time,size,flags -of csv=p=0 " +
                                     quoted(path)));
}

std::vector<double> probe_frame_times(const std::string& path) {
    std::vector<double> times;
    std::istringstream lines(
        run_command("ffprobe -v error -select_streams v:0 -show_entries "
                    "frame=best_effort_timestamp_time -of csv=p=0 " +
                    quoted(path)));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // A frame without a time still takes its place as NaN, which keeps the index in the list
        // equal to the frame's number.
        times.push_back(line.rfind("N/A", 0) == 0 ? std::nan("") : std::stod(line));
    }
    return times;
}

std::string decode_errors(const std::string& path) {
    // The null output decodes everything and stores nothing, and -nostdin keeps ffmpeg from
    // reading the test's own input.
    return run_command("ffmpeg -nostdin -v error -i " + quoted(path) + " -f null -", true);
}

std::vector<ProbedPacket> packets_after_seek(const std::string& path, double seconds) {
    // The interval means "seek to this time, then read three packets": 2.5 seconds becomes
    // 2.500000%+#3.
    return parse_packets(run_command("ffprobe -v error -select_streams v:0 -read_intervals " + std::to_string(seconds) +
                                     "%+#3 -show_entries packet=pts_time,dts_time,size,flags "
                                     "-of csv=p=0 " +
                                     quoted(path)));
}

}  // namespace rt::test
