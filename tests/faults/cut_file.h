// What a file cut short (a full disk, a killed writer) still holds, seen two
// ways: by the project's own strict parser, which counts the video frames that
// lie whole in whole packets, and by the reference reader, which decodes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asfw::faults {

struct CutFile {
    std::uint64_t bytes = 0;
    bool header_whole = false;  // the header and the data object's start are all there
    std::uint64_t whole_packets = 0;
    std::uint32_t packet_size = 0;
    int whole_video_frames = 0;           // video objects whose every fragment is in a whole packet
    std::uint64_t whole_video_bytes = 0;  // their bytes
    std::vector<std::string> problems;    // what the strict parser found wrong in the whole part
    std::string codec;                    // ffprobe's codec name for the video stream
    int decoded_video_frames = 0;         // frames ffprobe decoded
    std::string decode_errors;            // what ffmpeg -v error says on decoding
};

CutFile examine_cut_file(const std::string& path);

// One line for failure messages.
std::string describe(const CutFile& file);

// The lines of ffmpeg's complaints; a cut file may end in one frame cut in half.
int error_lines(const CutFile& file);

}  // namespace asfw::faults
