/*
 * Examines one recording in two independent ways and gathers the findings in a CutFile. The parser
 * counts the packets and video objects that are whole in the file's bytes; ffprobe and ffmpeg then
 * show what can be decoded. describe and error_lines work from that result alone.
 */
#include "cut_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "asf_file_parser.h"
#include "probe.h"

namespace asfw::faults {

namespace {

// ASF numbers streams from 1, while WriteSample takes 0 for video.
constexpr std::uint8_t video_stream_number = 1;

}  // namespace

CutFile examine_cut_file(const std::string& path) {
    CutFile file;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    file.bytes = bytes.size();
    const asf_test::ParsedFile parsed = asf_test::parse_file(bytes);
    file.header_whole = parsed.data_offset > 0;
    file.whole_packets = parsed.packets.size();
    file.packet_size = parsed.properties.min_packet_size;
    for (const asf_test::Assembled& object : parsed.objects) {
        if (object.stream_number == video_stream_number) {
            ++file.whole_video_frames;
            file.whole_video_bytes += object.bytes.size();
        }
    }
    file.problems = parsed.problems;

    const auto video = rt::test::probe_stream(path, "v");
    if (const auto codec = video.find("codec_name"); codec != video.end()) {
        file.codec = codec->second;
    }
    // ffprobe may give N/A for a count it does not have. std::stoi would throw on that or on empty
    // text, so the count then stays 0.
    if (const auto frames = video.find("nb_read_frames");
        frames != video.end() && !frames->second.empty() && frames->second != "N/A") {
        file.decoded_video_frames = std::stoi(frames->second);
    }
    file.decode_errors = rt::test::decode_errors(path);
    return file;
}

std::string describe(const CutFile& file) {
    return std::to_string(file.bytes) + " bytes, " + std::to_string(file.whole_packets) + " whole packets, " +
           std::to_string(file.whole_video_frames) + " whole video frames, " +
           std::to_string(file.decoded_video_frames) +
           " decoded; ffmpeg: " + (file.decode_errors.empty() ? std::string("no errors") : file.decode_errors);
}

int error_lines(const CutFile& file) {
    // Counts newlines, so empty text gives 0.
    return static_cast<int>(std::count(file.decode_errors.begin(), file.decode_errors.end(), '\n'));
}

}  // namespace asfw::faults
