// I-picture encoding: pictures per second (one thread), bits per picture, luma PSNR against
// the source, and how much stronger steps are across 8x8 block edges than inside blocks
// (1.0 = no visible blocking; the cost of coding without overlap smoothing or loop filter).
//
// Usage: vc1_bench [pictures per measurement, default 20]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vc1_encoder.h"

namespace {

// A smooth, textured picture with grain, moving a little from picture to picture.
struct Source {
    int width;
    int height;
    std::vector<std::uint8_t> y, u, v;

    Source(int w, int h, int index) : width(w), height(h) {
        std::uint32_t state = 12345u + static_cast<std::uint32_t>(index);
        const auto grain = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state >> 24) / 32.0 - 4.0;
        };
        const auto plane = [&](std::vector<std::uint8_t>& out, int pw, int ph, double phase, double detail) {
            out.resize(static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph));
            for (int yy = 0; yy < ph; ++yy) {
                for (int xx = 0; xx < pw; ++xx) {
                    const double x = xx + 2.0 * index;
                    const double shade = 110 + 60 * std::sin(x * 0.011 + phase) * std::cos(yy * 0.009 - phase);
                    const double texture = detail * (std::sin(x * 0.21 + yy * 0.08) + 0.5 * std::sin(x * 0.05 - yy * 0.33));
                    const double value = shade + texture + grain();
                    out[static_cast<std::size_t>(yy * pw + xx)] =
                        static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
                }
            }
        };
        plane(y, w, h, 0.0, 20.0);
        plane(u, (w + 1) / 2, (h + 1) / 2, 1.3, 6.0);
        plane(v, (w + 1) / 2, (h + 1) / 2, 2.6, 6.0);
    }

    vc1::PictureView view() const {
        const std::ptrdiff_t chroma = (width + 1) / 2;
        return {{y.data(), width}, {u.data(), chroma}, {v.data(), chroma}};
    }
};

double luma_psnr(const Source& s, const vc1::Picture& p) {
    double sum = 0;
    for (std::size_t i = 0; i < s.y.size(); ++i) {
        const double d = s.y[i] - p.y[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(s.y.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Mean absolute horizontal step across block edges divided by the mean step inside blocks,
// each taken relative to the same steps in the source.
double blocking(const Source& s, const vc1::Picture& p) {
    double edge = 0, inside = 0, source_edge = 0, source_inside = 0;
    for (int yy = 0; yy < s.height; ++yy) {
        for (int xx = 1; xx < s.width; ++xx) {
            const std::size_t i = static_cast<std::size_t>(yy * s.width + xx);
            const double step = std::abs(p.y[i] - p.y[i - 1]);
            const double source_step = std::abs(s.y[i] - s.y[i - 1]);
            if (xx % 8 == 0) {
                edge += step;
                source_edge += source_step;
            } else {
                inside += step;
                source_inside += source_step;
            }
        }
    }
    return (edge / source_edge) / (inside / source_inside);
}

}  // namespace

int main(int argc, char** argv) {
    const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int sizes[][2] = {{640, 480}, {1280, 720}};
    const int pqindexes[] = {1, 2, 4, 6, 8, 12, 16, 24, 31};
    std::printf("%-9s %-11s %7s %8s %12s %9s %9s\n", "size", "quantiser", "pqindex", "fps", "bits/pic", "PSNR-Y",
                "blocking");
    for (const auto& size : sizes) {
        std::vector<Source> sources;
        for (int i = 0; i < pictures; ++i) {
            sources.emplace_back(size[0], size[1], i);
        }
        for (const vc1::QuantizerMode mode : {vc1::QuantizerMode::uniform, vc1::QuantizerMode::non_uniform}) {
            for (const int pqindex : pqindexes) {
                vc1::Encoder encoder;
                vc1::EncoderConfig config;
                config.width = size[0];
                config.height = size[1];
                config.frame_duration = 333333;
                config.pqindex = pqindex;
                config.quantizer = mode;
                if (encoder.configure(config) != vc1::Status::ok) {
                    std::fprintf(stderr, "configure failed\n");
                    return 1;
                }
                double bits = 0, psnr = 0, block = 0;
                vc1::EncodedPicture out;
                const auto start = std::chrono::steady_clock::now();
                double seconds = 0;
                for (const Source& s : sources) {
                    const auto t0 = std::chrono::steady_clock::now();
                    if (encoder.encode(s.view(), out) != vc1::Status::ok) {
                        std::fprintf(stderr, "encode failed\n");
                        return 1;
                    }
                    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    bits += 8.0 * static_cast<double>(out.bytes.size());
                    psnr += luma_psnr(s, encoder.reconstruction());
                    block += blocking(s, encoder.reconstruction());
                }
                (void)start;
                std::printf("%4dx%-4d %-11s %7d %8.1f %12.0f %9.2f %9.2f\n", size[0], size[1],
                            mode == vc1::QuantizerMode::uniform ? "uniform" : "non-uniform", pqindex,
                            pictures / seconds, bits / pictures, psnr / pictures, block / pictures);
            }
        }
    }
    return 0;
}
