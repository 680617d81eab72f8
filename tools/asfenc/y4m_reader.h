// Reads YUV4MPEG2 (y4m) streams with 4:2:0 progressive pictures.
#pragma once

#include <string_view>

#include "input_file.h"
#include "video_source.h"

namespace asfenc {

struct Y4mHeader {
    FrameSize size;
    FrameRate rate;
};

inline constexpr std::string_view y4m_magic = "YUV4MPEG2";

// Parses the stream header line (without its newline). Throws Error naming
// source when a required field is missing or the pictures are not 4:2:0
// progressive.
Y4mHeader parse_y4m_header(std::string_view line, std::string_view source);

// True when file starts like a y4m stream; leaves file at its start.
bool looks_like_y4m(InputFile& file);

class Y4mReader final : public VideoSource {
public:
    // Reads the header at once; throws Error when it is unusable.
    explicit Y4mReader(InputFile file);

    FrameSize size() const override { return header_.size; }
    FrameRate rate() const override { return header_.rate; }
    std::optional<int64_t> frame_count() const override { return std::nullopt; }
    bool read_frame(std::span<uint8_t> frame) override;
    void rewind() override;

private:
    // Reads up to a newline; false when the input ended before any byte.
    bool read_line(std::string& line, size_t limit, std::string_view what);

    InputFile file_;
    Y4mHeader header_;
    int64_t first_frame_offset_ = 0;
    int64_t frames_read_ = 0;
};

}  // namespace asfenc
