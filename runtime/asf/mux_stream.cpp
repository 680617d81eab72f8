/*
 * Answers what the header, the packets and the durations ask about one stream, video or audio
 * alike, from the description in info_. Figures handed over later through set_measured() and
 * set_needed_buffer_ms() take part as well, so the bitrate and buffer getters can answer
 * differently before and after those calls. The two stream_description_problem() overloads check a
 * description and return the first problem they find.
 */
#include "mux_stream.h"

#include <algorithm>
#include <limits>

namespace asf {

namespace {

// 65535, so a name can have at most 32766 code units, (32766 + 1) * 2 = 65534 bytes, and a codec
// string 65534 units.
constexpr std::size_t max_word = std::numeric_limits<std::uint16_t>::max();

// Lengths the header stores in WORD fields: names in bytes with the null,
// codec strings in code units with the null.
bool fits_word_bytes(const std::u16string& s) { return (s.size() + 1) * 2 <= max_word; }
bool fits_word_units(const std::u16string& s) { return s.size() + 1 <= max_word; }

const char* common_problem(std::uint16_t number, const std::u16string& name, const std::u16string& codec_name,
                           const std::u16string& codec_description) {
    // The packetiser puts this number in the low seven bits of a byte whose top bit marks key
    // frames, and uses it to index a 128-entry array.
    if (number < 1 || number > 127) return "stream number must be 1..127";
    if (!fits_word_bytes(name)) return "stream name too long";
    if (!fits_word_units(codec_name) || !fits_word_units(codec_description)) return "codec name too long";
    return nullptr;
}

}  // namespace

std::uint16_t MuxStream::number() const {
    return std::visit([](const auto& s) { return s.number; }, info_);
}

const std::u16string& MuxStream::name() const {
    return std::visit([](const auto& s) -> const std::u16string& { return s.name; }, info_);
}

const std::u16string& MuxStream::codec_name() const {
    return std::visit([](const auto& s) -> const std::u16string& { return s.codec_name; }, info_);
}

const std::u16string& MuxStream::codec_description() const {
    return std::visit([](const auto& s) -> const std::u16string& { return s.codec_description; }, info_);
}

std::uint32_t MuxStream::average_bitrate() const {
    if (measured_) return measured_->average_bitrate;
    if (is_video()) return video().bitrate;
    const AudioStream& a = audio();
    // An audio bitrate of 0 counts as not declared; 16000 bytes per second then gives 128000 bits
    // per second.
    return a.bitrate != 0 ? a.bitrate : a.avg_bytes_per_sec * 8;
}

std::uint32_t MuxStream::peak_bitrate() const {
    // A declared peak holds unless a key frame that had to go out passed it.
    if (is_video() && video().peak_bitrate != 0)
        return measured_ ? std::max(video().peak_bitrate, measured_->peak_bitrate) : video().peak_bitrate;
    if (measured_) return measured_->peak_bitrate;
    return average_bitrate();
}

std::uint32_t MuxStream::buffer_window_ms() const {
    return std::visit([](const auto& s) { return s.buffer_window_ms; }, info_);
}

std::uint32_t MuxStream::buffer_ms() const {
    if (measured_) return measured_->buffer_ms;
    // With a window of 3000 ms, a needed bucket of 3400 ms gives 3400 and one of 2000 ms gives
    // 3000.
    return std::max(buffer_window_ms(), needed_buffer_ms_);
}

std::uint32_t MuxStream::peak_buffer_ms() const {
    if (is_video() && video().peak_buffer_ms != 0) return video().peak_buffer_ms;
    // A constant bitrate's peak is its average, with the same bucket.
    if (is_video() && !variable_bitrate()) return buffer_ms();
    // Audio, and variable-bitrate video without a declared peak bucket, get the window and not
    // buffer_ms(), whose measured bucket belongs to the average bitrate.
    return buffer_window_ms();
}

std::int64_t MuxStream::object_duration() const {
    if (is_video()) return video().frame_duration;
    const AudioStream& a = audio();
    // Widened to 64 bits before multiplying: 1024 samples at 44100 Hz give 10,240,000,000 / 44100
    // = 232199 units, the fraction dropped.
    if (a.samples_per_block != 0)
        return static_cast<std::int64_t>(a.samples_per_block) * 10'000'000 / static_cast<std::int64_t>(a.sample_rate);
    return static_cast<std::int64_t>(a.block_align) * 10'000'000 / static_cast<std::int64_t>(a.avg_bytes_per_sec);
}

const char* stream_description_problem(const VideoStream& s) {
    if (const char* p = common_problem(s.number, s.name, s.codec_name, s.codec_description)) return p;
    if (s.width <= 0 || s.height <= 0) return "video width and height must be positive";
    if (s.fourcc == 0) return "video FourCC missing";
    // Format Data Size (a WORD) holds the 40-byte BITMAPINFOHEADER plus the private data.
    if (s.codec_private.size() > max_word - 40) return "video codec private data too long";
    // Zero passes, and object_duration() then returns 0.
    if (s.frame_duration < 0) return "video frame duration negative";
    return nullptr;
}

const char* stream_description_problem(const AudioStream& s) {
    if (const char* p = common_problem(s.number, s.name, s.codec_name, s.codec_description)) return p;
    if (s.channels == 0 || s.sample_rate == 0) return "audio channels and sample rate must be non-zero";
    if (s.block_align == 0) return "audio block align must be non-zero";
    // object_duration() divides by the byte rate when samples_per_block is 0, so one of the two
    // must be set.
    if (s.samples_per_block == 0 && s.avg_bytes_per_sec == 0)
        return "audio needs samples_per_block or avg_bytes_per_sec for block durations";
    if (s.codec_extra.size() > max_word) return "audio codec extra data too long";
    return nullptr;
}

}  // namespace asf
