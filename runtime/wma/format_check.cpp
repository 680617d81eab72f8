/*
 * Screens an output format and a raw input description before any codec work, giving back an empty
 * string for acceptance or a sentence naming the first rule broken. Encoder::open runs both checks
 * before it stores anything, so later steps can rely on the ranges kept here.
 */
#include "format_check.h"

namespace wma {

namespace {

// What libavcodec's wmav2 accepts, measured: 1 or 2 channels, at most 48 kHz,
// at least 24000 bit/s.
constexpr std::uint32_t highest_rate = 48000;
constexpr std::uint32_t lowest_bitrate = 24000;
// Raw input the resampler is asked to take.
constexpr std::uint32_t lowest_input_rate = 1000;
constexpr std::uint32_t highest_input_rate = 384000;

}  // namespace

std::string check_format(const Format& format) {
    const std::string choose = "; choose one of the listed WMA formats";
    if (format.channels != 1 && format.channels != 2) {
        return "WMA format with " + std::to_string(format.channels) +
               " channels is not supported: the encoder takes 1 or 2" + choose;
    }
    // Zero has to stop here because time_of_block later divides by this rate.
    if (format.sample_rate == 0 || format.sample_rate > highest_rate) {
        return "WMA format sample rate " + std::to_string(format.sample_rate) +
               " Hz is not supported: the encoder takes 1 to 48000 Hz" + choose;
    }
    if (format.bitrate < lowest_bitrate) {
        return "WMA format bitrate " + std::to_string(format.bitrate) +
               " bit/s is below the encoder's lowest, 24000 bit/s" + choose;
    }
    if (format.bits_per_sample != 16) {
        return "WMA format says " + std::to_string(format.bits_per_sample) + " bits per sample, not 16" + choose;
    }
    // Widened to 64 bits so that the product cannot wrap: 536870912 * 8 would become 0 in 32 bits.
    // An average of 16000 passes only with a bitrate of 128000, and a bitrate that is not a
    // multiple of 8 never passes.
    if (static_cast<std::uint64_t>(format.avg_bytes_per_sec) * 8 != format.bitrate) {
        return "WMA format average of " + std::to_string(format.avg_bytes_per_sec) +
               " bytes per second is not its bitrate / 8 (" + std::to_string(format.bitrate) + " bit/s)" + choose;
    }
    return {};
}

std::string check_input(std::uint32_t input_rate, std::uint16_t input_channels) {
    if (input_channels != 1 && input_channels != 2) {
        return "raw audio with " + std::to_string(input_channels) +
               " channels is not supported: give mono or stereo 16-bit PCM";
    }
    // The lower bound also keeps out a rate of 0.
    if (input_rate < lowest_input_rate || input_rate > highest_input_rate) {
        return "raw audio at " + std::to_string(input_rate) +
               " Hz is not supported: give a sample rate from 1000 to 384000 Hz";
    }
    return {};
}

}  // namespace wma
