/*
 * Builds the settings a new video stream starts from: a format block with the encoder's sequence
 * header behind it, wrapped in a media type, plus bitrate, buffer window and descriptive text. The
 * sequence header comes from a temporary vc1::Encoder configured with the same template values, so
 * that header and format block agree.
 */
#include "profile/video_codec_format.h"

#include <cstring>
#include <string>

#include "core/utf16_text.h"
#include "profile/codec_identity.h"
#include "vc1/vc1_encoder.h"

namespace rt {

namespace {

// The sequence header an encoder set up like the template emits.
std::vector<std::uint8_t> template_codec_data() {
    vc1::Encoder encoder;
    vc1::EncoderConfig config;
    config.width = template_width;
    config.height = template_height;
    config.frame_duration = template_frame_duration;
    // The bits for one picture: 500,000 bits per second times 333,666 units of 100 ns, divided by
    // 10,000,000, gives 16,683. The product is about 167 thousand million, hence the 64-bit
    // arithmetic.
    config.target_bits_per_picture =
        static_cast<std::uint32_t>(std::int64_t{template_bitrate} * template_frame_duration / 10'000'000);
    // If the encoder refuses the setup, the result is empty and the format block is built without
    // codec data.
    if (encoder.configure(config) != vc1::Status::ok) return {};
    return encoder.codec_private_data();
}

}  // namespace

StreamSettings video_stream_settings(const CodecSetup& setup) {
    const std::vector<std::uint8_t> codec_data = template_codec_data();
    WMVIDEOINFOHEADER info{};
    info.rcSource = RECT{0, 0, template_width, template_height};
    info.rcTarget = info.rcSource;
    info.dwBitRate = template_bitrate;
    info.AvgTimePerFrame = template_frame_duration;
    // check_video tests this same sum, so the size and the bytes appended below must change
    // together.
    info.bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + codec_data.size());
    info.bmiHeader.biWidth = template_width;
    info.bmiHeader.biHeight = template_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = WMMEDIASUBTYPE_WMV3.Data1;
    std::vector<BYTE> block(sizeof info + codec_data.size());
    std::memcpy(block.data(), &info, sizeof info);
    if (!codec_data.empty()) std::memcpy(block.data() + sizeof info, codec_data.data(), codec_data.size());

    StreamSettings settings;
    settings.media_type = MediaType::of(WMMEDIATYPE_Video, WMMEDIASUBTYPE_WMV3, WMFORMAT_VideoInfo, block);
    settings.media_type.set_sample_traits(false, true, 0);
    settings.bitrate = template_bitrate;
    settings.buffer_window_ms = video_buffer_window_ms;
    settings.codec_setup = setup;
    settings.codec_name = video_codec_name;
    settings.format_description = describe_video_setup(setup);
    return settings;
}

std::u16string describe_video_setup(const CodecSetup& setup) {
    std::string text = "VC-1 Main profile, ";
    // The number of passes picks the wording for variable bitrate alone: one pass reads as
    // quality-based, any other number as peak-constrained.
    if (!setup.vbr)
        text += "constant bitrate";
    else
        text += setup.passes == 1 ? "quality-based variable bitrate" : "peak-constrained variable bitrate";
    text += ", " + std::to_string(setup.passes) + (setup.passes == 1 ? " pass" : " passes");
    return widen(text);
}

}  // namespace rt
