/*
 * Reads the rate-control figures kept in an ASF header and words them as warnings. Loading from
 * disk takes the first 30 bytes, learns the header's length from them and hands the whole header
 * to the parser, which also works on bytes already in memory. The parser goes down from the header
 * object through the header extension to the metadata object and gathers matching records in one
 * report. Reader::le checks no bounds, so the walk tests each length from the file before
 * following it. Damaged data raises no error: the walk stops there, and without a single matching
 * record there is no report.
 */
#include "coding_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace asfenc {

namespace {

using Guid = std::array<uint8_t, 16>;

// As the bytes stand in the file.
constexpr Guid header_object = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid header_extension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid metadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                           0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr uint16_t qword_type = 4;
// A header larger than this is not one the runtime wrote.
constexpr uint64_t largest_header = 1u << 20;

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Subtracts rather than adding at + size, which could wrap for a 64-bit size taken from the
    // file. Of 100 bytes, 10 at offset 90 fit and 11 do not.
    bool has(uint64_t at, uint64_t size) const { return at <= bytes_.size() && size <= bytes_.size() - at; }
    // Little-endian, built from the last byte down: 0x1E 0x00 gives (0 << 8) | 0x1E = 30. The
    // caller must have checked the range, and beyond 8 bytes the top ones would be shifted out.
    uint64_t le(uint64_t at, int size) const {
        uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = (v << 8) | bytes_[at + static_cast<uint64_t>(i)];
        return v;
    }
    bool guid_at(uint64_t at, const Guid& id) const {
        if (!has(at, 16)) return false;
        for (size_t i = 0; i < 16; ++i)
            if (bytes_[at + i] != id[i]) return false;
        return true;
    }
    // UTF-16LE of `size` bytes, its null included, when it is plain ASCII.
    std::string ascii(uint64_t at, uint64_t size) const {
        std::string text;
        for (uint64_t i = 0; i + 1 < size; i += 2) {
            const uint64_t unit = le(at + i, 2);
            if (unit == 0) break;
            // A '?' keeps a name with other characters from matching any of the names looked for.
            text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return text;
    }

private:
    std::span<const uint8_t> bytes_;
};

// The objects in [begin, end): calls visit(at, size) for each whole one.
template <class Visit>
void each_object(const Reader& r, uint64_t begin, uint64_t end, Visit visit) {
    for (uint64_t at = begin; at + 24 <= end && r.has(at, 24);) {
        const uint64_t size = r.le(at + 16, 8);
        // The size counts the object's own 24 bytes (GUID and size). A smaller one is refused
        // because 0 would keep the walk on the same spot for ever, a larger one than the parent
        // has left because it would lead outside. Objects visited before that still count.
        if (size < 24 || size > end - at || !r.has(at, size)) return;
        visit(at, size);
        at += size;
    }
}

// Needs a size of at least 26, which the caller checks: the record count behind the 24-byte object
// header is read here without a test.
void read_records(const Reader& r, uint64_t at, uint64_t size, CodingReport& report, bool& found) {
    const uint64_t end = at + size;
    uint64_t record = at + 26;
    const uint64_t count = r.le(at + 24, 2);
    // A record is 12 fixed bytes, then its name, then its data. The stored count is only an upper
    // limit, as the object's end stops the loop too.
    for (uint64_t i = 0; i < count && record + 12 <= end; ++i) {
        const uint64_t name_bytes = r.le(record + 4, 2);
        const uint64_t type = r.le(record + 6, 2);
        const uint64_t data_bytes = r.le(record + 8, 4);
        const uint64_t name_at = record + 12;
        // Neither subtraction can go below zero: the loop condition covers the first, and the test
        // of name_bytes covers the second.
        if (name_bytes > end - name_at || data_bytes > end - name_at - name_bytes) return;
        const uint64_t data_at = name_at + name_bytes;
        // Moves on before the filters below, so that their continue lands on the next record.
        record = data_at + data_bytes;
        if (type != qword_type || data_bytes != 8) continue;
        const std::string name = r.ascii(name_at, name_bytes);
        const uint64_t value = r.le(data_at, 8);
        uint64_t* field = name == "RateControl.Pictures"              ? &report.pictures
                          : name == "RateControl.RepeatedPictures"    ? &report.repeated_pictures
                          : name == "RateControl.OverflowedKeyFrames" ? &report.overflowed_key_frames
                          : name == "RateControl.LargestBufferBits"   ? &report.largest_buffer_bits
                          : name == "RateControl.BufferBits"          ? &report.buffer_bits
                                                                      : nullptr;
        if (field == nullptr) continue;
        *field = value;
        // Set even for a value of 0, so a report full of zeros stays distinct from no report.
        found = true;
    }
}

std::string printed(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string seconds_of(uint64_t bits, int32_t kbps) {
    // At a constant rate, 1,500,000 bits at 1000 kbit/s take 1500000 / (1000.0 * 1000) = 1.5 s.
    return printed("%.1f s", static_cast<double>(bits) / (1000.0 * kbps));
}

}  // namespace

std::optional<CodingReport> parse_coding_report(std::span<const uint8_t> file_start) {
    const Reader r(file_start);
    if (!r.guid_at(0, header_object) || !r.has(0, 30)) return std::nullopt;
    // The bytes given may end before the header does, or run on into the data after it; the nearer
    // end counts.
    const uint64_t header_end = std::min<uint64_t>(r.le(16, 8), file_start.size());
    CodingReport report;
    bool found = false;
    each_object(r, 30, header_end, [&](uint64_t at, uint64_t size) {
        if (!r.guid_at(at, header_extension) || size < 46) return;
        // The extension's own fields take 46 bytes: the usual 24, a 16-byte GUID, 2 bytes and the
        // 4-byte length of the objects that follow.
        each_object(r, at + 46, at + size, [&](uint64_t inner, uint64_t inner_size) {
            if (r.guid_at(inner, metadata) && inner_size >= 26) read_records(r, inner, inner_size, report, found);
        });
    });
    if (!found) return std::nullopt;
    return report;
}

std::optional<CodingReport> read_coding_report(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<uint8_t, 30> start{};
    if (!in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size())))
        return std::nullopt;
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | start[16 + static_cast<size_t>(i)];
    // A size under 30 would make the subtraction below wrap, and the upper limit keeps a damaged
    // size from asking for a huge buffer.
    if (size < start.size() || size > largest_header) return std::nullopt;
    std::vector<uint8_t> header(size);
    std::copy(start.begin(), start.end(), header.begin());
    if (!in.read(reinterpret_cast<char*>(header.data() + start.size()),
                 static_cast<std::streamsize>(size - start.size())))
        return std::nullopt;
    return parse_coding_report(header);
}

