/*
 * Turns encoded blocks back into float samples, one vector per channel, using a single libavcodec
 * context. decode() fills the context from the Format, opens it, then sends one packet per block
 * and lets receive_all() empty the decoder before the next packet goes in. A final null packet
 * brings out what the decoder still holds. Failures end up in Decoded::error, and samples gathered
 * before a failure stay in the result.
 */
#include "wmav2_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <memory>

namespace wma_test {

namespace {

// The libavcodec free functions take the address of a pointer and set it to null. Here that is the
// parameter's own copy, which is enough because unique_ptr is giving the object up.
struct ContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Appends frames until the decoder wants more input (EAGAIN) or is fully drained (EOF); both are
// normal ends and return true. On false, the reason is already in decoded.error.
bool receive_all(AVCodecContext* context, AVFrame* frame, Decoded& decoded) {
    while (true) {
        const int code = avcodec_receive_frame(context, frame);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return true;
        }
        if (code < 0) {
            decoded.error = "avcodec_receive_frame failed";
            return false;
        }
        if (frame->format != AV_SAMPLE_FMT_FLTP) {
            decoded.error = "the decoder gave a sample format other than planar float";
            return false;
        }
        // Must be read before the loop below appends samples. Only the first frame sets
        // first_sample; later timestamps are not looked at.
        const bool first = decoded.channels.front().empty();
        if (first) {
            decoded.first_sample = frame->pts;
        }
        for (std::size_t c = 0; c < decoded.channels.size(); ++c) {
            const auto* samples = reinterpret_cast<const float*>(frame->extended_data[c]);
            decoded.channels[c].insert(decoded.channels[c].end(), samples, samples + frame->nb_samples);
        }
        av_frame_unref(frame);
    }
}

}  // namespace

Decoded decode(const wma::Format& format, const std::vector<wma::Block>& blocks) {
    Decoded decoded;
    decoded.channels.resize(format.channels);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
    std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (codec == nullptr || !context || !packet || !frame) {
        decoded.error = "no wmav2 decoder";
        return decoded;
    }
    context->sample_rate = static_cast<int>(format.sample_rate);
    av_channel_layout_default(&context->ch_layout, format.channels);
    context->bit_rate = format.bitrate;
    context->block_align = format.block_align;
    // Makes timestamps count samples. At 48 kHz the second block starts at 426667 units of 100 ns,
    // which the rounding below turns back into 2048.
    context->pkt_timebase = AVRational{1, static_cast<int>(format.sample_rate)};
    // libavcodec requires zeroed padding after the extradata. The context owns this buffer and
    // frees it along with itself.
    context->extradata = static_cast<std::uint8_t*>(av_mallocz(format.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, format.extra.data(), format.extra.size());
    context->extradata_size = static_cast<int>(format.extra.size());
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        decoded.error = "avcodec_open2 refused the format";
        return decoded;
    }
    for (const wma::Block& block : blocks) {
        if (av_new_packet(packet.get(), static_cast<int>(block.bytes.size())) < 0) {
            decoded.error = "av_new_packet failed";
            return decoded;
        }
        std::memcpy(packet->data, block.bytes.data(), block.bytes.size());
        // 100-ns units to samples; block times are whole sample counts rounded.
        packet->pts = (block.presentation_time * format.sample_rate + 5'000'000) / 10'000'000;
        const int code = avcodec_send_packet(context.get(), packet.get());
        // Done before the error check so that the packet is empty on every path and can be filled
        // again for the next block.
        av_packet_unref(packet.get());
        if (code < 0) {
            decoded.error = "avcodec_send_packet failed on a block";
            return decoded;
        }
        if (!receive_all(context.get(), frame.get(), decoded)) {
            return decoded;
        }
    }
    if (avcodec_send_packet(context.get(), nullptr) < 0) {
        decoded.error = "draining the decoder failed";
        return decoded;
    }
    receive_all(context.get(), frame.get(), decoded);
    return decoded;
}

}  // namespace wma_test
