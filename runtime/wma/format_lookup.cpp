/*
 * Picks a constant-bitrate format from the offered list and words a format for people, with rates
 * and bitrates shown in thousands.
 */
#include "wma_encoder.h"

namespace wma {

namespace {

// 44100 -> "44.1", 11025 -> "11.025", 48000 -> "48".
std::string in_thousands(std::uint32_t value) {
    std::string text = std::to_string(value / 1000);
    // Adding 1000 keeps the leading zeros: 11025 leaves 25, which becomes "1025" and then "025".
    // For 44100 the "100" is trimmed to "1", and for 48000 nothing remains, so no point is
    // written.
    std::string fraction = std::to_string(1000 + value % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    if (!fraction.empty()) {
        text += "." + fraction;
    }
    return text;
}

std::string channel_text(std::uint16_t channels) {
    if (channels == 1) {
        return "mono";
    }
    if (channels == 2) {
        return "stereo";
    }
    return std::to_string(channels) + " channels";
}

}  // namespace

// On equal bitrates the earlier entry wins, and the result points into the list itself.
const Format* find_cbr_format(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t max_bitrate) {
    const Format* best = nullptr;
    for (const Format& format : cbr_formats()) {
        if (format.sample_rate == sample_rate && format.channels == channels && format.bitrate <= max_bitrate &&
            (best == nullptr || format.bitrate > best->bitrate)) {
            best = &format;
        }
    }
    return best;
}

std::string describe(const Format& format) {
    return in_thousands(format.bitrate) + " kbps, " + in_thousands(format.sample_rate) + " kHz, " +
           channel_text(format.channels) + " CBR";
}

}  // namespace wma
