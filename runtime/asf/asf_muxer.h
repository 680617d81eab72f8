// ASF multiplexer: header objects, fixed-size data packets interleaved by send
// time, and the simple index. It writes through a ByteSink so that the file
// sink (and tests) decide where the bytes go.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace asf {

enum class Status {
    ok,
    write_failed,    // the sink refused bytes (disk full, closed file, ...)
    invalid_stream,  // unknown or duplicate stream number, an unusable stream description,
                     // or a stream added after begin()
    invalid_sample,  // an empty payload, a payload larger than 2^31 bytes, a negative time,
                     // or a time earlier than the stream's previous object
    bad_state,       // begin() twice, write() before begin() or after finish()
    invalid_config,  // begin() with no stream, or a packet size outside 100..65535
};

const char* describe(Status status);

// Where the multiplexer's bytes go. append() adds at the end; write_at()
// overwrites bytes already appended (the header fix-up at the end).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool append(std::span<const std::uint8_t> bytes) = 0;
    virtual bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

struct VideoStream {
    std::uint16_t number = 1;
    std::u16string name;  // stream name, e.g. u"Video"
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t fourcc = 0;                 // biCompression, e.g. 'WMV3'
    std::vector<std::uint8_t> codec_private;  // follows the BITMAPINFOHEADER
    std::int64_t frame_duration = 0;          // 100-ns units (Average Time Per Frame)
    std::uint32_t bitrate = 0;                // bits per second
    std::uint32_t peak_bitrate = 0;           // bits per second; 0 = same as bitrate
    std::uint32_t buffer_window_ms = 0;
    std::uint32_t peak_buffer_ms = 0;  // the peak's window; 0 = buffer_window_ms
    // A variable bitrate: the final header gives the measured average, the
    // bucket that average needs and the measured peak over the peak's window
    // where peak_bitrate is 0 or below it.
    bool variable_bitrate = false;
    std::u16string codec_name;  // for the codec list
    std::u16string codec_description;
};

// What a video stream's encoder gave up to keep within its bitrate. The final header carries
// it in a Metadata Object, one QWORD record per figure under the names below, so that a host
// can read it back from the file.
struct VideoCodingReport {
    std::uint64_t pictures = 0;               // "RateControl.Pictures"
    std::uint64_t repeated_pictures = 0;      // "RateControl.RepeatedPictures": all skipped, showing the last again
    std::uint64_t overflowed_key_frames = 0;  // "RateControl.OverflowedKeyFrames": past the buffer even at the coarsest
    std::uint64_t largest_buffer_bits = 0;    // "RateControl.LargestBufferBits": the leaky bucket at its fullest
    std::uint64_t buffer_bits = 0;            // "RateControl.BufferBits": the bucket it was to keep; 0 = none
};

struct AudioStream {
    std::uint16_t number = 2;
    std::u16string name;
    std::uint16_t format_tag = 0;  // e.g. 0x0161
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t avg_bytes_per_sec = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::vector<std::uint8_t> codec_extra;  // the bytes after WAVEFORMATEX
    std::uint32_t samples_per_block = 0;    // samples one block decodes to; 0 = from
                                            // block_align / avg_bytes_per_sec
    std::uint32_t bitrate = 0;
    std::uint32_t buffer_window_ms = 0;
    std::u16string codec_name;
    std::u16string codec_description;
};

struct MuxerConfig {
    std::uint32_t packet_size = 3200;  // bytes, every data packet
    // Preroll in ms; by default the largest of the streams' buffer windows.
    std::optional<std::uint32_t> preroll_ms;
    // Interleaving bounds: objects wait for the other streams at most this
    // long (100-ns units, measured against the latest time written) and the
    // queue holds at most this many payload bytes. A stream lagging the
    // others by more than window + preroll still muxes, but its packets then
    // carry send times past their samples' presentation times.
    std::int64_t interleave_window = 10 * 10'000'000LL;
    std::size_t max_queued_bytes = 64u << 20;
    // Zero bytes reserved in a Padding Object in the header (0 = none).
    std::uint32_t header_padding = 0;
    // FILETIME (100 ns since 1601-01-01 UTC) of the recording; 0 = when begin() runs.
    std::uint64_t creation_time = 0;
};

struct MuxerStatistics {
    std::uint32_t preroll_ms = 0;
    std::uint64_t data_packets = 0;   // written so far
    std::uint64_t media_objects = 0;  // placed in packets so far
    std::size_t queued_bytes = 0;     // waiting in the interleaver now
    std::size_t peak_queued_bytes = 0;
};

// Use: add streams, begin(), write() samples in decode order per stream
// (the streams may run ahead of one another), finish().
class Muxer {
public:
    Muxer(ByteSink& sink, MuxerConfig config = {});
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    Status add_stream(const VideoStream& stream);
    Status add_stream(const AudioStream& stream);

    // Writes the header (with provisional values) and the data object's header.
    Status begin();

    // The latest presentation time write() places (after begin()): the file's millisecond
    // clock less the preroll.
    std::int64_t latest_time() const;

    // One media object. presentation_time is in 100-ns units from 0, before preroll.
    Status write(std::uint16_t stream_number, std::int64_t presentation_time, bool key_frame,
                 std::span<const std::uint8_t> payload);
    // One media object of a stream stored in decode order (video with B pictures): the payload
    // carries decode_time, which readers decode by and which must not decrease within the
    // stream; presentation_time, not before it, is when the object shows, which sets the
    // stream's end and indexes its key frames.
    Status write(std::uint16_t stream_number, std::int64_t decode_time, std::int64_t presentation_time, bool key_frame,
                 std::span<const std::uint8_t> payload);

    // Where a stream's media really ends (100-ns units), when that is before
    // its last object's nominal end: an audio encoder pads its last block with
    // silence, and the file's duration should not count the padding. Not
    // before the stream's last object starts; valid until finish().
    Status end_stream(std::uint16_t stream_number, std::int64_t end_time);

    // What the video stream's encoder gave up, for the final header. Valid
    // until finish(), for video streams.
    Status report_coding(std::uint16_t stream_number, const VideoCodingReport& report);

    // Flushes the packets, appends the index and rewrites the header with the
    // final values (sizes, counts, duration, the seekable flag). A constant
    // bitrate's buffer is the declared one, or what the stream turned out to
    // need where that is more.
    Status finish();

    // Bytes handed to the sink so far.
    std::uint64_t bytes_written() const;

    MuxerStatistics statistics() const;

    // What the last failing call refused, and what to do about it.
    const std::string& last_error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace asf
