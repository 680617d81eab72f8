/*
 * Pads the planes of a reference picture by repeating their edge samples, and makes luma and
 * chroma block predictions from the padded copy. Sizing comes first and fixes the strides and
 * borders that the row copy and the later reads rely on. Half-sample luma is cached in three
 * planes cut into tiles: prepare() sets the layout and clears the tile states, then threads claim
 * tiles by an atomic state and interpolate them on demand or ahead of need. predict_luma and
 * predict_chroma bypass that cache and interpolate directly from the padded planes.
 */
#include "motion_compensation.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vc1 {
namespace {

// Reads reach 16 samples beyond the clipped block position plus the filter taps.
constexpr int luma_border = 40;
constexpr int chroma_border = 24;

constexpr int borders[3] = {luma_border, chroma_border, chroma_border};

}  // namespace

void ReferencePicture::assign(const AlignedPicture& picture) {
    // Must come before the loop, whose row count reads the height and border set here.
    size_for(picture);
    for (int p = 0; p < 3; ++p) {
        assign_rows(picture, p, 0, planes[p].height + 2 * planes[p].border);
    }
}

void ReferencePicture::size_for(const AlignedPicture& picture) {
    // A new picture follows: the old one's half-sample planes no longer hold.
    half_samples.forget();
    for (int p = 0; p < 3; ++p) {
        const AlignedPlane& plane = picture.planes[p];
        PaddedPlane& out = planes[p];
        out.width = plane.width;
        out.height = plane.height;
        out.border = borders[p];
        out.stride = plane.width + 2 * out.border;
        out.samples.resize(static_cast<std::size_t>(out.stride) *
                           static_cast<std::size_t>(plane.height + 2 * out.border));
    }
}

// Clamping y repeats the first and last picture rows into the border: with a border of 40, padded
// rows 0 to 40 all copy picture row 0. Each call writes only its own padded rows, so disjoint
// bands can run together once size_for has returned.
void ReferencePicture::assign_rows(const AlignedPicture& picture, int p, int first_row, int last_row) {
    const AlignedPlane& plane = picture.planes[p];
    PaddedPlane& out = planes[p];
    const int border = out.border;
    for (int y = first_row - border; y < last_row - border; ++y) {
        const std::uint8_t* source =
            plane.samples.data() + static_cast<std::ptrdiff_t>(std::clamp(y, 0, plane.height - 1)) * plane.width;
        std::uint8_t* row = out.samples.data() + static_cast<std::ptrdiff_t>(y + border) * out.stride;
        std::memset(row, source[0], static_cast<std::size_t>(border));
        std::memcpy(row + border, source, static_cast<std::size_t>(plane.width));
        std::memset(row + border + plane.width, source[plane.width - 1], static_cast<std::size_t>(border));
    }
}

// The area kernel reads 16 samples past its rows and the taps' reach around them.
static_assert(HalfSamplePlanes::border + 16 + 2 <= luma_border);

// Not for use while other threads read or make tiles: it may replace the buffers, and it resets
// the states with relaxed stores. With 16 samples on each side, a 16-sample block at x = width
// ends exactly on the last column.
void HalfSamplePlanes::prepare(const PaddedPlane& reference, int rnd) {
    rows_ = reference.height + 2 * border;
    stride_ = reference.width + 2 * border;
    rnd_ = rnd;
    prepared_ = true;
    // Uninitialised: only made tiles are read, and the threads that make them touch the
    // memory first, side by side (zeroing 1080p's three planes took milliseconds on one thread).
    const std::size_t plane_size = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(rows_);
    if (plane_size != plane_size_) {
        for (std::unique_ptr<std::uint8_t[]>& plane : planes_) {
            plane = std::make_unique_for_overwrite<std::uint8_t[]>(plane_size);
        }
        plane_size_ = plane_size;
    }
    // Rounded up so a partial tile covers the remainder: a width of 1920 gives a stride of 1952,
    // hence 16 tiles, the last 32 samples wide.
    tiles_across_ = (stride_ + tile_width - 1) / tile_width;
    const std::size_t count =
        static_cast<std::size_t>(tiles_across_) * static_cast<std::size_t>((rows_ + tile_height - 1) / tile_height);
    if (count != tile_count_) {
        tiles_ = std::make_unique<std::atomic<std::uint8_t>[]>(count);
        tile_count_ = count;
    }
    // Needed when the arrays are reused too: the planes still hold the previous reference's
    // samples, and state 0 keeps them from being read.
    for (std::size_t t = 0; t < count; ++t) {
        tiles_[t].store(0, std::memory_order_relaxed);
    }
}

void HalfSamplePlanes::fill_tile(const McKernels& mc, const PaddedPlane& reference, int tx, int ty) {
    // The order must match the plane index that plane_block picks from the same fractions.
    constexpr int fractions[3][2] = {{2, 0}, {0, 2}, {2, 2}};
    const int x = tx * tile_width;
    const int y = ty * tile_height;
    const int width = std::min(tile_width, stride_ - x);
    const int height = std::min(tile_height, rows_ - y);
    for (int p = 0; p < 3; ++p) {
        mc.bicubic_area(reference.at(x - border, y - border), reference.stride, width, height, fractions[p][0],
                        fractions[p][1], rnd_, planes_[p].get() + static_cast<std::ptrdiff_t>(y) * stride_ + x,
                        stride_);
    }
    // The release store comes after all three planes are written, so a thread that loads 2 with
    // acquire also sees their samples.
    tiles_[static_cast<std::size_t>(ty * tiles_across_ + tx)].store(2, std::memory_order_release);
}

