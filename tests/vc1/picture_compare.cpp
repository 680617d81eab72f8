/*
 * Checks a decoder's output against the encoder's reconstruction sample for sample, with no
 * tolerance. A picture is decoded, its dimensions are compared, then its Y, U and V planes, and
 * the first failure's text is passed up with the picture's index and type added. P pictures
 * predict from earlier ones, so a caller hands over each encoded picture in stream order, before
 * the encoder takes the next.
 */
#include "picture_compare.h"

#include <string>

#include "wmv3_decoder.h"

namespace vc1::testing {
namespace {

::testing::AssertionResult same_plane(const char* name, const std::vector<std::uint8_t>& decoded,
                                      const std::vector<std::uint8_t>& expected, int width) {
    // Equal sizes also keep the loop below, which indexes both vectors by one counter, within
    // bounds.
    if (decoded.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << name << " plane sizes differ: " << decoded.size() << " and " << expected.size();
    }
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != expected[i]) {
            // Rows are stored without padding, so index 100 in a plane 49 wide is reported as (2,
            // 2).
            const std::size_t w = static_cast<std::size_t>(width);
            return ::testing::AssertionFailure()
                   << name << " differs first at (" << i % w << ", " << i / w << "): decoded " << int{decoded[i]}
                   << ", expected " << int{expected[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

const char* type_name(PictureType type) {
    switch (type) {
    case PictureType::i:
        return "I";
    case PictureType::p:
        return "P";
    case PictureType::b:
        return "B";
    case PictureType::bi:
        return "BI";
    }
    return "?";
}

}  // namespace

::testing::AssertionResult same_picture(const Picture& decoded, const Picture& expected) {
    if (decoded.width != expected.width || decoded.height != expected.height) {
        return ::testing::AssertionFailure() << "sizes differ: " << decoded.width << "x" << decoded.height << " and "
                                             << expected.width << "x" << expected.height;
    }
    // Rounds up for odd widths: 97 luma samples give 49 chroma samples. It only turns an index
    // into a position; same_plane checks the plane sizes themselves.
    const int chroma_width = (expected.width + 1) / 2;
    for (const auto& result :
         {same_plane("Y", decoded.y, expected.y, expected.width), same_plane("U", decoded.u, expected.u, chroma_width),
          same_plane("V", decoded.v, expected.v, chroma_width)}) {
        // With several planes wrong, the first in Y, U, V order is reported.
        if (!result) {
            return result;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult decodes_to_reconstruction(Wmv3Decoder& decoder, const Encoder& encoder,
                                                     const EncodedPicture& encoded, int index) {
    Picture decoded;
    std::string error;
    if (!decoder.decode(encoded.bytes, decoded, error)) {
        return ::testing::AssertionFailure() << "picture " << index << ": " << error;
    }
    const ::testing::AssertionResult same = same_picture(decoded, encoder.reconstruction());
    if (!same) {
        return ::testing::AssertionFailure()
               << "picture " << index << " (" << type_name(encoded.type) << "): " << same.message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vc1::testing
