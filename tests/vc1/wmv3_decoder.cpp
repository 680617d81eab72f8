/*
 * Feeds WMV3 frames to libavcodec one packet at a time and copies the decoded planes into tightly
 * packed Picture buffers. The constructor records a failed open in open_error_, and send() checks
 * that first, so the failure surfaces from the next decoding call instead of from construction.
 * The public decoding calls share one pattern: send(), then receive() once or until it stops,
 * where an empty error means that nothing more is ready.
 */
#include "wmv3_decoder.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace vc1::testing {
namespace {

// Rows in the frame may be padded, so linesize can exceed width and each row is copied by itself.
// With width 5 and linesize 32, row 2 is read at byte 64 and written at byte 10.
void copy_plane(const AVFrame* frame, int plane, int width, int height, std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.data() + static_cast<std::ptrdiff_t>(y) * width,
                    frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                    static_cast<std::size_t>(width));
    }
}

std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

Wmv3Decoder::Wmv3Decoder(int width, int height, const std::vector<std::uint8_t>& private_data) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMV3);
    if (codec == nullptr) {
        open_error_ = "libavcodec has no WMV3 decoder";
        return;
    }
    context_ = avcodec_alloc_context3(codec);
    context_->width = width;
    context_->height = height;
    context_->flags |= AV_CODEC_FLAG_BITEXACT;
    // One thread rules out frame threading, which would hold pictures back and leave decode()
    // without one after its first send.
    context_->thread_count = 1;
    const std::size_t size = private_data.size();
    // libavcodec requires zeroed padding after the extradata, not counted in extradata_size. The
    // buffer has to come from the av_malloc family because avcodec_free_context() frees it.
    context_->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context_->extradata, private_data.data(), size);
    context_->extradata_size = static_cast<int>(size);
    const int result = avcodec_open2(context_, codec, nullptr);
    if (result < 0) {
        open_error_ = "opening the WMV3 decoder failed: " + av_error(result);
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

Wmv3Decoder::~Wmv3Decoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

void Wmv3Decoder::restart() {
    if (open_error_.empty()) avcodec_flush_buffers(context_);
}

bool Wmv3Decoder::send(const std::vector<std::uint8_t>* frame, std::string& error) {
    if (!open_error_.empty()) {
        error = open_error_;
        return false;
    }
    int result = 0;
    // A null packet starts draining; after that the decoder takes no more frames until restart()
    // flushes it.
    if (frame == nullptr) {
        result = avcodec_send_packet(context_, nullptr);
    } else {
        av_packet_unref(packet_);
        if (av_new_packet(packet_, static_cast<int>(frame->size())) < 0) {
            error = "out of memory for the packet";
            return false;
        }
        std::memcpy(packet_->data, frame->data(), frame->size());
        packet_->flags |= AV_PKT_FLAG_KEY;
        result = avcodec_send_packet(context_, packet_);
    }
    if (result < 0) {
        error = "the decoder refused the frame: " + av_error(result);
        return false;
    }
    return true;
}

bool Wmv3Decoder::receive(Picture& out, std::string& error) {
    error.clear();
    const int result = avcodec_receive_frame(context_, frame_);
    // EAGAIN asks for more input and EOF ends a drain. Neither is a failure, so error stays empty.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        return false;
    }
    if (result < 0) {
        error = "the decoder gave no picture: " + av_error(result);
        return false;
    }
    if (frame_->format != AV_PIX_FMT_YUV420P || frame_->width != context_->width ||
        frame_->height != context_->height) {
        error = "the decoder gave a picture of another size or format";
        return false;
    }
    out.width = frame_->width;
    out.height = frame_->height;
    // 4:2:0 chroma rounds odd sizes up: a 5x3 picture has 3x2 chroma planes.
    const int chroma_width = (out.width + 1) / 2;
    const int chroma_height = (out.height + 1) / 2;
    copy_plane(frame_, 0, out.width, out.height, out.y);
    copy_plane(frame_, 1, chroma_width, chroma_height, out.u);
    copy_plane(frame_, 2, chroma_width, chroma_height, out.v);
    av_frame_unref(frame_);
    return true;
}

bool Wmv3Decoder::decode(const std::vector<std::uint8_t>& frame, Picture& out, std::string& error) {
    if (!send(&frame, error)) {
        return false;
    }
    // A picture that is merely late counts as a failure here, so streams with reordered pictures
    // need decode_delayed().
    if (!receive(out, error)) {
        if (error.empty()) {
            error = "the decoder gave no picture: " + av_error(AVERROR(EAGAIN));
        }
        return false;
    }
    return true;
}

bool Wmv3Decoder::decode_delayed(const std::vector<std::uint8_t>& frame, std::vector<Picture>& out,
                                 std::string& error) {
    if (!send(&frame, error)) {
        return false;
    }
    Picture picture;
    while (receive(picture, error)) {
        // The moved-from picture can be filled again because receive() sets its size and resizes
        // all three planes.
        out.push_back(std::move(picture));
    }
    // The loop stops both when the decoder runs dry and when it fails; error tells which. Pictures
    // appended before a failure stay in out.
    return error.empty();
}

bool Wmv3Decoder::flush(std::vector<Picture>& out, std::string& error) {
    if (!send(nullptr, error)) {
        return false;
    }
    Picture picture;
    while (receive(picture, error)) {
        out.push_back(std::move(picture));
    }
    return error.empty();
}

}  // namespace vc1::testing
