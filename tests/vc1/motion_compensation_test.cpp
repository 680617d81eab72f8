// Motion-compensated prediction with every kernel variant this CPU runs against the C forms:
// every sub-sample phase, both block sizes, both rounding controls, positions inside, on and
// past the picture's edges, on random references and on ones of extreme contrast.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "dsp/dsp.h"
#include "motion_compensation.h"

namespace vc1 {
namespace {

// A 64x48 reference (or wider): random samples, or alternating 0 and 255 stripes that drive
// the bicubic taps to their largest sums.
ReferencePicture make_reference(int kind, std::mt19937& random, int mb_width = 4) {
    AlignedPicture picture;
    picture.allocate({mb_width, 3});
    std::uniform_int_distribution<int> sample(0, 255);
    for (int p = 0; p < 3; ++p) {
        AlignedPlane& plane = picture.planes[p];
        for (int y = 0; y < plane.height; ++y) {
            for (int x = 0; x < plane.width; ++x) {
                const int stripe = ((x / 2 + y / 2) & 1) != 0 ? 255 : 0;
                plane.samples[static_cast<std::size_t>(y * plane.width + x)] =
                    static_cast<std::uint8_t>(kind == 0 ? sample(random) : stripe);
            }
        }
    }
    ReferencePicture reference;
    reference.assign(picture);
    return reference;
}

TEST(Vc1MotionCompensation, LumaPredictionsEqualTheCForm) {
    std::mt19937 random(5);
    for (int kind = 0; kind < 2; ++kind) {
        for (int level = 1; level <= static_cast<int>(detected_simd_level()); ++level) {
            const Dsp dsp = make_dsp(static_cast<SimdLevel>(level));
            const ReferencePicture reference = make_reference(kind, random);
            for (const LumaFilter filter : {LumaFilter::bicubic, LumaFilter::bilinear}) {
                for (const int size : {8, 16}) {
                    for (int rnd = 0; rnd < 2; ++rnd) {
                        // Every phase, at positions inside, on and past the picture's edges.
                        for (int vy = -80; vy <= 80; vy += 7) {
                            for (int vx = -83; vx <= 83; vx += 5) {
                                std::uint8_t fast[256];
                                std::uint8_t scalar[256];
                                const MotionVector mv{vx, vy};
                                predict_luma(dsp.mc, reference.planes[0], 16, 16, size, mv, filter, rnd, fast, 16);
                                predict_luma(c_dsp.mc, reference.planes[0], 16, 16, size, mv, filter, rnd, scalar, 16);
                                for (int y = 0; y < size; ++y) {
                                    ASSERT_EQ(
                                        std::memcmp(fast + 16 * y, scalar + 16 * y, static_cast<std::size_t>(size)), 0)
                                        << simd_level_name(dsp.level) << " vector " << vx << "," << vy << " size "
                                        << size << " rnd " << rnd;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(Vc1MotionCompensation, ChromaPredictionsEqualTheCForm) {
    std::mt19937 random(6);
    for (int kind = 0; kind < 2; ++kind) {
        for (int level = 1; level <= static_cast<int>(detected_simd_level()); ++level) {
            const Dsp dsp = make_dsp(static_cast<SimdLevel>(level));
            const ReferencePicture reference = make_reference(kind, random);
            for (int rnd = 0; rnd < 2; ++rnd) {
                for (int vy = -40; vy <= 40; vy += 3) {
                    for (int vx = -41; vx <= 41; vx += 2) {
                        std::uint8_t fast[64];
                        std::uint8_t scalar[64];
                        const MotionVector mv{vx, vy};
                        predict_chroma(dsp.mc, reference.planes[1], 8, 8, mv, rnd, fast, 8);
                        predict_chroma(c_dsp.mc, reference.planes[1], 8, 8, mv, rnd, scalar, 8);
                        ASSERT_EQ(std::memcmp(fast, scalar, 64), 0)
                            << simd_level_name(dsp.level) << " vector " << vx << "," << vy << " rnd " << rnd;
                    }
                }
            }
        }
    }
}

// The planes give predict_luma's bicubic samples at every half-sample block position a
// prediction clips to, the borders' included, for either rounding, also for blocks across
// tiles; blocks asked for from several threads at once (each making the tiles it meets
// first) come out the same.
TEST(Vc1MotionCompensation, HalfSamplePlanesHoldTheBicubicPredictions) {
    std::mt19937 random(7);
    for (int kind = 0; kind < 2; ++kind) {
        // Wide enough for tiles side by side.
        const ReferencePicture reference = make_reference(kind, random, 10);
        const PaddedPlane& luma = reference.planes[0];
        for (int level = 0; level <= static_cast<int>(detected_simd_level()); ++level) {
            const Dsp dsp = make_dsp(static_cast<SimdLevel>(level));
            for (int rnd = 0; rnd < 2; ++rnd) {
                HalfSamplePlanes& planes = reference.half_samples;
                planes.prepare(luma, rnd);
                ASSERT_TRUE(planes.prepared(rnd));
                ASSERT_FALSE(planes.prepared(rnd ^ 1));
                std::atomic<int> mismatches{0};
                const auto check = [&](int order) {
                    for (int i = 0; i < (luma.width + 17) * (luma.height + 17); ++i) {
                        // Threads walk the positions from different ends.
                        const int k = order == 0 ? i : (luma.width + 17) * (luma.height + 17) - 1 - i;
                        const int x = -16 + k % (luma.width + 17);
                        const int y = -16 + k / (luma.width + 17);
                        for (const auto& [fx, fy] : {std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}}) {
                            for (const int size : {8, 16}) {
                                std::uint8_t expected[256];
                                predict_luma(c_dsp.mc, luma, x, y, size, {fx, fy}, LumaFilter::bicubic, rnd, expected,
                                             16);
                                const std::uint8_t* block = planes.block(dsp.mc, luma, fx, fy, x, y, size);
                                for (int row = 0; row < size; ++row) {
                                    if (std::memcmp(block + row * planes.stride(), expected + 16 * row,
                                                    static_cast<std::size_t>(size)) != 0) {
                                        ++mismatches;
                                    }
                                }
                            }
                        }
                    }
                };
                // The other thread first makes tiles ahead, as a row waiting for the row above
                // does, while this one makes them where its blocks lie.
                const int tile_rows = (luma.height + 2 * HalfSamplePlanes::border + HalfSamplePlanes::tile_height - 1) /
                                      HalfSamplePlanes::tile_height;
                const int tiles_across =
                    (luma.width + 2 * HalfSamplePlanes::border + HalfSamplePlanes::tile_width - 1) /
                    HalfSamplePlanes::tile_width;
                std::thread other([&] {
                    for (int ty = tile_rows - 1; ty >= 0; --ty) {
                        while (planes.make_ahead(dsp.mc, luma, ty, 0, tiles_across)) {
                        }
                    }
                    check(1);
                });
                check(0);
                other.join();
                EXPECT_EQ(mismatches.load(), 0) << simd_level_name(dsp.level) << " rnd " << rnd;
                // Every tile made, and none beyond the planes.
                for (int ty = -1; ty <= tile_rows; ++ty) {
                    EXPECT_FALSE(planes.make_ahead(dsp.mc, luma, ty, -1, tiles_across + 1)) << "tile row " << ty;
                }
            }
        }
        // A new picture in the reference forgets them.
        AlignedPicture picture;
        picture.allocate({4, 3});
        ReferencePicture again = make_reference(kind, random);
        again.half_samples.prepare(again.planes[0], 0);
        again.assign(picture);
        EXPECT_FALSE(again.half_samples.prepared(0));
    }
}

}  // namespace
}  // namespace vc1
