/*
 * Turns timed, already encoded samples of several streams into one ASF byte sequence. Streams are
 * declared first; begin() then fixes the timing setup and writes a provisional header. Each
 * write() checks a sample and queues it in the interleaver, and whatever the interleaver releases
 * goes through place() into the packetiser and the per-stream measurements. finish() drains the
 * queue, flushes the last packet, appends an index if there is one and overwrites the header with
 * the final totals. One phase value, held in the shared state, enforces this order, and a failed
 * output write ends the file for good.
 */
#include "asf_muxer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <random>

#include "counting_sink.h"
#include "header_object.h"
#include "interleaver.h"
#include "mux_stream.h"
#include "packetiser.h"
#include "rate_meter.h"
#include "simple_index.h"

namespace asf {

namespace {

constexpr std::uint32_t min_packet_size = 100;
constexpr std::uint32_t max_packet_size = 65535;
// 2,147,483,648 bytes, which still fits in 32 bits, so the size casts in place() lose nothing.
constexpr std::size_t max_payload_size = std::size_t{1} << 31;
// Sample times arrive in 100-ns ticks, while packets and the index take milliseconds.
constexpr std::int64_t ticks_per_ms = 10'000;

enum class Phase { adding_streams, writing, finished, failed };

// Counts 100-ns units from the FILETIME epoch: one second past the Unix epoch gives
// 116,444,736,010,000,000. The clock is read in microseconds, so the last decimal digit is always
// 0.
std::uint64_t filetime_now() {
    constexpr std::uint64_t unix_epoch_as_filetime = 116'444'736'000'000'000ULL;
    const auto since_unix = std::chrono::system_clock::now().time_since_epoch();
    return unix_epoch_as_filetime +
           static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since_unix).count()) * 10;
}

Guid random_guid() {
    std::random_device device;
    Guid g;
    g.data1 = device();
    g.data2 = static_cast<std::uint16_t>(device());
    // Keeps 12 random bits and forces the top four to 4, so 0xABCD becomes 0x4BCD.
    g.data3 = static_cast<std::uint16_t>((device() & 0x0FFF) | 0x4000);  // version 4
    const std::uint32_t a = device();
    const std::uint32_t b = device();
    for (std::size_t i = 0; i < 4; ++i) {
        g.data4[i] = static_cast<std::uint8_t>(a >> (8 * i));
        g.data4[4 + i] = static_cast<std::uint8_t>(b >> (8 * i));
    }
    // Has to follow the loop, which fills this byte with random bits. Only the top two bits are
    // forced: 0xFF becomes 0xBF.
    g.data4[0] = static_cast<std::uint8_t>((g.data4[0] & 0x3F) | 0x80);  // variant 1
    return g;
}

// Rounds to the nearest millisecond: 333,667 ticks give 33 and 335,000 give 34. Expects a
// non-negative time short enough for 32 bits of milliseconds, which write() ensures by its checks.
std::uint32_t to_ms(std::int64_t ticks) {
    return static_cast<std::uint32_t>((ticks + ticks_per_ms / 2) / ticks_per_ms);
}

}  // namespace

// The switch has no default; a value outside the enumeration falls through to the last return, so
// the result is never null.
const char* describe(Status status) {
    switch (status) {
    case Status::ok:
        return "ok";
    case Status::write_failed:
        return "the output refused bytes; check the disk space and the file, then start a new file";
    case Status::invalid_stream:
        return "unknown, duplicate or unusable stream; add each stream once, before begin()";
    case Status::invalid_sample:
        return "unusable sample; payloads must be 1 byte..2 GiB, times non-negative and non-decreasing per stream";
    case Status::bad_state:
        return "call out of order; use add_stream, begin, write, finish in that order";
    case Status::invalid_config:
        return "unusable configuration; add a stream and keep the packet size within 100..65535";
    }
    return "unknown status";
}

// The per-stream vectors run parallel to `streams` and share its index. begin() sizes them, so
// place() and the totals may only be used after it, and no stream may be added once they exist.
struct Muxer::State {
    State(ByteSink& s, const MuxerConfig& c) : sink(s), config(c) {}

