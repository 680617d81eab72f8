// Test helper: libavcodec's WMV3 decoder set up the way our stream is carried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vc1_encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vc1::testing {

class Wmv3Decoder {
public:
    Wmv3Decoder(int width, int height, const std::vector<std::uint8_t>& private_data);
    ~Wmv3Decoder();
    Wmv3Decoder(const Wmv3Decoder&) = delete;
    Wmv3Decoder& operator=(const Wmv3Decoder&) = delete;

    // Decodes one frame; on failure returns false and says why in `error`.
    bool decode(const std::vector<std::uint8_t>& frame, Picture& out, std::string& error);

    // For streams with B pictures, whose pictures come out in display order, some later:
    // sends one frame (in decode order) and appends what the decoder gives out to `out`.
    bool decode_delayed(const std::vector<std::uint8_t>& frame, std::vector<Picture>& out, std::string& error);
    // Ends the stream and appends the pictures the decoder still held.
    bool flush(std::vector<Picture>& out, std::string& error);
    // Drops the reference pictures and whatever the decoder still holds, for a new stream of
    // the same size and sequence header.
    void restart();

private:
    bool send(const std::vector<std::uint8_t>* frame, std::string& error);
    // false with an empty `error` when the decoder has nothing more to give now.
    bool receive(Picture& out, std::string& error);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::string open_error_;
};

}  // namespace vc1::testing
