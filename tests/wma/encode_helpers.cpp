/*
 * Drives one encoder through open, pushes and flush while gathering its blocks, and looks up
 * listed formats for the tests.
 */
#include "encode_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace wma_test {

Encoded encode(const wma::Format& format, std::uint32_t input_rate, std::uint16_t input_channels,
               std::span<const std::uint8_t> pcm, std::span<const std::size_t> pieces) {
    Encoded result;
    wma::Encoder encoder;
    if (!encoder.open(format, input_rate, input_channels)) {
        result.error = encoder.error();
        return result;
    }
    result.delay = encoder.delay();
    std::size_t next_piece = 0;
    while (!pcm.empty()) {
        // Piece sizes repeat in turn and the last is cut to what remains: pieces of 3 and 5 split
        // 10 bytes into 3, 5 and 2. At least one piece must be nonzero, or the loop never ends.
        const std::size_t size =
            pieces.empty() ? pcm.size() : std::min(pieces[next_piece++ % pieces.size()], pcm.size());
        if (!encoder.push(pcm.first(size), result.blocks)) {
            result.error = encoder.error();
            return result;
        }
        pcm = pcm.subspan(size);
    }
    if (!encoder.flush(result.blocks)) {
        result.error = encoder.error();
        return result;
    }
    result.input_duration = encoder.input_duration();
    result.ok = true;
    return result;
}

const wma::Format& listed(std::uint32_t rate, std::uint16_t channels, std::uint32_t bitrate) {
    const wma::Format* format = wma::find_cbr_format(rate, channels, bitrate);
    // A result with another bitrate counts as not listed. ADD_FAILURE lets the test run on, so the
    // returned reference needs a static object behind it.
    if (format == nullptr || format->bitrate != bitrate) {
        ADD_FAILURE() << "no listed format " << rate << " Hz, " << channels << " ch, " << bitrate << " bit/s";
        static const wma::Format none{};
        return none;
    }
    return *format;
}

}  // namespace wma_test