    CountingSink sink;
    MuxerConfig config;
    Phase phase = Phase::adding_streams;
    std::string last_error;
    std::vector<MuxStream> streams;
    // Storing index + 1 lets the zero-filled array mean that no number is taken: the first stream
    // added is stored as 1, and readers subtract 1.
    std::array<int, 128> stream_index{};  // stream number -> index + 1; 0 = none

    FileSetup setup;
    std::optional<Interleaver> interleaver;
    std::optional<Packetiser> packetiser;
    SimpleIndexBuilder index;
    // Stays -1 in a file without video, which then gets no index.
    int indexed_stream = -1;  // the first video stream
    std::vector<std::int64_t> last_time;
    std::vector<std::uint32_t> max_object_size;
    std::vector<RateMeter> meters;                       // used for the variable-bitrate streams only
    std::vector<BucketMeter> buckets;                    // at each stream's declared bitrate
    std::vector<std::int64_t> stream_end;                // latest nominal end placed, 100 ns
    std::vector<std::optional<std::int64_t>> media_end;  // from end_stream()
    std::uint64_t objects_placed = 0;

    // Records the reason and passes the status through. The phase is untouched, so a refused call
    // does not by itself end the file. A later success does not clear the message.
    Status refuse(Status status, std::string why) {
        last_error = std::move(why);
        return status;
    }

    // Moves to the failed phase, which nothing leaves: write(), end_stream() and finish() refuse
    // from then on, because the output may end in the middle of a structure.
    Status fail_write(const char* what) {
        phase = Phase::failed;
        return refuse(Status::write_failed,
                      std::string("writing ") + what + " failed; " + describe(Status::write_failed));
    }

    template <class Description>
    Status add(const Description& description) {
        if (phase != Phase::adding_streams)
            return refuse(Status::invalid_stream, "streams must be added before begin()");
        if (const char* problem = stream_description_problem(description))
            return refuse(Status::invalid_stream,
                          std::string("stream ") + std::to_string(description.number) + ": " + problem);
        // Runs after the description check because this lookup does no bounds check of its own and
        // needs a number below 128.
        if (stream_index[description.number] != 0)
            return refuse(Status::invalid_stream,
                          "stream number " + std::to_string(description.number) + " used twice");
        streams.emplace_back(description);
        // Taken after the append, so the new size is already the index + 1 that the table stores.
        stream_index[description.number] = static_cast<int>(streams.size());
        return Status::ok;
    }

    // Moves one released object into the packets and updates everything finish() later reports.
    // Bookkeeping comes after the packetiser has accepted the object, so a failed one is not
    // counted.
    Status place(const QueuedObject& object) {
        const std::size_t i = static_cast<std::size_t>(stream_index[object.stream_number] - 1);
        MediaObject media;
        media.stream_number = object.stream_number;
        media.key_frame = object.key_frame;
        media.time_ms = to_ms(object.time);
        // The preroll shifts times in the file: an object at 2,000 ms with a 3,000 ms preroll is
        // stamped 5,000.
        media.presentation_ms = media.time_ms + setup.preroll_ms;
        media.bytes = object.bytes;
        const std::optional<Placement> placed = packetiser->add(media);
        if (!placed) return fail_write("a data packet");
        ++objects_placed;
        max_object_size[i] = std::max(max_object_size[i], static_cast<std::uint32_t>(object.bytes.size()));
        if (streams[i].variable_bitrate())
            meters[i].add(media.time_ms, static_cast<std::uint32_t>(object.bytes.size()));
        buckets[i].add(media.time_ms, static_cast<std::uint32_t>(object.bytes.size()));
        // Only decode times are kept in order within a stream, so an object placed later may be
        // shown earlier. The maximum keeps the latest end instead of the last one.
        stream_end[i] = std::max(stream_end[i], object.presentation_time + streams[i].object_duration());
        // The index covers one stream only and uses the shifted presentation time. Packet numbers
        // are inclusive, so an object in packets 7 to 9 spans 9 - 7 + 1 = 3.
        if (object.key_frame && static_cast<int>(i) == indexed_stream)
            index.add_key_frame(to_ms(object.presentation_time) + setup.preroll_ms, placed->first_packet,
                                placed->last_packet - placed->first_packet + 1);
        return Status::ok;
    }

