// One stream as the multiplexer keeps it: the caller's description plus the
// figures the header, the packets and the durations derive from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "asf_muxer.h"
#include "rate_meter.h"

namespace asf {

class MuxStream {
public:
    explicit MuxStream(VideoStream video) : info_(std::move(video)) {}
    explicit MuxStream(AudioStream audio) : info_(std::move(audio)) {}

    bool is_video() const { return std::holds_alternative<VideoStream>(info_); }
    const VideoStream& video() const { return std::get<VideoStream>(info_); }
    const AudioStream& audio() const { return std::get<AudioStream>(info_); }

    std::uint16_t number() const;
    const std::u16string& name() const;
    const std::u16string& codec_name() const;
    const std::u16string& codec_description() const;
    std::uint32_t average_bitrate() const;
    std::uint32_t peak_bitrate() const;
    // The stream's buffer window (and the file's preroll).
    std::uint32_t buffer_window_ms() const;
    // The buckets of the average and the peak bitrate.
    std::uint32_t buffer_ms() const;
    std::uint32_t peak_buffer_ms() const;
    bool variable_bitrate() const { return is_video() && video().variable_bitrate; }
    // What a variable-bitrate stream turned out to need.
    void set_measured(const MeasuredRates& rates) { measured_ = rates; }
    // The bucket a constant bitrate turned out to need; the header gives it where it passes
    // the declared buffer window.
    void set_needed_buffer_ms(std::uint32_t ms) { needed_buffer_ms_ = ms; }
    const VideoCodingReport& coding_report() const { return report_; }
    void set_coding_report(const VideoCodingReport& report) { report_ = report; }
    // How long one media object plays, in 100-ns units.
    std::int64_t object_duration() const;

private:
    std::variant<VideoStream, AudioStream> info_;
    std::optional<MeasuredRates> measured_;
    std::uint32_t needed_buffer_ms_ = 0;
    VideoCodingReport report_;
};

// Why a stream description cannot be written, or nullptr when it can.
const char* stream_description_problem(const VideoStream& stream);
const char* stream_description_problem(const AudioStream& stream);

}  // namespace asf
