// What the video encoder gave up to hold the bitrate, as the runtime records it in the
// written file's header (a Metadata Object of "RateControl.*" records), and the warning
// asfenc prints for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace asfenc {

struct CodingReport {
    uint64_t pictures = 0;
    uint64_t repeated_pictures = 0;      // coded as a repeat of the picture before
    uint64_t overflowed_key_frames = 0;  // past the buffer even at the coarsest quantiser
    uint64_t largest_buffer_bits = 0;    // the leaky bucket at its fullest
    uint64_t buffer_bits = 0;            // the bucket the stream was to keep; 0 = none
};

// The report in the header bytes of an ASF file (its start suffices); nothing where the
// bytes hold no such records, e.g. a file from a runtime that does not write them.
std::optional<CodingReport> parse_coding_report(std::span<const uint8_t> file_start);

// The same from a file on disk.
std::optional<CodingReport> read_coding_report(const std::string& path);

// How the rate was asked for, so that the warning names what may do better.
struct RateRequest {
    int32_t kbps = 0;
    int32_t quality = 0;  // 0: constant bitrate
    int32_t passes = 1;
};

// One line per thing given up, each ending in '\n'; empty when nothing was.
std::string coding_warnings(const CodingReport& report, const RateRequest& request);

}  // namespace asfenc
