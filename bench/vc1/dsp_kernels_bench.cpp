// Time per call of every kernel at every instruction-set level this CPU runs, on random
// samples (and on residual-like coefficients for the transforms and quantisers).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/dsp.h"
#include "transform_type.h"

namespace {

using vc1::Dsp;

// Times each kernel of the codec's function tables at every SIMD level up to the one detected, all
// on one shared set of inputs. The inputs are built once from fixed seeds, and their coefficients
// and levels come from the plain C kernels, so each level works on identical data. Registration
// makes one benchmark per kernel and level, holding its own copy of the function table, and the
// benchmark library runs them afterwards. Results go through DoNotOptimize so that the compiler
// cannot drop the calls.
struct Inputs {
    static constexpr int stride = 96;
    std::vector<std::uint8_t> a = std::vector<std::uint8_t>(stride * 64);
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(stride * 64);
    std::int16_t residual[64] = {};
    std::int16_t coefficients[64] = {};
    std::int16_t levels[64] = {};

    // The arrays and the quantiser q have their initial values before this body runs, although q
    // is declared further down, so c_forward_8x8 can use it here.
    Inputs() {
        std::mt19937 random(3);
        std::uniform_int_distribution<int> sample(0, 255);
        std::normal_distribution<double> small(0.0, 12.0);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<std::uint8_t>(sample(random));
            b[i] = static_cast<std::uint8_t>(sample(random));
        }
        for (int i = 0; i < 64; ++i) {
            // Normally distributed around 0 with a deviation of 12, so most values are small, as
            // in a prediction residual. The clamp keeps them in the range a difference of two
            // 8-bit samples can have.
            residual[i] = static_cast<std::int16_t>(std::clamp(static_cast<int>(small(random)), -255, 255));
        }
        c_forward_8x8();
    }
    // Fills coefficients from residual and then levels from coefficients, so the two calls must
    // stay in this order.
    void c_forward_8x8() {
        vc1::c_dsp.transform.forward[0](residual, coefficients);
        vc1::c_dsp.quant.quantize_inter(q, coefficients, levels, 8, 8);
    }
    vc1::PictureQuantizer q = vc1::make_picture_quantizer(4, false, false);
    // Position (0, 0) lies 16 rows and 16 columns inside the 96x64 plane. This leaves room for
    // small negative offsets and for filters that read around the block: (-1, 0) is column 15 of
    // row 16.
    const std::uint8_t* at_a(int x, int y) const { return a.data() + (16 + y) * stride + 16 + x; }
    const std::uint8_t* at_b(int x, int y) const { return b.data() + (16 + y) * stride + 16 + x; }
};

const Inputs& inputs() {
    // Built on the first call and shared by all kernels after that. The kernels get it as const,
    // so none can change what the next one reads.
    static const Inputs in;
    return in;
}

template <typename Call>
void register_kernel(const std::string& name, const Call& call) {
    // Counts from level 0 up to and including the detected one, which relies on the SimdLevel
    // values being consecutive from 0.
    for (int level = 0; level <= static_cast<int>(vc1::detected_simd_level()); ++level) {
        const Dsp dsp = vc1::make_dsp(static_cast<vc1::SimdLevel>(level));
        // The name takes the level from the table that was made, not from the one requested, so
        // the label tells which kernels are timed.
        benchmark::RegisterBenchmark((name + "/" + vc1::simd_level_name(dsp.level)).c_str(),
                                     [dsp, call](benchmark::State& state) {
                                         for (auto _ : state) {
                                             call(dsp);
                                         }
                                     });
    }
}