std::string coding_warnings(const CodingReport& report, const RateRequest& request) {
    std::string out;
    const std::string rate = std::to_string(request.kbps) + " kbit/s";
    if (report.repeated_pictures > 0) {
        out += "asfenc: warning: held " + rate + " by repeating " + std::to_string(report.repeated_pictures) + " of " +
               std::to_string(report.pictures) +
               " pictures (each shows the picture before again); raise --kbps for smoother video";
        // What else may hold the same rate with fewer repeats.
        if (request.quality == 0 && request.passes == 1)
            out += ", or try --passes 2, which spreads the bits by what a first pass saw";
        else if (request.quality == 0)
            out += ", or try --quality 50 --passes 2, whose rate may peak at 2.5 times for a while";
        out += '\n';
    }
    // Exactly full still counts as kept; only a level above the bucket is reported.
    const bool over = report.buffer_bits > 0 && report.largest_buffer_bits > report.buffer_bits;
    if (report.overflowed_key_frames > 0 || over) {
        out += "asfenc: warning: ";
        if (report.overflowed_key_frames > 0)
            out += std::to_string(report.overflowed_key_frames) + " key frame" +
                   (report.overflowed_key_frames == 1 ? "" : "s") + " did not fit the buffer at " + rate +
                   " even at the coarsest quantiser";
        if (over) {
            out += std::string(report.overflowed_key_frames > 0 ? ": the" : "the") + " buffer of " +
                   seconds_of(report.buffer_bits, request.kbps) + " reached " +
                   seconds_of(report.largest_buffer_bits, request.kbps) +
                   ", which the file's header declares; a player that waits less may pause";
        }
        out += "; raise --kbps\n";
    }
    return out;
}

}  // namespace asfenc