    // The latest end of any stream's media; it sets the file's duration.
    std::int64_t end_time() const {
        // An end given to end_stream() can shorten a stream but not lengthen it. With a nominal
        // end of 10,000,000 ticks, an end of 9,800,000 counts as given, while 12,000,000 leaves
        // 10,000,000. Without any samples the result is 0.
        std::int64_t end = 0;
        for (std::size_t i = 0; i < streams.size(); ++i)
            end = std::max(end, media_end[i] ? std::min(*media_end[i], stream_end[i]) : stream_end[i]);
        return end;
    }

    FileTotals final_totals(std::uint64_t file_size) const {
        const std::int64_t end = end_time();
        FileTotals totals;
        totals.finished = true;
        totals.file_size = file_size;
        totals.data_packets = packetiser->packets_written();
        // Playing includes the preroll and sending does not: media ending at 10,000,000 ticks with
        // a 3,000 ms preroll gives 40,000,000 here and 10,000,000 below.
        totals.play_duration = static_cast<std::uint64_t>(end) + std::uint64_t{setup.preroll_ms} * ticks_per_ms;
        totals.send_duration = static_cast<std::uint64_t>(end);
        totals.max_object_size = max_object_size;
        return totals;
    }
};

Muxer::Muxer(ByteSink& sink, MuxerConfig config) : state_(std::make_unique<State>(sink, config)) {}

Muxer::~Muxer() = default;

Status Muxer::add_stream(const VideoStream& stream) { return state_->add(stream); }

Status Muxer::add_stream(const AudioStream& stream) { return state_->add(stream); }

// Refusals for a missing stream or a bad packet size come before anything is changed or written,
// so after the first of these the caller can add a stream and call again.
Status Muxer::begin() {
    State& s = *state_;
    if (s.phase != Phase::adding_streams) return s.refuse(Status::bad_state, "begin() called twice");
    if (s.streams.empty()) return s.refuse(Status::invalid_config, "no stream added before begin()");
    if (s.config.packet_size < min_packet_size || s.config.packet_size > max_packet_size)
        return s.refuse(Status::invalid_config,
                        "packet size " + std::to_string(s.config.packet_size) + " outside 100..65535; use e.g. 3200");

    std::uint32_t preroll = 0;
    std::vector<std::uint16_t> numbers;
    for (std::size_t i = 0; i < s.streams.size(); ++i) {
        const MuxStream& stream = s.streams[i];
        // The default preroll is the largest buffer window of all streams: windows of 1,500 and
        // 3,000 ms give 3,000.
        preroll = std::max(preroll, stream.buffer_window_ms());
        numbers.push_back(stream.number());
        if (stream.is_video() && s.indexed_stream < 0) s.indexed_stream = static_cast<int>(i);
    }
    s.setup.file_id = random_guid();
    // A configured time of 0 means the current time. The file identifier above is random even when
    // the time is fixed.
    s.setup.creation_time = s.config.creation_time != 0 ? s.config.creation_time : filetime_now();
    s.setup.packet_size = s.config.packet_size;
    // An explicitly configured preroll wins over the computed one, even when it is 0.
    s.setup.preroll_ms = s.config.preroll_ms.value_or(preroll);
    s.setup.header_padding = s.config.header_padding;
    // Starting at 0 lets the first sample of a stream have time 0.
    s.last_time.assign(s.streams.size(), 0);
    s.stream_end.assign(s.streams.size(), 0);
    s.media_end.assign(s.streams.size(), std::nullopt);
    s.max_object_size.assign(s.streams.size(), 0);
    s.meters.assign(s.streams.size(), RateMeter{});
    // Built one by one, unlike the vectors above, because each meter needs its own stream's
    // bitrate.
    s.buckets.clear();
    for (const MuxStream& stream : s.streams)
        s.buckets.emplace_back(stream.average_bitrate());
    s.interleaver.emplace(numbers, s.config.interleave_window, s.config.max_queued_bytes);
    s.packetiser.emplace(s.config.packet_size, s.sink);

    // Provisional header: final in size and in everything known now, with
    // zero counts and the Broadcast flag, so a file cut short stays readable.
    FileTotals provisional;
    // One zero per stream gives the list its final length already now.
    provisional.max_object_size = s.max_object_size;
    std::vector<std::uint8_t> start = build_header_object(s.streams, s.setup, provisional);
    const std::vector<std::uint8_t> data_header = build_data_object_header(s.setup, provisional);
    start.insert(start.end(), data_header.begin(), data_header.end());
    s.phase = Phase::writing;
    if (!s.sink.append(start)) return s.fail_write("the header");
    return Status::ok;
}

