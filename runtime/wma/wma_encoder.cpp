/*
 * Encodes raw 16-bit PCM into WMA blocks of one fixed size. Encoder forwards to State, which holds
 * the libav objects, the counters and the phase that the steps share. Pushed bytes are cut into
 * whole sample frames, resampled into a scratch frame, queued in a FIFO and taken out one codec
 * block at a time; finished packets become timed blocks in the caller's vector. Calls must run
 * open, any number of push, then one flush. A failure at any step is final for the object.
 */
#include "wma_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <array>
#include <cstring>

#include "av_handles.h"
#include "format_check.h"
#include "pcm_reframer.h"

namespace wma {

namespace {

constexpr std::int64_t ticks_per_second = 10'000'000;  // 100-ns units
// Raw sample frames converted per step: bounds the scratch memory whatever
// the host hands us in one call.
constexpr std::size_t frames_per_step = 4096;

// A stream moves from closed to open to flushed. State::fail can enter failed from any phase, and
// nothing leads out of it.
enum class Phase { closed, open, flushed, failed };

}  // namespace

struct Encoder::State {
    Phase phase = Phase::closed;
    std::string error;
    Format format;
    std::uint32_t input_rate = 0;
    std::uint16_t input_channels = 0;
    CodecContextPtr codec;
    ResamplerPtr resampler;
    FramePtr block_frame;  // one block of encoder input
    FramePtr converted;    // resampler output of one step
    PacketPtr packet;
    FifoPtr pending;  // converted samples not yet a whole block
    // Holds a placeholder channel count until open() replaces it with one built for the real
    // input.
    PcmReframer reframer{1};
    // Sent and received are counted apart because the codec may return a block later than it was
    // given. The first sets the pts of frames going in, the second the times of blocks coming out.
    std::int64_t blocks_sent = 0;
    std::int64_t blocks_received = 0;
    std::int64_t delay = 0;
    // Whole sample frames at the input rate, counted before resampling and without the priming
    // silence.
    std::int64_t input_frames = 0;

    // Returns false so that a caller can record the error and leave in one statement. Blocks
    // already appended to the caller's vector stay there.
    bool fail(std::string text) {
        phase = Phase::failed;
        error = std::move(text);
        return false;
    }

    // Start of a block in 100-ns units, rounded to the nearest by adding half the divisor. Each
    // time is computed from the start of the stream, so rounding errors do not add up: with 2048
    // samples at 48000 Hz, blocks 1, 2 and 3 start at 426667, 853333 and 1280000.
    std::int64_t time_of_block(std::int64_t block) const {
        const std::int64_t rate = format.sample_rate;
        return (block * format.samples_per_block * ticks_per_second + rate / 2) / rate;
    }

