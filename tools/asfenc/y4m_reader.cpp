/*
 * Reads text lines byte by byte up to the newline and each picture as one block. The constructor
 * parses the stream header and notes where the first FRAME line starts, which is where rewind
 * returns to. The caller's buffer must be exactly one picture long, because its length alone
 * decides how many bytes are taken before the next FRAME line is expected.
 */
#include "y4m_reader.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "error.h"

namespace asfenc {
namespace {

constexpr size_t max_header_bytes = 4096;
constexpr size_t max_frame_line_bytes = 1024;
constexpr std::string_view frame_marker = "FRAME";

std::optional<int64_t> parse_positive(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts neither leading spaces nor a plus sign, and reports overflow through ec.
    // Requiring ptr to reach the end refuses trailing text such as "640x".
    if (text.empty() || ec != std::errc{} || ptr != end || value < 1) return std::nullopt;
    return value;
}

}  // namespace

Y4mHeader parse_y4m_header(std::string_view line, std::string_view source) {
    auto fail = [&](const std::string& what) -> Error {
        return Error("y4m header of " + std::string(source) + ": " + what);
    };
    // The magic must be the whole first word, so "YUV4MPEG2X" is refused.
    if (!line.starts_with(y4m_magic) || (line.size() > y4m_magic.size() && line[y4m_magic.size()] != ' ')) {
        throw fail("does not start with YUV4MPEG2; give a y4m stream, or raw I420 with --size and --rate");
    }
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<FrameRate> rate;
    std::string_view rest = line.substr(y4m_magic.size());
    while (!rest.empty()) {
        size_t space = rest.find(' ');
        std::string_view field = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        // The rest starts with the space after the magic, so the first field is empty; doubled
        // spaces give empty ones too. Skipping them also protects field[0] below.
        if (field.empty()) continue;
        std::string_view value = field.substr(1);
        switch (field[0]) {
        case 'W':
            width = parse_positive(value);
            if (!width) throw fail("bad width '" + std::string(field) + "'");
            break;
        case 'H':
            height = parse_positive(value);
            if (!height) throw fail("bad height '" + std::string(field) + "'");
            break;
        case 'F': {
            size_t colon = value.find(':');
            auto num = parse_positive(value.substr(0, colon));
            // A rate without a colon leaves den empty and is refused: "F25" fails where "F25:1"
            // passes.
            auto den = colon == std::string_view::npos ? std::nullopt : parse_positive(value.substr(colon + 1));
            constexpr int64_t limit = std::numeric_limits<int32_t>::max();
            // Both parts must fit the int32_t fields, and the rate may not exceed 10,000,000
            // frames a second. The limit on den is tested before the product, which therefore
            // stays near 2.1e16 and cannot overflow int64_t.
            if (!num || !den || *num > limit || *den > limit || *den * 10'000'000 < *num) {
                throw fail("bad frame rate '" + std::string(field) + "'");
            }
            rate = FrameRate{static_cast<int32_t>(*num), static_cast<int32_t>(*den)};
            break;
        }
        case 'I':
            if (value != "p" && value != "?") {
                throw fail("interlaced pictures (" + std::string(field) +
                           ") are not supported; deinterlace first, e.g. ffmpeg -vf yadif");
            }
            break;
        case 'C':
            if (value != "420jpeg" && value != "420paldv" && value != "420mpeg2" && value != "420") {
                throw fail("chroma " + std::string(field) +
                           " is not supported; convert to 4:2:0, e.g. ffmpeg -pix_fmt yuv420p");
            }
            break;
        default:
            break;  // aspect ratio and extensions do not matter to the encoder
        }
    }
    if (!width || !height) throw fail("no frame size (W and H)");
    // Tested as 64-bit values, so the casts to int32_t below lose nothing.
    if (*width > max_frame_dimension || *height > max_frame_dimension) {
        throw fail("frame size " + std::to_string(*width) + "x" + std::to_string(*height) +
                   " is larger than the encoder's limit of " + std::to_string(max_frame_dimension) + "x" +
                   std::to_string(max_frame_dimension) + "; scale it down first");
    }
    if (!rate) throw fail("no frame rate (F)");
    return Y4mHeader{FrameSize{static_cast<int32_t>(*width), static_cast<int32_t>(*height)}, *rate};
}

bool looks_like_y4m(InputFile& file) {
    std::array<uint8_t, y4m_magic.size()> start{};
    size_t got = file.read(start);
    // The seek comes before the result is judged, so a file shorter than the magic is put back to
    // its start as well.
    file.seek(0);
    return got == start.size() && std::string_view(reinterpret_cast<const char*>(start.data()), got) == y4m_magic;
}

Y4mReader::Y4mReader(InputFile file) : file_(std::move(file)) {
    std::string line;
    if (!read_line(line, max_header_bytes, "header")) {
        throw Error(file_.name() + " is empty; give a y4m stream");
    }
    header_ = parse_y4m_header(line, file_.name());
    first_frame_offset_ = file_.position();
}

bool Y4mReader::read_line(std::string& line, size_t limit, std::string_view what) {
    line.clear();
    while (true) {
        std::optional<uint8_t> byte = file_.read_byte();
        if (!byte) {
            if (line.empty()) return false;
            throw Error("y4m input " + file_.name() + " ends inside a " + std::string(what) +
                        " line; the input is truncated");
        }
        // The newline is tested before the length, so a line of exactly limit bytes is still
        // accepted.
        if (*byte == '\n') return true;
        if (line.size() == limit) {
            throw Error("y4m input " + file_.name() + " has a " + std::string(what) + " line longer than " +
                        std::to_string(limit) + " bytes; it is not a y4m stream");
        }
        line.push_back(static_cast<char>(*byte));
    }
}

bool Y4mReader::read_frame(std::span<uint8_t> frame) {
    std::string line;
    if (!read_line(line, max_frame_line_bytes, "FRAME")) return false;
    std::string_view marker(line);
    // Parameters after "FRAME " are accepted and ignored.
    if (!marker.starts_with(frame_marker) ||
        (marker.size() > frame_marker.size() && marker[frame_marker.size()] != ' ')) {
        throw Error("y4m input " + file_.name() + ": frame " + std::to_string(frames_read_ + 1) +
                    " does not start with FRAME; the stream is damaged");
    }
    size_t got = file_.read(frame);
    if (got != frame.size()) {
        throw Error("y4m input " + file_.name() + " ends inside frame " + std::to_string(frames_read_ + 1) + " (" +
                    std::to_string(got) + " of " + std::to_string(frame.size()) + " bytes); the input is truncated");
    }
    // Counted only after a complete picture, so the messages above add one to name the frame being
    // read, starting from 1.
    ++frames_read_;
    return true;
}

void Y4mReader::rewind() {
    file_.seek(first_frame_offset_);
    frames_read_ = 0;
}

}  // namespace asfenc