// Leaves room for the preroll, so that time plus preroll still fits the 32-bit millisecond fields.
// With a 3,000 ms preroll the limit is 4,294,898,759 ms, about 49.7 days.
std::int64_t Muxer::latest_time() const {
    constexpr std::int64_t max_time = std::int64_t{std::numeric_limits<std::uint32_t>::max() - 65'536} * ticks_per_ms;
    return max_time - std::int64_t{state_->setup.preroll_ms} * ticks_per_ms;
}

// For streams whose samples are shown in the order they are decoded: one time serves as both.
Status Muxer::write(std::uint16_t stream_number, std::int64_t presentation_time, bool key_frame,
                    std::span<const std::uint8_t> payload) {
    return write(stream_number, presentation_time, presentation_time, key_frame, payload);
}

Status Muxer::write(std::uint16_t stream_number, std::int64_t decode_time, std::int64_t presentation_time,
                    bool key_frame, std::span<const std::uint8_t> payload) {
    State& s = *state_;
    if (s.phase == Phase::failed) return s.refuse(Status::write_failed, "an earlier write failed; start a new file");
    if (s.phase != Phase::writing) return s.refuse(Status::bad_state, "write() is valid between begin() and finish()");
    if (stream_number >= s.stream_index.size() || s.stream_index[stream_number] == 0)
        return s.refuse(Status::invalid_stream, "no stream number " + std::to_string(stream_number));
    const std::size_t i = static_cast<std::size_t>(s.stream_index[stream_number] - 1);
    if (payload.empty() || payload.size() > max_payload_size)
        return s.refuse(Status::invalid_sample, "payload of " + std::to_string(payload.size()) +
                                                    " bytes; give 1 byte..2 GiB (drop an empty frame instead)");
    // Equal times are accepted. The comparison is per stream, so streams may run ahead of one
    // another.
    if (decode_time < 0 || decode_time < s.last_time[i])
        return s.refuse(Status::invalid_sample, "stream " + std::to_string(stream_number) + ": time " +
                                                    std::to_string(decode_time) +
                                                    " is negative or earlier than the stream's previous sample");
    if (presentation_time < decode_time)
        return s.refuse(Status::invalid_sample, "stream " + std::to_string(stream_number) + ": shows at " +
                                                    std::to_string(presentation_time) + ", before it is decoded at " +
                                                    std::to_string(decode_time));
    // Covers the decode time too, which the check above has shown to be no later.
    if (presentation_time > latest_time())
        return s.refuse(Status::invalid_sample, "time past what the file's millisecond clock can hold");
    // Set only after every check has passed, so a refused sample does not move the stream's clock.
    s.last_time[i] = decode_time;

    s.interleaver->push({stream_number, decode_time, key_frame, {payload.begin(), payload.end()}, presentation_time});
    // One call may place no object or several, from any stream. A failure returned here can
    // therefore concern an earlier sample than the one just passed in.
    while (std::optional<QueuedObject> ready = s.interleaver->pop_ready()) {
        if (const Status status = s.place(*ready); status != Status::ok) return status;
    }
    return Status::ok;
}

// Only stores the end; end_time() applies it when finish() works out the durations. Calling it
// again replaces the earlier value.
Status Muxer::end_stream(std::uint16_t stream_number, std::int64_t end_time) {
    State& s = *state_;
    if (s.phase == Phase::failed) return s.refuse(Status::write_failed, "an earlier write failed; start a new file");
    if (s.phase != Phase::writing)
        return s.refuse(Status::bad_state, "end_stream() is valid between begin() and finish()");
    if (stream_number >= s.stream_index.size() || s.stream_index[stream_number] == 0)
        return s.refuse(Status::invalid_stream, "no stream number " + std::to_string(stream_number));
    const std::size_t i = static_cast<std::size_t>(s.stream_index[stream_number] - 1);
    if (end_time < s.last_time[i])
        return s.refuse(Status::invalid_sample, "stream " + std::to_string(stream_number) + ": end " +
                                                    std::to_string(end_time) + " is before its last sample starts");
    s.media_end[i] = end_time;
    return Status::ok;
}

Status Muxer::report_coding(std::uint16_t stream_number, const VideoCodingReport& report) {
    State& s = *state_;
    // The streams are last read when finish() builds the final header, so a report after that
    // could no longer reach the file.
    if (s.phase == Phase::finished) return s.refuse(Status::bad_state, "report_coding() is valid before finish()");
    if (stream_number >= s.stream_index.size() || s.stream_index[stream_number] == 0 ||
        !s.streams[static_cast<std::size_t>(s.stream_index[stream_number] - 1)].is_video())
        return s.refuse(Status::invalid_stream, "no video stream number " + std::to_string(stream_number));
    s.streams[static_cast<std::size_t>(s.stream_index[stream_number] - 1)].set_coding_report(report);
    return Status::ok;
}

Status Muxer::finish() {
    State& s = *state_;
    if (s.phase == Phase::failed) return s.refuse(Status::write_failed, "an earlier write failed; start a new file");
    if (s.phase != Phase::writing) return s.refuse(Status::bad_state, "finish() is valid once, after begin()");
    // No further samples can arrive, so the queue is emptied completely, including objects that
    // pop_ready() was still holding back.
    while (std::optional<QueuedObject> next = s.interleaver->pop_earliest()) {
        if (const Status status = s.place(*next); status != Status::ok) return status;
    }
    if (!s.packetiser->flush()) return s.fail_write("the last data packet");
    // The index goes behind the last packet, hence after the flush. It is left out when no key
    // frame of the indexed stream was placed.
    if (s.indexed_stream >= 0 && !s.index.empty()) {
        const std::uint64_t end_ms = to_ms(s.end_time()) + std::uint64_t{s.setup.preroll_ms};
        if (!s.sink.append(s.index.build(s.setup.file_id, end_ms))) return s.fail_write("the index");
    }
    // Measurements are complete only once the queue is drained, and they must be stored in the
    // streams before the final header is built from them.
    for (std::size_t i = 0; i < s.streams.size(); ++i) {
        MuxStream& stream = s.streams[i];
        if (stream.variable_bitrate())
            stream.set_measured(s.meters[i].measure(to_ms(stream.object_duration()), stream.peak_buffer_ms()));
        else if (stream.is_video())
            stream.set_needed_buffer_ms(s.buckets[i].fullest_ms());
    }
    // Read after the index is appended, so that the file size includes it.
    const FileTotals totals = s.final_totals(s.sink.bytes());
    std::vector<std::uint8_t> header = build_header_object(s.streams, s.setup, totals);
    const std::vector<std::uint8_t> data_header = build_data_object_header(s.setup, totals);
    header.insert(header.end(), data_header.begin(), data_header.end());
    // Replaces the provisional header and data header in place. Both versions must have the same
    // length; a longer one would overwrite the first data packets.
    if (!s.sink.write_at(0, header)) return s.fail_write("the final header");
    s.phase = Phase::finished;
    return Status::ok;
}

// Samples still waiting in the interleaver are not part of this count.
std::uint64_t Muxer::bytes_written() const { return state_->sink.bytes(); }

MuxerStatistics Muxer::statistics() const {
    const State& s = *state_;
    MuxerStatistics stats;
    stats.preroll_ms = s.setup.preroll_ms;
    stats.media_objects = s.objects_placed;
    // The packetiser and interleaver exist only from begin() on; before that their figures keep
    // the defaults of MuxerStatistics.
    if (s.packetiser) stats.data_packets = s.packetiser->packets_written();
    if (s.interleaver) {
        stats.queued_bytes = s.interleaver->queued_bytes();
        stats.peak_queued_bytes = s.interleaver->peak_queued_bytes();
    }
    return stats;
}

const std::string& Muxer::last_error() const { return state_->last_error; }

}  // namespace asf