    bool open_codec();
    bool refuse_audio();
    bool open_resampler();
    bool allocate_buffers();
    bool queue_priming();
    bool make_room(int frames);
    bool convert(std::span<const std::int16_t> samples);
    bool drain_resampler();
    bool queue_converted(int frames);
    bool encode_whole_blocks(std::vector<Block>& out);
    bool encode_block(int samples_from_pending, std::vector<Block>& out);
    bool receive_blocks(std::vector<Block>& out);
};

Encoder::Encoder() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
Encoder::~Encoder() = default;

const std::string& Encoder::error() const { return state_->error; }

std::int64_t Encoder::delay() const { return state_->delay; }

std::int64_t Encoder::input_duration() const {
    const State& s = *state_;
    // Before a format and input have been accepted the rate is 0 and cannot be divided by.
    if (s.input_rate == 0) {
        return 0;
    }
    const std::int64_t rate = s.input_rate;
    return (s.input_frames * ticks_per_second + rate / 2) / rate;
}

bool Encoder::open(const Format& format, std::uint32_t input_rate, std::uint16_t input_channels) {
    State& s = *state_;
    // A second open() also puts a running stream into the failed phase.
    if (s.phase != Phase::closed) {
        return s.fail("WMA encoder opened twice: use a new encoder for each stream");
    }
    if (std::string reason = check_format(format); !reason.empty()) {
        return s.fail(std::move(reason));
    }
    if (std::string reason = check_input(input_rate, input_channels); !reason.empty()) {
        return s.fail(std::move(reason));
    }
    s.format = format;
    s.input_rate = input_rate;
    s.input_channels = input_channels;
    s.reframer = PcmReframer(input_channels);
    // The order matters: the resampler and the buffers take their layout, sample format and block
    // size from the opened codec, and priming needs the buffers and the FIFO. The phase changes
    // only after all four succeed.
    if (!s.open_codec() || !s.open_resampler() || !s.allocate_buffers() || !s.queue_priming()) {
        return false;
    }
    // wmav2 returns its first block for the block before the first input, and
    // the priming block comes before the input.
    s.delay = s.time_of_block(2);
    s.phase = Phase::open;
    return true;
}

// Opens the codec with the requested rate, bitrate and channels, then compares what it settled on
// with the format entry. The block size, block align and private bytes are known only after
// avcodec_open2, so the comparison has to follow it.
bool Encoder::State::open_codec() {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (encoder == nullptr) {
        return fail("libavcodec has no wmav2 encoder: install a libavcodec build that includes it");
    }
    if (encoder->sample_fmts == nullptr) {
        return fail("libavcodec's wmav2 encoder lists no sample format: use a libavcodec build that does");
    }
    codec.reset(avcodec_alloc_context3(encoder));
    if (!codec) {
        return fail("allocating the wmav2 encoder context failed: out of memory");
    }
    codec->sample_rate = static_cast<int>(format.sample_rate);
    codec->bit_rate = format.bitrate;
    // Takes the first sample format the encoder lists; the resampler, the FIFO and the silence
    // calls all follow this choice.
    codec->sample_fmt = encoder->sample_fmts[0];
    av_channel_layout_default(&codec->ch_layout, format.channels);
    if (int code = avcodec_open2(codec.get(), encoder, nullptr); code < 0) {
        return fail(av_failure("opening the wmav2 encoder", code) + " for " + describe(format) +
                    "; choose one of the listed WMA formats");
    }
    // The file header announces these values; the blocks must match them.
    const std::string table = " (" + describe(format) + "): the format list no longer matches this libavcodec";
    // The sign is tested first because a negative size would turn into a large unsigned number in
    // the cast.
    if (codec->frame_size <= 0 || static_cast<std::uint32_t>(codec->frame_size) != format.samples_per_block) {
        return fail("wmav2 encodes " + std::to_string(codec->frame_size) + " samples per block, the format says " +
                    std::to_string(format.samples_per_block) + table);
    }
    if (codec->block_align != format.block_align) {
        return fail("wmav2 writes blocks of " + std::to_string(codec->block_align) + " bytes, the format says " +
                    std::to_string(format.block_align) + table);
    }
    // The pointer and length tests come before memcmp, so it reads only when both sides have the
    // same number of bytes.
    if (codec->extradata == nullptr || codec->extradata_size != static_cast<int>(format.extra.size()) ||
        std::memcmp(codec->extradata, format.extra.data(), format.extra.size()) != 0) {
        return fail("wmav2's " + std::to_string(codec->extradata_size) +
                    " codec private bytes differ from the format's extra bytes" + table);
    }
    return true;
}

bool Encoder::State::open_resampler() {
    AVChannelLayout input_layout{};
    av_channel_layout_default(&input_layout, input_channels);
    SwrContext* context = nullptr;
    const int code = swr_alloc_set_opts2(&context, &codec->ch_layout, codec->sample_fmt, codec->sample_rate,
                                         &input_layout, AV_SAMPLE_FMT_S16, static_cast<int>(input_rate), 0, nullptr);
    // The handle takes the context before the result code is looked at, so the early returns below
    // free it too.
    resampler.reset(context);
    av_channel_layout_uninit(&input_layout);
    if (code < 0) {
        return fail(av_failure("setting up the audio resampler", code));
    }
    // The default mix lowers mono by 3 dB on each side; a mono source should
    // sound the same in stereo, and stereo folds down to the average.
    static constexpr std::array<double, 2> mono_to_stereo{1.0, 1.0};
    static constexpr std::array<double, 2> stereo_to_mono{0.5, 0.5};
    if (input_channels != format.channels) {
        const bool upmix = input_channels == 1;
        // The matrix must be set before swr_init. Its stride is the number of input channels, so
        // each row holds the weights for one output channel: mono 1000 becomes 1000 on both sides,
        // and stereo 1000 and 3000 become 2000.
        const int result =
            swr_set_matrix(resampler.get(), upmix ? mono_to_stereo.data() : stereo_to_mono.data(), upmix ? 1 : 2);
        if (result < 0) {
            return fail(av_failure("setting the resampler's channel mix", result));
        }
    }
    if (int result = swr_init(resampler.get()); result < 0) {
        return fail(av_failure("starting the audio resampler", result) + " for " + std::to_string(input_rate) +
                    " Hz to " + std::to_string(format.sample_rate) + " Hz");
    }
    return true;
}

// Needs an opened codec for the block size and sample format. The converted frame gets no sample
// buffer here; make_room gives it one on first use.
bool Encoder::State::allocate_buffers() {
    const int block = codec->frame_size;
    block_frame.reset(av_frame_alloc());
    converted.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    // Two blocks is only the starting capacity, as av_audio_fifo_write enlarges the FIFO when
    // needed. One step of 4096 frames from 8000 to 48000 Hz already yields about 24576.
    pending.reset(av_audio_fifo_alloc(codec->sample_fmt, format.channels, 2 * block));
    if (!block_frame || !converted || !packet || !pending) {
        return fail("allocating the WMA encoder's buffers failed: out of memory");
    }
    // av_frame_get_buffer sizes the buffer from the format, sample count and layout, so these must
    // be set before it is called.
    block_frame->format = codec->sample_fmt;
    block_frame->sample_rate = codec->sample_rate;
    block_frame->nb_samples = block;
    if (int code = av_channel_layout_copy(&block_frame->ch_layout, &codec->ch_layout); code < 0) {
        return fail(av_failure("copying the WMA channel layout", code));
    }
    if (int code = av_frame_get_buffer(block_frame.get(), 0); code < 0) {
        return fail(av_failure("allocating the WMA block buffer", code));
    }
    return true;
}

// libavcodec's wmav2 decoder, as ffmpeg and VLC drive it, throws away the
// output of a stream's first two blocks. The first is the encoder's warm-up;
// a block of silence fills the second, so that what they lose is never input.
bool Encoder::State::queue_priming() {
    const int block = codec->frame_size;
    if (!make_room(block)) {
        return false;
    }
    if (int code = av_samples_set_silence(converted->extended_data, 0, block, format.channels, codec->sample_fmt);
        code < 0) {
        return fail(av_failure("writing the priming silence", code));
    }
    // Going through the same FIFO makes the silence exactly the first block, so the input starts
    // on the boundary of the second.
    return queue_converted(block);
}

// Handles push() or flush() outside the open phase and always returns false. A call that comes too
// early or too late is itself a failure, so the encoder cannot be opened afterwards.
bool Encoder::State::refuse_audio() {
    if (phase == Phase::failed) {
        return false;  // keeps the first error
    }
    return fail(phase == Phase::closed ? "WMA encoder got audio before open(): open it with a format first"
                                       : "WMA encoder got audio after flush(): open a new encoder");
}

// Works through the input in steps of at most 4096 sample frames. A call with 10000 stereo frames
// goes through as 4096, 4096 and 1808; the next take() finds less than a whole frame, keeps those
// bytes and ends the loop.
bool Encoder::push(std::span<const std::uint8_t> pcm, std::vector<Block>& out) {
    State& s = *state_;
    if (s.phase != Phase::open) {
        return s.refuse_audio();
    }
    while (true) {
        const std::span<const std::int16_t> samples = s.reframer.take(pcm, frames_per_step);
        if (samples.empty()) {
            return true;
        }
        // The span counts single samples, so it is divided by the channels: 8192 stereo samples
        // are 4096 frames.
        s.input_frames += static_cast<std::int64_t>(samples.size() / s.input_channels);
        // Encoding after every step keeps less than one block queued between steps. The samples
        // must be used before the next take(), which overwrites them.
        if (!s.convert(samples) || !s.encode_whole_blocks(out)) {
            return false;
        }
    }
}

bool Encoder::flush(std::vector<Block>& out) {
    State& s = *state_;
    if (s.phase != Phase::open) {
        return s.refuse_audio();
    }
    // Set before the work starts, so a second flush() is refused whatever this one finds to do.
    s.phase = Phase::flushed;
    // Without input the priming alone makes no stream.
    if (s.input_frames > 0) {
        if (!s.drain_resampler() || !s.encode_whole_blocks(out)) {
            return false;
        }
        // Less than one block remains here. If 5000 converted samples follow a 2048-sample priming
        // block, three blocks use 6144 of the 7048, and the last 904 are padded.
        const int left = av_audio_fifo_size(s.pending.get());
        // The last block of input comes out with the block after it.
        if ((left > 0 && !s.encode_block(left, out)) || !s.encode_block(0, out)) {
            return false;
        }
    }
    // A null frame tells the codec that no more input follows, so receive_blocks can fetch packets
    // until it reports the end.
    if (int code = avcodec_send_frame(s.codec.get(), nullptr); code < 0) {
        return s.fail(av_failure("draining the wmav2 encoder", code));
    }
    return s.receive_blocks(out);
}

// Makes sure the scratch frame can hold this many samples per channel. It only grows: nb_samples
// is the capacity, not the amount filled, which callers pass on separately.
bool Encoder::State::make_room(int frames) {
    // swr_get_out_samples reports errors as negative counts, and callers hand its result straight
    // in.
    if (frames < 0) {
        return fail(av_failure("sizing the resampler output", frames));
    }
    if (converted->nb_samples >= frames) {
        return true;
    }
    // Unreferencing also resets the frame's fields, so the format, count and layout have to be
    // written again.
    av_frame_unref(converted.get());
    converted->format = codec->sample_fmt;
    converted->nb_samples = frames;
    if (int code = av_channel_layout_copy(&converted->ch_layout, &codec->ch_layout); code < 0) {
        return fail(av_failure("copying the WMA channel layout", code));
    }
    if (int code = av_frame_get_buffer(converted.get(), 0); code < 0) {
        return fail(av_failure("allocating the resampler output", code));
    }
    return true;
}

bool Encoder::State::convert(std::span<const std::int16_t> samples) {
    const int frames = static_cast<int>(samples.size() / input_channels);
    // The estimate is an upper bound that includes samples the resampler still holds, so the
    // output has room for everything it can give. The actual count may be smaller, even 0.
    if (!make_room(swr_get_out_samples(resampler.get(), frames))) {
        return false;
    }
    const auto* input = reinterpret_cast<const std::uint8_t*>(samples.data());
    // The input is interleaved, so a single plane pointer covers both channels.
    const int produced = swr_convert(resampler.get(), converted->extended_data, converted->nb_samples, &input, frames);
    if (produced < 0) {
        return fail(av_failure("resampling the raw audio", produced));
    }
    return queue_converted(produced);
}

bool Encoder::State::drain_resampler() {
    // The resampler holds back about a filter's length of input.
    while (true) {
        const int held = swr_get_out_samples(resampler.get(), 0);
        if (held == 0) {
            return true;
        }
        if (!make_room(held)) {
            return false;
        }
        // Null input asks the resampler to give out what it has buffered.
        const int produced = swr_convert(resampler.get(), converted->extended_data, converted->nb_samples, nullptr, 0);
        if (produced < 0) {
            return fail(av_failure("draining the resampler", produced));
        }
        // The estimate may stay above 0 with nothing left to give, so an empty result has to end
        // the loop too.
        if (produced == 0) {
            return true;
        }
        if (!queue_converted(produced)) {
            return false;
        }
    }
}

bool Encoder::State::queue_converted(int frames) {
    if (frames == 0) {
        return true;
    }
    const int written = av_audio_fifo_write(pending.get(), reinterpret_cast<void**>(converted->extended_data), frames);
    // A short write is treated as a failure, since going on would drop samples and shift all later
    // audio.
    if (written != frames) {
        return fail(written < 0 ? av_failure("queueing converted audio", written)
                                : "queueing converted audio failed: out of memory");
    }
    return true;
}

bool Encoder::State::encode_whole_blocks(std::vector<Block>& out) {
    // One step can fill several blocks: 4096 frames from 22050 to 44100 Hz give about 8192, or
    // four blocks of 2048.
    while (av_audio_fifo_size(pending.get()) >= codec->frame_size) {
        if (!encode_block(codec->frame_size, out)) {
            return false;
        }
    }
    return true;
}

// Encodes one block from samples_from_pending queued samples, the rest silence.
bool Encoder::State::encode_block(int samples_from_pending, std::vector<Block>& out) {
    AVFrame* frame = block_frame.get();
    // The codec may still hold a reference to the buffer from the previous send; this gives the
    // frame its own copy in that case, so refilling it cannot change audio in use.
    if (int code = av_frame_make_writable(frame); code < 0) {
        return fail(av_failure("preparing the WMA block buffer", code));
    }
    if (samples_from_pending > 0) {
        const int read =
            av_audio_fifo_read(pending.get(), reinterpret_cast<void**>(frame->extended_data), samples_from_pending);
        if (read != samples_from_pending) {
            // A short read carries no libav code of its own, so AVERROR_BUG stands in for it.
            return fail(av_failure("reading queued audio", read < 0 ? read : AVERROR_BUG));
        }
    }
    // With 904 queued samples in a 2048-sample block, 1144 samples of silence are written from
    // offset 904. A count of 0 makes the whole block silent.
    const int silence = frame->nb_samples - samples_from_pending;
    if (silence > 0) {
        const int code = av_samples_set_silence(frame->extended_data, samples_from_pending, silence, format.channels,
                                                codec->sample_fmt);
        if (code < 0) {
            return fail(av_failure("padding the last WMA block with silence", code));
        }
    }
    // The pts counts samples at the output rate, priming included: block 3 of 2048 samples gets
    // 6144.
    frame->pts = blocks_sent * codec->frame_size;
    if (int code = avcodec_send_frame(codec.get(), frame); code < 0) {
        return fail(av_failure("encoding a WMA block", code));
    }
    ++blocks_sent;
    return receive_blocks(out);
}

bool Encoder::State::receive_blocks(std::vector<Block>& out) {
    while (true) {
        const int code = avcodec_receive_packet(codec.get(), packet.get());
        // Both codes are normal ends: EAGAIN means the codec wants another frame first, EOF that
        // it is fully drained.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return true;
        }
        if (code < 0) {
            return fail(av_failure("fetching an encoded WMA block", code));
        }
        const int size = packet->size;
        if (size != format.block_align) {
            // The packet is released before the message is built, which is why its size was copied
            // out above.
            av_packet_unref(packet.get());
            return fail("wmav2 produced a " + std::to_string(size) + "-byte block where " + describe(format) +
                        " has a block align of " + std::to_string(format.block_align) +
                        ": the format list no longer matches this libavcodec");
        }
        Block block;
        block.bytes.assign(packet->data, packet->data + size);
        // Times follow the order of arrival rather than the packet's own pts, so the first block
        // out is at 0. The duration is the gap to the next start, so blocks meet exactly even when
        // rounding makes their lengths differ by one unit.
        block.presentation_time = time_of_block(blocks_received);
        block.duration = time_of_block(blocks_received + 1) - block.presentation_time;
        ++blocks_received;
        // The bytes have been copied by now, so the same packet can be reused for the next round.
        av_packet_unref(packet.get());
        out.push_back(std::move(block));
    }
}

}  // namespace wma
