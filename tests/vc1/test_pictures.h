// Test helper: procedurally generated I420 pictures, stored with strides wider than the rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vc1_encoder.h"

namespace vc1::testing {

enum class Content {
    flat,     // mid-grey everywhere
    black,    // 0 everywhere: every coefficient, DC included, quantises to 0
    natural,  // smooth shading with texture and a little grain
    stripes,  // alternating 0/255 columns in luma, 0/255 rows in chroma
    noise,    // uniform random samples
    edges,    // large flat areas with sharp edges, high-contrast text-like marks
};

std::string content_name(Content content);

class SourcePicture {
public:
    SourcePicture(int width, int height, Content content, std::uint32_t seed = 1);

    PictureView view() const;
    int width() const { return width_; }
    int height() const { return height_; }
    // Sample of plane p (0 Y, 1 U, 2 V) at (x, y).
    std::uint8_t at(int plane, int x, int y) const;

private:
    int width_;
    int height_;
    int strides_[3];
    std::vector<std::uint8_t> planes_[3];
};

// Peak signal-to-noise ratio of the luma plane, in dB (99 for identical planes).
double luma_psnr(const SourcePicture& source, const Picture& picture);

}  // namespace vc1::testing
