/*
 * Sets up one libswresample context in the constructor and passes all audio through it. convert()
 * counts whole frames, unpacks 24-bit samples into 32-bit words, and hands over to run(); flush()
 * calls run() without input to fetch the tail. Output is appended, so one vector can collect a
 * whole file. The resampler keeps state between calls, so pieces must come in order, with flush()
 * after the last.
 */
#include "audio_converter.h"

#include <bit>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "audio_source.h"
#include "error.h"

namespace asfenc {
namespace {

AVSampleFormat resampler_format(SampleKind kind) {
    switch (kind) {
    case SampleKind::unsigned8:
        return AV_SAMPLE_FMT_U8;
    case SampleKind::signed16:
        return AV_SAMPLE_FMT_S16;
    case SampleKind::signed24:  // widened to 32 bits first
    case SampleKind::signed32:
        return AV_SAMPLE_FMT_S32;
    case SampleKind::float32:
        return AV_SAMPLE_FMT_FLT;
    case SampleKind::float64:
        return AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

void AudioConverter::SwrFree::operator()(SwrContext* context) const { swr_free(&context); }

AudioConverter::AudioConverter(const WavFormat& format, const std::string& source) : format_(format) {
    AVChannelLayout in_layout{};
    // The channel mask counts only if it names exactly as many speakers as there are channels. Six
    // channels with a two-bit mask get the default six-channel layout instead.
    if (format.channel_mask != 0 && std::popcount(format.channel_mask) == format.channels) {
        av_channel_layout_from_mask(&in_layout, format.channel_mask);
    } else {
        av_channel_layout_default(&in_layout, format.channels);
    }
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, writer_audio_channels);

    SwrContext* context = nullptr;
    int status = swr_alloc_set_opts2(&context, &out_layout, AV_SAMPLE_FMT_S16, writer_audio_rate, &in_layout,
                                     resampler_format(format.kind), format.sample_rate, 0, nullptr);
    // Taken over before the status is checked, so the context is freed even when the constructor
    // throws.
    context_.reset(context);
    if (status >= 0 && format.channels == 1) {
        // A mono source plays at full level on both sides, not 3 dB down.
        const double both_sides[2] = {1.0, 1.0};
        // The matrix has two output rows of one input each, hence a stride of 1. It has to be set
        // between allocation and swr_init().
        status = swr_set_matrix(context, both_sides, 1);
    }
    if (status >= 0) status = swr_init(context);
    // Released ahead of the throw, so success and failure both pass through here.
    av_channel_layout_uninit(&in_layout);
    if (status < 0) {
        throw Error("cannot convert the audio of " + source + " (" + std::to_string(format.channels) + " channels, " +
                    std::to_string(format.sample_rate) + " Hz): " + describe(status) +
                    "; convert it first, e.g. ffmpeg -i IN -ac 2 -ar 48000 OUT.wav");
    }
}

void AudioConverter::convert(std::span<const uint8_t> input, std::vector<int16_t>& output) {
    auto frame_bytes = static_cast<size_t>(format_.block_align);
    int frames = static_cast<int>(input.size() / frame_bytes);
    if (frames == 0) return;
    if (format_.kind != SampleKind::signed24) {
        run(input.data(), frames, output);
        return;
    }
    // 24-bit samples go in the top of a 32-bit word, so full scale stays full.
    widened_.resize(input.size() / 3);
    for (size_t i = 0; i < widened_.size(); ++i) {
        // The bytes are little-endian: 56 34 12 becomes 0x12345600. The sample's sign bit lands in
        // bit 31, so 00 00 80 becomes the most negative 32-bit value.
        uint32_t packed = static_cast<uint32_t>(input[3 * i]) << 8 | static_cast<uint32_t>(input[3 * i + 1]) << 16 |
                          static_cast<uint32_t>(input[3 * i + 2]) << 24;
        widened_[i] = static_cast<int32_t>(packed);
    }
    run(reinterpret_cast<const uint8_t*>(widened_.data()), frames, output);
}

// A null input with zero frames tells swr_convert() that the input has ended.
void AudioConverter::flush(std::vector<int16_t>& output) { run(nullptr, 0, output); }

void AudioConverter::run(const uint8_t* input, int frames, std::vector<int16_t>& output) {
    // An upper bound per channel that includes samples still buffered from earlier calls, so the
    // output is sized for it first and trimmed to the real count afterwards.
    int room = swr_get_out_samples(context_.get(), frames);
    if (room <= 0) return;
    size_t start = output.size();
    output.resize(start + static_cast<size_t>(room) * writer_audio_channels);
    // Taken after the resize, which may move the vector's storage.
    auto* out = reinterpret_cast<uint8_t*>(output.data() + start);
    const uint8_t* in = input;
    int made = swr_convert(context_.get(), &out, room, input ? &in : nullptr, frames);
    if (made < 0) {
        // Drops the unfilled space, so the caller keeps exactly what it had before the failed
        // call.
        output.resize(start);
        throw Error("audio conversion failed: " + describe(made));
    }
    output.resize(start + static_cast<size_t>(made) * writer_audio_channels);
}

}  // namespace asfenc
