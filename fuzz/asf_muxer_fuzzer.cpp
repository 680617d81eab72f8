// Drives the ASF multiplexer with random stream setups, configurations,
// samples and call orders, writing into a sink that refuses bytes from a
// random point on. Whatever the input, the muxer must not crash, every data
// packet must reach the sink as one append of exactly the packet size, a
// failed write must stay failed without touching the sink again, and a
// finished file must parse and give back every accepted sample unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "asf_file_parser.h"
#include "asf_muxer.h"
#include "tolerated_problems.h"

namespace {

// Aborting is what makes libFuzzer report the input and keep it for replay; a normal return would
// count as a pass.
[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "asf_muxer_fuzzer: invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

void require(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) broken(what, detail);
}

// Accepts appends until a byte budget runs out, then refuses; may refuse the
// header rewrite. It records every call so the harness can check the
// muxer's use of it.
class FailingSink : public asf::ByteSink {
public:
    FailingSink(std::uint64_t budget, bool refuse_write_at) : budget_(budget), refuse_write_at_(refuse_write_at) {}

    // All or nothing: a span larger than the remaining budget is refused whole, so the stored
    // bytes never hold part of an append. check_unfinished_file depends on that when it looks for
    // whole packets.
    bool append(std::span<const std::uint8_t> b) override {
        require(!refused_, "the muxer appended after the sink had refused bytes");
        if (b.size() > budget_) return refuse();
        budget_ -= b.size();
        append_sizes.push_back(b.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return true;
    }

    // Overwrites bytes already appended; it neither grows the file nor draws on the budget.
    bool write_at(std::uint64_t offset, std::span<const std::uint8_t> b) override {
        require(!refused_, "the muxer rewrote after the sink had refused bytes");
        // The offset is tested first so that the subtraction cannot wrap. With 100 bytes stored,
        // offset 90 takes a span of 10 but not one of 11.
        require(offset <= bytes.size() && b.size() <= bytes.size() - offset, "write_at past the appended bytes");
        // Counted before the possible refusal, so the checks afterwards can tell that a rewrite
        // was attempted even if it failed.
        ++write_at_calls;
        if (refuse_write_at_) return refuse();
        std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }

    std::vector<std::uint8_t> bytes;
    // One entry per accepted append, in order; their sum is the size of the stored bytes.
    // check_appends recovers the packet boundaries from it.
    std::vector<std::size_t> append_sizes;
    int write_at_calls = 0;

private:
    // Latches the refusal. Nothing clears it, so any later append or rewrite trips the checks at
    // the top of those methods.
    bool refuse() {
        refused_ = true;
        return false;
    }

    std::uint64_t budget_;
    bool refuse_write_at_;
    bool refused_ = false;
};

enum class Call { begin, write, finish, add_stream };

// A sample as write() took it, kept to compare with what the parser gets back. The time is in
// units of 100 ns.
struct Accepted {
    std::int64_t time = 0;
    bool key = false;
    std::vector<std::uint8_t> bytes;
};

std::u16string random_text(FuzzedDataProvider& in) {
    // Mostly short names; now and then one past the header's WORD length.
    const std::size_t length =
        in.ConsumeProbability<float>() < 0.02f ? 33'000 : in.ConsumeIntegralInRange<std::size_t>(0, 12);
    // One character repeated, so a long name costs hardly any fuzzer input. The range stays below
    // the surrogates, so each char16_t is a whole character.
    return std::u16string(length, static_cast<char16_t>(in.ConsumeIntegralInRange<int>(0x20, 0x4FF)));
}

// The ranges deliberately reach past what a stream may have, such as number 0, numbers over 127
// and negative sizes. A refusal by the muxer is therefore a normal outcome, and the caller only
// checks that it is explained.
asf::VideoStream random_video(FuzzedDataProvider& in) {
    asf::VideoStream v;
    v.number = in.ConsumeIntegralInRange<std::uint16_t>(0, 130);
    v.name = random_text(in);
    v.width = in.ConsumeIntegralInRange<std::int32_t>(-2, 4100);
    v.height = in.ConsumeIntegralInRange<std::int32_t>(-2, 4100);
    v.fourcc = in.ConsumeBool() ? 0x33564D57u : in.ConsumeIntegral<std::uint32_t>();
    v.codec_private.assign(in.ConsumeIntegralInRange<std::size_t>(0, 64), 0x4F);
    v.frame_duration = in.ConsumeIntegralInRange<std::int64_t>(-1, 2'000'000);
    v.bitrate = in.ConsumeIntegral<std::uint32_t>();
    v.peak_bitrate = in.ConsumeIntegral<std::uint32_t>();
    v.buffer_window_ms = in.ConsumeIntegralInRange<std::uint32_t>(0, 10'000);
    v.codec_name = random_text(in);
    v.codec_description = random_text(in);
    return v;
}

// As with video, zero rates, channels and block sizes are left in on purpose, so both accepted and
// refused streams occur.
asf::AudioStream random_audio(FuzzedDataProvider& in) {
    asf::AudioStream a;
    a.number = in.ConsumeIntegralInRange<std::uint16_t>(0, 130);
    a.name = random_text(in);
    a.format_tag = in.ConsumeIntegral<std::uint16_t>();
    a.channels = in.ConsumeIntegralInRange<std::uint16_t>(0, 8);
    a.sample_rate = in.ConsumeIntegralInRange<std::uint32_t>(0, 192'000);
    a.avg_bytes_per_sec = in.ConsumeIntegralInRange<std::uint32_t>(0, 100'000);
    a.block_align = in.ConsumeIntegralInRange<std::uint16_t>(0, 9000);
    a.bits_per_sample = 16;
    a.codec_extra.assign(in.ConsumeIntegralInRange<std::size_t>(0, 32), 0x01);
    a.samples_per_block = in.ConsumeIntegralInRange<std::uint32_t>(0, 8192);
    a.bitrate = in.ConsumeIntegral<std::uint32_t>();
    a.buffer_window_ms = in.ConsumeIntegralInRange<std::uint32_t>(0, 10'000);
    a.codec_name = random_text(in);
    a.codec_description = random_text(in);
    return a;
}

asf::MuxerConfig random_config(FuzzedDataProvider& in) {
    asf::MuxerConfig c;
    // Mostly workable packet sizes, small ones often (they split objects most).
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        c.packet_size = in.ConsumeIntegralInRange<std::uint32_t>(95, 400);
        break;
    case 1:
        c.packet_size = in.ConsumeIntegralInRange<std::uint32_t>(400, 9000);
        break;
    case 2:
        // Straddles 65,535, the largest size a 16-bit field can hold, so both sides of that limit
        // get tried.
        c.packet_size = in.ConsumeIntegralInRange<std::uint32_t>(60'000, 66'000);
        break;
    default:
        c.packet_size = 3200;
        break;
    }
    // Otherwise the config's own default stays. The time check takes the preroll from the muxer's
    // statistics instead of from this value.
    if (in.ConsumeBool()) c.preroll_ms = in.ConsumeIntegralInRange<std::uint32_t>(0, 20'000);
    c.interleave_window = in.ConsumeIntegralInRange<std::int64_t>(0, 200'000'000);
    c.max_queued_bytes = in.ConsumeIntegralInRange<std::size_t>(0, 1u << 20);
    c.header_padding = in.ConsumeIntegralInRange<std::uint32_t>(0, 5000);
    c.creation_time = in.ConsumeIntegral<std::uint64_t>();
    return c;
}

// A xorshift generator seeded per sample, so megabytes of payload use up no fuzzer input and a
// replay gives the same bytes. The odd multiplier gives each seed its own starting state, so
// mixed-up samples are likely to show in the comparison.
std::vector<std::uint8_t> payload_bytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 7;
    for (std::uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

void require_known(asf::Status status, const asf::Muxer& muxer) {
    // Relies on the order of the enumerators: ok has to stay the lowest and invalid_config the
    // highest, or valid results would fail here.
    require(status >= asf::Status::ok && status <= asf::Status::invalid_config, "status out of range");
    if (status != asf::Status::ok) require(!muxer.last_error().empty(), "a refusal without an explanation");
}

// The header append comes first; once finish() has got as far as the header
// rewrite the last append may be the index; every other append is one data
// packet.
void check_appends(const FailingSink& sink, std::uint32_t packet_size) {
    const std::vector<std::size_t>& sizes = sink.append_sizes;
    if (sizes.empty()) return;
    std::size_t packets_end = sizes.size();
    // With a packet size of 3200 and appends of 900, 3200, 3200 and 104 bytes, the last one must
    // be the index and the loop covers only the two packets. An index that happens to be exactly
    // one packet long skips this branch and passes the size check anyway.
    if (sink.write_at_calls > 0 && sizes.size() > 1 && sizes.back() != packet_size) {
        // The last append ends at the end of the stored bytes, because a rewrite never changes
        // their number.
        const std::size_t index_offset = sink.bytes.size() - sizes.back();
        require(asf_test::read_guid(sink.bytes, index_offset) == asf_test::ids::simple_index,
                "the last append before the header rewrite is neither a packet nor the index");
        --packets_end;
    }
    // Starts at 1 because entry 0 is the header, whose size is free.
    for (std::size_t i = 1; i < packets_end; ++i)
        require(sizes[i] == packet_size, "a data packet of the wrong size",
                std::to_string(sizes[i]) + " != " + std::to_string(packet_size));
}

// Checks the header's totals against the real bytes first, then each object against its sample.
// Samples must come back in the order they were written within a stream; the order between streams
// is left open.
void check_finished_file(const FailingSink& sink, const asf::MuxerConfig& config, std::uint32_t preroll_ms,
                         const std::map<std::uint16_t, std::vector<Accepted>>& accepted) {
    const asf_test::ParsedFile parsed = asf_test::parse_file(sink.bytes);
    // Problems on the shared tolerated list are passed over; an empty string means that none
    // remains.
    const std::string problem = fuzz::first_intolerable(parsed.problems);
    require(problem.empty(), "the finished file does not parse:", problem);
    require(parsed.properties.file_size == sink.bytes.size(), "File Properties size differs from the bytes");
    require(parsed.properties.min_packet_size == config.packet_size, "packet size in the header differs");
    require(parsed.properties.data_packets == parsed.packets.size(), "packet count in the header differs");
    // The 50 bytes are the Data Object's own header ahead of its packets, so ten packets of 3200
    // bytes give 32,050. The braces widen the product to 64 bits.
    require(parsed.data_object_size == 50 + parsed.packets.size() * std::uint64_t{config.packet_size},
            "Data Object size does not cover its packets");

    // Index of the next expected sample for each stream; a stream's first lookup creates it as 0.
    std::map<std::uint16_t, std::size_t> next;
    std::size_t total = 0;
    for (const asf_test::Assembled& object : parsed.objects) {
        const auto stream = accepted.find(object.stream_number);
        require(stream != accepted.end(), "an object of a stream that got no sample");
        const std::size_t i = next[object.stream_number]++;
        // Must come before the indexing below, or a surplus object would read past the end of the
        // vector.
        require(i < stream->second.size(), "more objects than samples in a stream");
        const Accepted& want = stream->second[i];
        require(object.bytes == want.bytes, "an object's bytes differ from its sample");
        require(object.key_frame == want.key, "an object's key flag differs from its sample");
        // Rounds to the nearest millisecond and then adds the preroll: a time of 15,000 gives 2
        // and 14,999 gives 1, so with a preroll of 3000 the expected values are 3002 and 3001.
        const std::uint64_t want_ms = static_cast<std::uint64_t>((want.time + 5'000) / 10'000) + preroll_ms;
        require(object.presentation_ms == want_ms, "an object's presentation time is off",
                std::to_string(object.presentation_ms) + " != " + std::to_string(want_ms));
    }
    for (const auto& [number, samples] : accepted)
        total += samples.size();
    // The loop above catches wrong and surplus objects, but only this total catches samples that
    // never came back.
    require(parsed.objects.size() == total, "accepted samples missing from the finished file");
}

// A file that never got its final header: the provisional header, then whole packets only.
void check_unfinished_file(const FailingSink& sink, std::uint32_t packet_size) {
    // A refused header rewrite comes after the index: only a file cut before it is checked here.
    if (sink.bytes.empty() || sink.write_at_calls != 0) return;
    // The first append is the provisional header, so everything after it must divide evenly into
    // packets.
    const std::size_t header = sink.append_sizes.front();
    require((sink.bytes.size() - header) % packet_size == 0, "an unfinished file ends in a partial packet");
    const asf_test::ParsedFile parsed = asf_test::parse_file(sink.bytes);
    const std::string problem = fuzz::first_intolerable(parsed.problems);
    require(problem.empty(), "the unfinished file does not parse:", problem);
    require(parsed.packets.size() == (sink.bytes.size() - header) / packet_size,
            "packets lost from an unfinished file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Half the inputs get a sink that never fills. For the others the limit may fall anywhere from
    // the first header byte to deep in the data. The order of these draws is part of the input
    // format: moving one changes what saved inputs mean.
    const std::uint64_t budget = in.ConsumeBool() ? UINT64_MAX : in.ConsumeIntegralInRange<std::uint64_t>(0, 400'000);
    FailingSink sink(budget, in.ConsumeProbability<float>() < 0.1f);
    const asf::MuxerConfig config = random_config(in);

    std::map<std::uint16_t, std::vector<Accepted>> accepted;
    // Holds accepted times only, so a refused sample does not shift the times tried after it.
    std::map<std::uint16_t, std::int64_t> last_time;
    std::vector<std::uint16_t> numbers;
    bool began = false;
    bool finished = false;
    bool failed = false;
    {
        // The inner block destroys the muxer before the check of an unfinished file, while the
        // sink outlives it. The sink's own checks therefore also cover anything the destructor
        // might do.
        asf::Muxer muxer(sink, config);
        const int stream_count = in.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < stream_count; ++i) {
            const bool video = in.ConsumeBool();
            // The kind not chosen is default-built, so it draws nothing from the input.
            const asf::VideoStream v = video ? random_video(in) : asf::VideoStream{};
            const asf::AudioStream a = video ? asf::AudioStream{} : random_audio(in);
            const asf::Status status = video ? muxer.add_stream(v) : muxer.add_stream(a);
            require_known(status, muxer);
            // Only accepted streams are listed, so that most writes later go to a stream that
            // exists.
            if (status == asf::Status::ok) numbers.push_back(video ? v.number : a.number);
        }
        std::size_t total_payload_bytes = 0;
        for (int op = 0; op < 400 && in.remaining_bytes() > 0; ++op) {
            asf::Status status = asf::Status::ok;
            // Mostly samples; begin() early, and now and then a call out of order.
            const int roll = in.ConsumeIntegralInRange<int>(0, 31);
            // Before begin() succeeds, rolls 0 to 7 of 32 call it and the rest write, which must
            // be refused. Afterwards begin(), finish() and add_stream() get one roll each and
            // write() the other 29.
            const Call call = roll == 0 || (!began && roll < 8) ? Call::begin
                              : roll == 1                       ? Call::finish
                              : roll == 2                       ? Call::add_stream
                                                                : Call::write;
            if (call == Call::begin) {
                status = muxer.begin();
                if (status == asf::Status::ok) {
                    require(!began, "begin() accepted twice");
                    began = true;
                }
            } else if (call == Call::finish) {
                status = muxer.finish();
                if (status == asf::Status::ok) {
                    require(began && !finished && !failed, "finish() accepted out of order");
                    finished = true;
                }
            } else if (call == Call::add_stream) {
                status = muxer.add_stream(random_audio(in));
                if (began) require(status != asf::Status::ok, "a stream added after begin()");
            } else {
                // Starts with any number, known or not; nine times in ten it is then replaced by
                // one of an accepted stream.
                std::uint16_t number = in.ConsumeIntegralInRange<std::uint16_t>(0, 129);
                if (!numbers.empty() && in.ConsumeProbability<float>() < 0.9f)
                    number = numbers[in.ConsumeIntegralInRange<std::size_t>(0, numbers.size() - 1)];
                // From 2 ms back to 300 ms ahead of the stream's last accepted time, so slightly
                // disordered samples occur as well.
                std::int64_t time = last_time[number] + in.ConsumeIntegralInRange<std::int64_t>(-20'000, 3'000'000);
                if (in.ConsumeProbability<float>() < 0.01f) time = in.ConsumeIntegral<std::int64_t>();
                const bool key = in.ConsumeBool();
                // Mostly up to three packets' worth; now and then an object of many packets.
                const std::size_t cap = in.ConsumeProbability<float>() < 0.02f
                                            ? std::size_t{1} << 20
                                            : std::min<std::size_t>(3 * std::size_t{config.packet_size}, 70'000);
                std::size_t bytes = in.ConsumeIntegralInRange<std::size_t>(0, cap);
                // Once accepted payloads would pass 8 MiB, samples shrink to one byte. Memory and
                // time stay bounded while the call sequence goes on.
                if (total_payload_bytes + bytes > (8u << 20)) bytes = 1;
                std::vector<std::uint8_t> payload = payload_bytes(bytes, static_cast<std::uint32_t>(op));
                status = muxer.write(number, time, key, payload);
                if (status == asf::Status::ok) {
                    require(began && !finished && !failed, "write() accepted out of order");
                    total_payload_bytes += bytes;
                    last_time[number] = time;
                    // The payload is moved only now, after write() has read it; moving it earlier
                    // would hand the muxer an empty sample.
                    accepted[number].push_back({time, key, std::move(payload)});
                }
            }
            require_known(status, muxer);
            // Only write() and finish() must repeat write_failed; begin() and add_stream() may
            // refuse for another reason.
            if (failed && (call == Call::write || call == Call::finish))
                require(status == asf::Status::write_failed, "a failed muxer recovered");
            // Set after the check above, so that check applies from the next call on.
            if (status == asf::Status::write_failed) failed = true;
            // Holds after every call, refused ones included: the muxer may count only bytes the
            // sink really took.
            require(muxer.bytes_written() == sink.bytes.size(), "bytes_written() differs from the sink");
        }
        // Closes half of the files still open and leaves the others unfinished, so that both final
        // checks get exercised.
        if (began && !finished && !failed && in.ConsumeBool()) {
            const asf::Status status = muxer.finish();
            require_known(status, muxer);
            finished = status == asf::Status::ok;
            failed = status == asf::Status::write_failed;
            require(finished || failed, "finish() after begin() neither finished nor failed");
        }
        require(muxer.bytes_written() == sink.bytes.size(), "bytes_written() differs from the sink");
        // Runs for finished, failed and abandoned files alike, since the packet size rule holds
        // for all of them.
        check_appends(sink, config.packet_size);
        if (finished) check_finished_file(sink, config, muxer.statistics().preroll_ms, accepted);
    }
    // Covers abandoned files and those whose sink refused an append.
    if (!finished && began) check_unfinished_file(sink, config.packet_size);
    return 0;
}
