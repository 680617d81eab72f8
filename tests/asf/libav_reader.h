// Reads a file back through libavformat, the reference demuxer, and reports
// what it found: streams, every packet, the duration, and where a seek lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asf_test {

struct DemuxedStream {
    int codec_type = -1;  // AVMediaType
    int codec_id = 0;     // AVCodecID
    int width = 0;
    int height = 0;
    int sample_rate = 0;
    int channels = 0;
    int block_align = 0;
    std::vector<std::uint8_t> extradata;
    int time_base_num = 0;
    int time_base_den = 0;
};

struct DemuxedPacket {
    int stream_index = 0;
    std::int64_t pts = 0;  // in the stream's time base
    bool key = false;
    std::vector<std::uint8_t> data;
};

struct DemuxedFile {
    bool opened = false;
    std::string error;
    std::vector<DemuxedStream> streams;
    std::int64_t duration_us = 0;
    std::vector<DemuxedPacket> packets;
};

DemuxedFile demux_file(const std::string& path);

struct SeekLanding {
    bool ok = false;
    std::string error;
    std::int64_t video_pts = -1;  // the first video packet after the seek
    bool video_key = false;
    std::vector<std::int64_t> index_positions;  // the video stream's index as the demuxer built it
};

// Seeks to target_ms (backwards to a key frame) and reads the first video packet.
SeekLanding seek_and_read_video(const std::string& path, std::int64_t target_ms);

// A file in the test's temporary folder, removed when destroyed.
class TempFile {
public:
    TempFile(const std::string& stem, const std::vector<std::uint8_t>& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct CommandResult {
    bool ran = false;
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

bool tool_available(const std::string& name);
CommandResult run_command(const std::string& command);

}  // namespace asf_test
