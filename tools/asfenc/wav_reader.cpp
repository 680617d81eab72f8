/*
 * Walks the chunks of a RIFF file in the constructor until the input stands on the first sample
 * byte, then hands out the samples unconverted. The format chunk has to come before the data
 * chunk, because its checks settle the block_align that each later read divides by. data_left_
 * carries the data chunk's size from the header to read; when it is empty, the samples run to the
 * end of the input.
 */
#include "wav_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "error.h"

namespace asfenc {
namespace {

static_assert(std::endian::native == std::endian::little,
              "WAV samples are handed on as they are stored: little-endian");

constexpr uint16_t tag_pcm = 0x0001;
constexpr uint16_t tag_float = 0x0003;
constexpr uint16_t tag_extensible = 0xFFFE;
// Bytes 2..15 of every extensible sub-format GUID; bytes 0..1 hold the tag.
constexpr std::array<uint8_t, 14> subformat_tail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Sizes a writer that could not seek back leaves in the header.
constexpr uint32_t size_unknown = 0xFFFFFFFF;
constexpr uint32_t max_format_chunk = 1024;
constexpr int32_t max_channels = 8;
constexpr int32_t min_rate = 1000;
constexpr int32_t max_rate = 384000;

uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The view points into b, which must hold at least 4 bytes and outlive it.
std::string_view fourcc(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), 4}; }

std::string hex_tag(uint16_t tag) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%04X", tag);
    return text.data();
}

}  // namespace

WavReader::WavReader(InputFile file) : file_(std::move(file)) {
    std::array<uint8_t, 12> riff{};
    read_exact(riff, "RIFF header");
    if (fourcc(riff) == "RF64" || fourcc(riff) == "BW64") {
        throw Error(file_.name() + " is a WAV file with 64-bit sizes (" + std::string(fourcc(riff)) +
                    "), which asfenc cannot read; convert it, e.g. ffmpeg -i IN -c:a pcm_s16le OUT.wav");
    }
    if (fourcc(riff) != "RIFF" || fourcc(std::span(riff).subspan(8)) != "WAVE") {
        throw Error(file_.name() +
                    " is not a WAV file (no RIFF/WAVE header); convert it, e.g. "
                    "ffmpeg -i IN -c:a pcm_s16le OUT.wav");
    }
    bool have_format = false;
    while (true) {
        std::array<uint8_t, 8> chunk{};
        size_t got = file_.read(chunk);
        if (got == 0) {
            throw Error(file_.name() + " has no sample data (no data chunk); the file is truncated");
        }
        if (got != chunk.size()) {
            throw Error(file_.name() + " ends inside a chunk header; it is truncated");
        }
        std::string_view id = fourcc(chunk);
        uint32_t size = le32(chunk, 4);
        if (id == "fmt ") {
            // parse_format reads up to offset 15 without checking, so 16 bytes is the least it can
            // take. The upper bound keeps a damaged size from driving a huge allocation.
            if (size < 16 || size > max_format_chunk) {
                throw Error(file_.name() + " has a format chunk of " + std::to_string(size) +
                            " bytes; the file is damaged");
            }
            // RIFF pads chunks of odd length to an even one: a size of 17 reads 18 bytes, of which
            // 17 are parsed.
            std::vector<uint8_t> body(size + (size & 1));
            read_exact(body, "format chunk");
            parse_format(std::span(body).first(size));
            have_format = true;
        } else if (id == "data") {
            if (!have_format) {
                throw Error(file_.name() + " has sample data before its format chunk; the file is damaged");
            }
            if (size != size_unknown) {
                // Comparing sizes here reports a cut file before any sample is handed out. An
                // input that cannot tell its remaining length passes, and a cut then shows only as
                // an early end in read.
                std::optional<int64_t> remaining = file_.remaining();
                if (remaining && *remaining < static_cast<int64_t>(size)) {
                    throw Error(file_.name() + " is truncated: its data chunk holds " + std::to_string(size) +
                                " bytes but only " + std::to_string(*remaining) + " follow");
                }
                data_left_ = size;
            }
            return;
        } else {
            // The size is widened first, so that adding the pad byte to 0xFFFFFFFF cannot wrap to
            // 0.
            skip(uint64_t{size} + (size & 1));
        }
    }
}

