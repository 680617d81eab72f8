/*
 * Computes each synthetic frame from its index, the size and the rate alone: colour bars above a
 * scrolling grey ramp, a strip at the bottom that fills once a second, and a box bouncing over
 * them. PatternSource counts the index up and calls draw_pattern_frame, which builds one
 * PatternPainter per frame and asks it for the colour at each sample. No pixels carry over from
 * the frame before.
 */
#include "test_pattern.h"

#include <algorithm>
#include <array>

namespace asfenc {
namespace {

struct Yuv {
    uint8_t y, u, v;
};

// 75% colour bars in studio range: white, yellow, cyan, green, magenta, red,
// blue, black.
constexpr std::array<Yuv, 8> bars{{{180, 128, 128},
                                   {162, 44, 142},
                                   {131, 156, 44},
                                   {112, 72, 58},
                                   {84, 184, 198},
                                   {65, 100, 212},
                                   {35, 212, 114},
                                   {16, 128, 128}}};
constexpr Yuv box_colour{235, 128, 128};
constexpr Yuv second_bar_colour{210, 16, 146};
constexpr Yuv second_bar_track{40, 128, 128};

// Position 0..span back and forth, step pixels per frame.
int64_t bounce(int64_t index, int64_t step, int64_t span) {
    // A box as large as the frame has no room to move, and a zero span would divide by zero below.
    if (span <= 0) return 0;
    // A triangle wave of period 2 * span: with span 10 and step 3, index 4 gives phase 12 and
    // position 8.
    int64_t phase = (index * step) % (2 * span);
    return phase <= span ? phase : 2 * span - phase;
}

// Works out the geometry of one frame up front, so that at mostly compares coordinates.
class PatternPainter {
public:
    PatternPainter(int64_t index, FrameSize size, FrameRate rate)
        : index_(index), width_(size.width), height_(size.height) {
        box_side_ = std::max<int64_t>(2, height_ / 8);
        box_x_ = bounce(index, 5, width_ - box_side_);
        box_y_ = bounce(index, 3, height_ - box_side_);
        bars_bottom_ = height_ * 2 / 3;
        second_bar_top_ = height_ - std::max<int64_t>(1, height_ / 16);
        // Fraction of the current second that has passed, as a filled width.
        int64_t ticks = (index * rate.scale) % rate.rate;
        // At 30000/1001 and width 640, frame 15 has 15015 ticks and fills 320 pixels; frame 30
        // wraps to 30 ticks and fills none.
        second_bar_fill_ = width_ * ticks / rate.rate;
    }

    Yuv at(int64_t x, int64_t y) const {
        // The order of the tests is the stacking order: the box covers the strip, which covers the
        // rest.
        if (x >= box_x_ && x < box_x_ + box_side_ && y >= box_y_ && y < box_y_ + box_side_) {
            return box_colour;
        }
        if (y >= second_bar_top_) return x < second_bar_fill_ ? second_bar_colour : second_bar_track;
        // At width 640 a bar is 80 pixels wide, and the last x, 639, gives 5112 / 640 = 7, still
        // inside the table.
        if (y < bars_bottom_) return bars[static_cast<size_t>(x * 8 / width_)];
        // A grey ramp that scrolls left two pixels a frame.
        int64_t shifted = (x + 2 * index_) % width_;
        // shifted is below width_, so the level stays within 16 to 234 and fits the byte.
        auto level = static_cast<uint8_t>(16 + shifted * 219 / width_);
        return {level, 128, 128};
    }

private:
    int64_t index_;
    int64_t width_;
    int64_t height_;
    int64_t box_side_ = 0;
    int64_t box_x_ = 0;
    int64_t box_y_ = 0;
    int64_t bars_bottom_ = 0;
    int64_t second_bar_top_ = 0;
    int64_t second_bar_fill_ = 0;
};

}  // namespace

void draw_pattern_frame(int64_t index, FrameSize size, FrameRate rate, std::span<uint8_t> frame) {
    const PatternPainter painter(index, size, rate);
    const auto width = static_cast<size_t>(size.width);
    const auto height = static_cast<size_t>(size.height);
    // Chroma sizes round up, so a 5x3 frame takes 15 luma bytes and two planes of 3x2, 27 bytes in
    // all; frame must hold that much.
    const size_t chroma_width = (width + 1) / 2;
    const size_t chroma_height = (height + 1) / 2;
    std::span<uint8_t> luma = frame.subspan(0, width * height);
    std::span<uint8_t> cb = frame.subspan(width * height, chroma_width * chroma_height);
    std::span<uint8_t> cr = frame.subspan(width * height + chroma_width * chroma_height, chroma_width * chroma_height);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            luma[y * width + x] = painter.at(static_cast<int64_t>(x), static_cast<int64_t>(y)).y;
        }
    }
    for (size_t y = 0; y < chroma_height; ++y) {
        for (size_t x = 0; x < chroma_width; ++x) {
            // Chroma takes the top left pixel of each 2x2 block without averaging. At an odd width
            // of 5 the last column, 2, reads pixel 4, still inside the frame.
            Yuv colour = painter.at(static_cast<int64_t>(2 * x), static_cast<int64_t>(2 * y));
            cb[y * chroma_width + x] = colour.u;
            cr[y * chroma_width + x] = colour.v;
        }
    }
}

int64_t pattern_default_frames(FrameRate rate) {
    // Half a scale is added before dividing to round to the nearest frame: 100 ticks at scale 40
    // give 120 / 40 = 3.
    int64_t ticks = pattern_default_seconds * rate.rate;
    // A frame longer than the whole pattern still makes one frame.
    return std::max<int64_t>(1, (ticks + rate.scale / 2) / rate.scale);
}

PatternSource::PatternSource(FrameSize size, FrameRate rate, int64_t frames)
    : size_(size), rate_(rate), frames_(frames) {}

bool PatternSource::read_frame(std::span<uint8_t> frame) {
    // At the end the buffer is left untouched and next_ stops advancing.
    if (next_ >= frames_) return false;
    draw_pattern_frame(next_++, size_, rate_, frame);
    return true;
}

}  // namespace asfenc