void register_all() {
    constexpr std::ptrdiff_t s = Inputs::stride;
    register_kernel("sad16x16", [](const Dsp& d) {
        // The second block starts one column further right, so the two start addresses differ in
        // their offset within a 16-byte unit.
        benchmark::DoNotOptimize(d.pixel.sad16x16(inputs().at_a(0, 0), s, inputs().at_b(1, 0), s));
    });
    register_kernel("sad8x8", [](const Dsp& d) {
        benchmark::DoNotOptimize(d.pixel.sad8x8(inputs().at_a(0, 0), s, inputs().at_b(1, 0), s));
    });
    register_kernel("sad16x16_x4", [](const Dsp& d) {
        // Four candidates around one position: the centre, one sample right, one down and one
        // left.
        const std::uint8_t* c[4] = {inputs().at_b(0, 0), inputs().at_b(1, 0), inputs().at_b(0, 1),
                                    inputs().at_b(-1, 0)};
        int sads[4];
        d.pixel.sad16x16_x4(inputs().at_a(0, 0), s, c, s, sads);
        benchmark::DoNotOptimize(sads);
    });
    register_kernel("ssd8x8", [](const Dsp& d) {
        benchmark::DoNotOptimize(d.pixel.ssd8x8(inputs().at_a(0, 0), s, inputs().at_b(1, 0), s));
    });
    for (const int size : {16, 8}) {
        // One case with only a horizontal fraction, one with only a vertical fraction and one with
        // both, since the two directions can take different paths. The digits end the name: size
        // 16 with fractions 1 and 3 gives bicubic16_13.
        for (const std::pair<int, int>& fraction : {std::pair{2, 0}, std::pair{0, 1}, std::pair{1, 3}}) {
            const int fx = fraction.first;
            const int fy = fraction.second;
            const std::string suffix = std::to_string(size) + "_" + std::to_string(fx) + std::to_string(fy);
            register_kernel("bicubic" + suffix, [size, fx, fy](const Dsp& d) {
                // Holds 16 rows of 16 samples. The 8x8 case writes with the same row step of 16
                // and fills only part of it.
                std::uint8_t out[256];
                d.mc.bicubic(inputs().at_a(0, 0), s, size, fx, fy, 0, out, 16);
                benchmark::DoNotOptimize(out);
            });
            register_kernel("bilinear" + suffix, [size, fx, fy](const Dsp& d) {
                std::uint8_t out[256];
                d.mc.bilinear(inputs().at_a(0, 0), s, size, fx, fy, 0, out, 16);
                benchmark::DoNotOptimize(out);
            });
        }
    }
    for (const std::pair<int, int>& fraction : {std::pair{2, 0}, std::pair{2, 2}}) {
        const int fx = fraction.first;
        const int fy = fraction.second;
        register_kernel("bilinear_sad16_" + std::to_string(fx) + std::to_string(fy), [fx, fy](const Dsp& d) {
            benchmark::DoNotOptimize(d.mc.bilinear_sad16(inputs().at_b(1, 0), s, inputs().at_a(0, 0), s, fx, fy, 0));
        });
    }
    // A band of 16 rows of a 1280-wide reference's half-sample plane (with its 16-sample
    // borders), as the P-picture coder makes them.
    for (const std::pair<int, int>& fraction : {std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}}) {
        const int fx = fraction.first;
        const int fy = fraction.second;
        register_kernel("bicubic_area1312x16_" + std::to_string(fx) + std::to_string(fy), [fx, fy](const Dsp& d) {
            // The 1280 samples of the picture plus a border of 16 on each side.
            constexpr int width = 1312;
            constexpr std::ptrdiff_t stride = width + 48;
            // The static plane and output belong to the lambda's type, which is the same for all
            // three fractions and every level, so they are made once and stay out of the later
            // timings.
            static const std::vector<std::uint8_t> plane = [] {
                std::vector<std::uint8_t> p(static_cast<std::size_t>(stride) * 24);
                std::mt19937 random(4);
                std::generate(p.begin(), p.end(), [&random] { return static_cast<std::uint8_t>(random()); });
                return p;
            }();
            static std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * 16);
            // Starts at row 2, column 8 of the 24-row plane. That leaves 2 rows above, 6 below, 8
            // columns to the left and 40 to the right for the filter to read beyond the 1312x16
            // area.
            d.mc.bicubic_area(plane.data() + 2 * stride + 8, stride, width, 16, fx, fy, 0, out.data(), width);
            benchmark::DoNotOptimize(out.data());
        });
    }
    register_kernel("quantize_intra8x8", [](const Dsp& d) {
        std::int16_t out[64];
        d.quant.quantize_intra(inputs().q, inputs().coefficients, out);
        benchmark::DoNotOptimize(out);
    });
    register_kernel("dequantize_intra8x8", [](const Dsp& d) {
        std::int16_t out[64];
        // The levels are those the inter quantiser made in Inputs, used here as input for timing
        // only.
        d.quant.dequantize_intra(inputs().q, inputs().levels, out);
        benchmark::DoNotOptimize(out);
    });
    register_kernel("subtract8x8", [](const Dsp& d) {
        std::int16_t out[64];
        d.pixel.subtract8x8(inputs().at_a(0, 0), s, inputs().at_b(0, 0), out);
        benchmark::DoNotOptimize(out);
    });
    register_kernel("add_residual8x8", [](const Dsp& d) {
        std::uint8_t out[64];
        d.pixel.add_residual(inputs().at_b(0, 0), inputs().residual, out, 8, 8);
        benchmark::DoNotOptimize(out);
    });
    register_kernel("collect_inter8x8", [](const Dsp& d) {
        const vc1::SubBlockLayout& layout = vc1::sub_block_layout(vc1::TransformType::t8x8);
        // Room for one event per coefficient of the 8x8 block.
        vc1::AcEvent events[64];
        benchmark::DoNotOptimize(
            d.events.collect_inter(inputs().levels, layout.scan, layout.inverse_scan, layout.scan_length, events));
    });
    // A step the filter corrects, copied in each time (the filter works in place); the copy
    // of 64 bytes is part of the time.
    for (const bool across_rows : {true, false}) {
        // Four rows or columns of 100 followed by four of 104, which puts a step of 4 in the
        // middle of the block.
        std::array<std::uint8_t, 64> step{};
        for (int i = 0; i < 64; ++i) {
            step[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>((across_rows ? i / 8 : i % 8) < 4 ? 100 : 104);
        }
        register_kernel(
            across_rows ? "loop_filter_across_rows" : "loop_filter_across_columns", [across_rows, step](const Dsp& d) {
                std::array<std::uint8_t, 64> block = step;
                // Points at the first sample after the step: offset 32 is the start of row 4,
                // offset 4 is column 4 of row 0.
                std::uint8_t* first = block.data() + (across_rows ? 4 * 8 : 4);
                (across_rows ? d.loop_filter.across_rows : d.loop_filter.across_columns)(first, first, 8, 8, 3);
                benchmark::DoNotOptimize(block);
            });
    }
    register_kernel("chroma8x8", [](const Dsp& d) {
        std::uint8_t out[64];
        d.mc.chroma(inputs().at_a(0, 0), s, 2, 6, 0, out, 8);
        benchmark::DoNotOptimize(out);
    });
    // The three arrays go together by index, and the same index selects the transform in the
    // forward and inverse tables, so their order must match those tables.
    const char* sizes[4] = {"8x8", "8x4", "4x8", "4x4"};
    const int widths[4] = {8, 8, 4, 4};
    const int heights[4] = {8, 4, 8, 4};
    for (int t = 0; t < 4; ++t) {
        register_kernel(std::string("forward") + sizes[t], [t](const Dsp& d) {
            std::int16_t out[64];
            d.transform.forward[t](inputs().residual, out);
            benchmark::DoNotOptimize(out);
        });
        register_kernel(std::string("inverse") + sizes[t], [t](const Dsp& d) {
            std::int16_t out[64];
            // Every size reads the coefficients of the one 8x8 transform, so the smaller
            // transforms get plausible values but not the transform of a block of their own size.
            d.transform.inverse[t](inputs().coefficients, out);
            benchmark::DoNotOptimize(out);
        });
        const int w = widths[t];
        const int h = heights[t];
        register_kernel(std::string("quantize_inter") + sizes[t], [w, h](const Dsp& d) {
            std::int16_t out[64];
            benchmark::DoNotOptimize(d.quant.quantize_inter(inputs().q, inputs().coefficients, out, w, h));
            benchmark::DoNotOptimize(out);
        });
        register_kernel(std::string("dequantize_inter") + sizes[t], [w, h](const Dsp& d) {
            std::int16_t out[64];
            d.quant.dequantize_inter(inputs().q, inputs().levels, out, w, h);
            benchmark::DoNotOptimize(out);
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the run. The list depends on the SIMD level found at run time, which is why
    // this program has its own main.
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