void WavReader::parse_format(std::span<const uint8_t> chunk) {
    uint16_t tag = le16(chunk, 0);
    format_.channels = le16(chunk, 2);
    uint32_t rate = le32(chunk, 4);
    format_.block_align = le16(chunk, 12);
    int bits = le16(chunk, 14);
    if (tag == tag_extensible) {
        // The sub-format GUID fills bytes 24 to 39, hence 40. The extension after its own size
        // field, bytes 18 to 39, is 22 bytes long.
        if (chunk.size() < 40 || le16(chunk, 16) < 22) {
            throw Error(file_.name() + " has a short extensible format chunk; the file is damaged");
        }
        format_.channel_mask = le32(chunk, 20);
        std::span<const uint8_t> guid = chunk.subspan(24, 16);
        if (!std::equal(subformat_tail.begin(), subformat_tail.end(), guid.begin() + 2)) {
            throw Error(file_.name() +
                        " has an unknown extensible sub-format; convert it, e.g. "
                        "ffmpeg -i IN -c:a pcm_s16le OUT.wav");
        }
        // The GUID's first two bytes replace the tag, so the choice below treats plain and
        // extensible files alike.
        tag = le16(guid, 0);
    }
    if (tag == tag_pcm && bits == 8) {
        format_.kind = SampleKind::unsigned8;
    } else if (tag == tag_pcm && bits == 16) {
        format_.kind = SampleKind::signed16;
    } else if (tag == tag_pcm && bits == 24) {
        format_.kind = SampleKind::signed24;
    } else if (tag == tag_pcm && bits == 32) {
        format_.kind = SampleKind::signed32;
    } else if (tag == tag_float && bits == 32) {
        format_.kind = SampleKind::float32;
    } else if (tag == tag_float && bits == 64) {
        format_.kind = SampleKind::float64;
    } else {
        throw Error(file_.name() + " holds " + std::to_string(bits) + "-bit samples of format " + hex_tag(tag) +
                    ", which asfenc cannot read; convert them, e.g. "
                    "ffmpeg -i IN -c:a pcm_s16le OUT.wav");
    }
    if (format_.channels < 1 || format_.channels > max_channels) {
        throw Error(file_.name() + " has " + std::to_string(format_.channels) + " channels; asfenc reads 1 to " +
                    std::to_string(max_channels));
    }
    // The rate is tested while still unsigned: a value above the int32_t range fails here instead
    // of turning negative in the cast below.
    if (rate < min_rate || rate > max_rate) {
        throw Error(file_.name() + " has a sample rate of " + std::to_string(rate) + " Hz; asfenc reads " +
                    std::to_string(min_rate) + " to " + std::to_string(max_rate) + " Hz");
    }
    format_.sample_rate = static_cast<int32_t>(rate);
    // With at least one channel of at least 8 bits, a match also proves block_align is not zero,
    // which read needs for its divisions. Two channels of 24 bits must give 6.
    if (format_.block_align != format_.channels * bits / 8) {
        throw Error(file_.name() + " says a sample frame has " + std::to_string(format_.block_align) + " bytes, but " +
                    std::to_string(format_.channels) + " channels of " + std::to_string(bits) + " bits need " +
                    std::to_string(format_.channels * bits / 8) + "; the file is damaged");
    }
}

size_t WavReader::read(std::span<uint8_t> data) {
    auto frame = static_cast<size_t>(format_.block_align);
    // Both the buffer and the rest of the chunk are rounded down to whole sample frames. With
    // 4-byte frames, a 10-byte buffer asks for 8 bytes, and 7 bytes left in the chunk allow 4. A
    // buffer shorter than one frame yields 0, just like the end.
    size_t wanted = data.size() / frame * frame;
    if (data_left_) wanted = static_cast<size_t>(std::min<uint64_t>(wanted, *data_left_ / frame * frame));
    size_t got = file_.read(data.first(wanted));
    // This cannot go below zero, since got is at most wanted, which was capped by data_left_.
    if (data_left_) *data_left_ -= got;
    // A stream cut inside a sample frame ends before that frame.
    return got / frame * frame;
}

void WavReader::read_exact(std::span<uint8_t> data, const char* what) {
    if (file_.read(data) != data.size()) {
        throw Error(file_.name() + " ends inside its " + what + "; it is truncated or not a WAV file");
    }
}

// Skips by reading rather than seeking, so it also works on an input that cannot seek, and a chunk
// cut short is noticed by read_exact.
void WavReader::skip(uint64_t bytes) {
    std::array<uint8_t, 4096> scratch{};
    while (bytes > 0) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(bytes, scratch.size()));
        read_exact(std::span(scratch).first(step), "chunks before the sample data");
        bytes -= step;
    }
}

}  // namespace asfenc