void HalfSamplePlanes::make_tile(const McKernels& mc, const PaddedPlane& reference, int tx, int ty) {
    std::atomic<std::uint8_t>& state = tiles_[static_cast<std::size_t>(ty * tiles_across_ + tx)];
    if (state.load(std::memory_order_acquire) == 2) {
        return;
    }
    std::uint8_t expected = 0;
    // Exactly one thread moves the state from 0 to 1 and fills the tile. The strong form matters:
    // a spurious failure would send this thread into the wait below with possibly nobody making
    // the tile.
    if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        fill_tile(mc, reference, tx, ty);
        return;
    }
    // Another thread makes it: a few microseconds.
    while (state.load(std::memory_order_acquire) != 2) {
        std::this_thread::yield();
    }
}

// Makes at most one tile per call and never waits for another thread. False means nothing was left
// to claim in the range, not that its tiles are finished: some may still be in state 1.
bool HalfSamplePlanes::make_ahead(const McKernels& mc, const PaddedPlane& reference, int ty, int first_tx,
                                  int last_tx) {
    const int tile_rows = (rows_ + tile_height - 1) / tile_height;
    if (ty < 0 || ty >= tile_rows) return false;
    for (int tx = std::max(first_tx, 0); tx < std::min(last_tx, tiles_across_); ++tx) {
        std::atomic<std::uint8_t>& state = tiles_[static_cast<std::size_t>(ty * tiles_across_ + tx)];
        std::uint8_t expected = 0;
        if (state.load(std::memory_order_relaxed) == 0 &&
            state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            fill_tile(mc, reference, tx, ty);
            return true;
        }
    }
    return false;
}

const std::uint8_t* HalfSamplePlanes::block(const McKernels& mc, const PaddedPlane& reference, int fx, int fy, int x,
                                            int y, int size) {
    // Shifted by the border, coordinates from -16 up become non-negative, so the divisions find
    // the right tile. A 16-sample block at x = 105 covers columns 121 to 136 and needs tiles 0 and
    // 1.
    const int px = x + border;
    const int py = y + border;
    for (int ty = py / tile_height; ty <= (py + size - 1) / tile_height; ++ty) {
        for (int tx = px / tile_width; tx <= (px + size - 1) / tile_width; ++tx) {
            make_tile(mc, reference, tx, ty);
        }
    }
    return plane_block(fx, fy, x, y);
}

const std::uint8_t* HalfSamplePlanes::made_block(int fx, int fy, int x, int y, int size) const {
    const int px = x + border;
    const int py = y + border;
    for (int ty = py / tile_height; ty <= (py + size - 1) / tile_height; ++ty) {
        for (int tx = px / tile_width; tx <= (px + size - 1) / tile_width; ++tx) {
            // A tile still being made counts as missing, so the caller gets null rather than a
            // wait.
            if (tiles_[static_cast<std::size_t>(ty * tiles_across_ + tx)].load(std::memory_order_acquire) != 2) {
                return nullptr;
            }
        }
    }
    return plane_block(fx, fy, x, y);
}

const std::uint8_t* HalfSamplePlanes::plane_block(int fx, int fy, int x, int y) const {
    const std::uint8_t* plane = planes_[fy == 0 ? 0 : fx == 0 ? 1 : 2].get();
    return plane + static_cast<std::ptrdiff_t>(y + border) * stride_ + (x + border);
}

void predict_luma(const McKernels& mc, const PaddedPlane& reference, int x0, int y0, int size, MotionVector mv,
                  LumaFilter filter, int rnd, std::uint8_t* out, int stride) {
    // The shift rounds down and the mask gives the matching non-negative remainder: -5 becomes -2
    // full samples plus 3 quarters. Only the full-sample position is clamped; the fraction stays,
    // and the clamp keeps the kernel's reads within the border.
    const int sx = std::clamp(x0 + (mv.x >> 2), -16, reference.width);
    const int sy = std::clamp(y0 + (mv.y >> 2), -16, reference.height);
    const McKernels::Luma kernel = filter == LumaFilter::bicubic ? mc.bicubic : mc.bilinear;
    kernel(reference.at(sx, sy), reference.stride, size, mv.x & 3, mv.y & 3, rnd, out, stride);
}

MotionVector unrounded_chroma_vector(MotionVector luma) {
    // Halves with 3 modulo 4 rounded up, so odd luma values land on even results: 1, 3, 5 and 7
    // give 0, 2, 2 and 4, while 6 gives 3.
    const auto halve = [](int v) { return (v + ((v & 3) == 3 ? 1 : 0)) >> 1; };
    return {halve(luma.x), halve(luma.y)};
}

MotionVector chroma_vector(MotionVector luma) {
    // Odd values move one step towards zero, so 3 becomes 2 and -3 becomes -2; even ones pass
    // unchanged.
    const auto round = [](int u) { return (u & 1) != 0 ? u + (u > 0 ? -1 : 1) : u; };
    const MotionVector u = unrounded_chroma_vector(luma);
    return {round(u.x), round(u.y)};
}

void predict_chroma(const McKernels& mc, const PaddedPlane& reference, int x0, int y0, MotionVector chroma, int rnd,
                    std::uint8_t* out, int stride) {
    const int sx = std::clamp(x0 + (chroma.x >> 2), -8, reference.width);
    const int sy = std::clamp(y0 + (chroma.y >> 2), -8, reference.height);
    // The kernel is given the quarter fraction doubled: a component of 6 reads from one full
    // sample on with fraction 4.
    mc.chroma(reference.at(sx, sy), reference.stride, 2 * (chroma.x & 3), 2 * (chroma.y & 3), rnd, out, stride);
}

}  // namespace vc1
