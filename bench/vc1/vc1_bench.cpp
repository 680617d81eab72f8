// I-picture encoding: pictures per second (one thread, from the median time per picture,
// since the machine may be shared), bits per picture, luma PSNR against the source, and
// blocking: how much larger the mean step between neighbouring samples is across 8x8 block
// edges than inside blocks, in sample levels, beyond the same difference in the source
// (0 = none). Each setting is coded with the loop filter on and again with it off ("LF
// off" columns): the filter leaves the bits of I pictures alone, so the PSNR difference is
// its gain at equal bits.
//
// P pictures: for each effort level, pictures per second of the P pictures (median), bits
// per P picture, luma PSNR over the sequence, and the size of the I+P stream against the
// same pictures coded as I pictures only, at fixed quantisers.
//
// Usage: vc1_bench [pictures per measurement, default 20] [i | p | all, default all]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vc1_encoder.h"

namespace {

// A smooth, textured picture with grain, moving a little from picture to picture.
struct Source {
    // Luma dimensions. The chroma planes have half of each, rounded up, so a width of 5 gives 3
    // chroma columns.
    int width;
    int height;
    std::vector<std::uint8_t> y, u, v;

    // Moves `speed_x`, `speed_y` samples per picture, with grain of +-`grain`.
    Source(int w, int h, int index, double speed_x = 2, double speed_y = 0, double grain_amplitude = 4)
        : width(w), height(h) {
        // Seeded from the picture index, so every picture has different grain but a given index
        // always gives the same one.
        std::uint32_t state = 12345u + static_cast<std::uint32_t>(index);
        // Holds state by reference, so the sequence runs on from the y plane into u and v, and
        // changing the order of the planes changes the grain. The top byte maps to -1 up to just
        // below 1: 192 gives 0.5, which is +2 at amplitude 4.
        const auto grain = [&state, grain_amplitude] {
            state = state * 1664525u + 1013904223u;
            return (static_cast<double>(state >> 24) / 128.0 - 1.0) * grain_amplitude;
        };
        // The pattern is a function of position, so a picture is the same function sampled at
        // shifted coordinates. This makes fractional speeds possible without interpolating
        // samples.
        const auto plane = [&](std::vector<std::uint8_t>& out, int pw, int ph, double phase, double detail) {
            out.resize(static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph));
            for (int yy = 0; yy < ph; ++yy) {
                for (int xx = 0; xx < pw; ++xx) {
                    // A plane narrower than the picture is chroma and moves half as far. At speed
                    // 2, picture 3 is shifted by 6 luma samples and 3 chroma samples, towards the
                    // left because the shift is added to the coordinate.
                    const double x = xx + speed_x * index * (pw == w ? 1.0 : 0.5);
                    const double yf = yy + speed_y * index * (pw == w ? 1.0 : 0.5);
                    const double shade = 110 + 60 * std::sin(x * 0.011 + phase) * std::cos(yf * 0.009 - phase);
                    const double texture =
                        detail * (std::sin(x * 0.21 + yf * 0.08) + 0.5 * std::sin(x * 0.05 - yf * 0.33));
                    const double value = shade + texture + grain();
                    // With the default amplitude luma stays within about 16 to 204 (110 +-60, +-30
                    // of texture, +-4 of grain), so the clamp matters only for stronger grain.
                    out[static_cast<std::size_t>(yy * pw + xx)] =
                        static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
                }
            }
        };
        plane(y, w, h, 0.0, 20.0);
        plane(u, (w + 1) / 2, (h + 1) / 2, 1.3, 6.0);
        plane(v, (w + 1) / 2, (h + 1) / 2, 2.6, 6.0);
    }

    // The view points into this object's vectors, so the Source must stay alive and unchanged
    // while the view is in use. Rows are packed, so each stride equals its plane's width.
    vc1::PictureView view() const {
        const std::ptrdiff_t chroma = (width + 1) / 2;
        return {{y.data(), width}, {u.data(), chroma}, {v.data(), chroma}};
    }
};

// Compares the planes index by index, so the coded picture must have the same packed row layout as
// the source.
double luma_psnr(const Source& s, const vc1::Picture& p) {
    double sum = 0;
    for (std::size_t i = 0; i < s.y.size(); ++i) {
        const double d = s.y[i] - p.y[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(s.y.size());
    // Identical planes have no finite PSNR and are given 99 dB. A mean squared error of 65.025
    // gives 30 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Horizontal and vertical steps across block edges minus those inside blocks.
double edge_excess(const std::vector<std::uint8_t>& plane, int width, int height) {
    // Horizontal and vertical steps share these sums. The plane must be more than 8 samples wide
    // or high, or no edge step is counted and the mean is undefined.
    double edge = 0, inside = 0;
    long edges = 0, insides = 0;
    for (int yy = 0; yy < height; ++yy) {
        for (int xx = 0; xx < width; ++xx) {
            const std::size_t i = static_cast<std::size_t>(yy * width + xx);
            // Column 0 has no left neighbour. The step from column 7 to 8 counts as an edge, those
            // from 0 to 7 as inside; a row of 640 samples has 79 edge steps and 560 inside.
            if (xx > 0) {
                const double step = std::abs(plane[i] - plane[i - 1]);
                (xx % 8 == 0 ? edge : inside) += step;
                ++(xx % 8 == 0 ? edges : insides);
            }
            if (yy > 0) {
                const double step = std::abs(plane[i] - plane[i - static_cast<std::size_t>(width)]);
                (yy % 8 == 0 ? edge : inside) += step;
                ++(yy % 8 == 0 ? edges : insides);
            }
        }
    }
    // Means, not sums, because there are about seven times as many inside steps. Means of 3.5 at
    // the edges and 3.0 inside give 0.5.
    return edge / static_cast<double>(edges) - inside / static_cast<double>(insides);
}

// Subtracting the source's own value removes differences that were there before coding. The result
// can be negative, when the coded picture has smoother block edges than the source.
double blocking(const Source& s, const vc1::Picture& p) {
    return edge_excess(p.y, s.width, s.height) - edge_excess(s.y, s.width, s.height);
}

// Averages per picture over one stream.
struct Measurement {
    // Set only after every picture has been coded, so a caller must test it before using the
    // averages.
    bool ok = false;
    double pictures_per_second = 0;
    double bits = 0;
    double psnr = 0;
    double blocking = 0;
    double pqindex = 0;
};

// Codes all sources in order with a fresh encoder. The fields of m hold sums during the loop and
// become averages at the end. On a failure it returns early with ok still false.
Measurement measure(const vc1::EncoderConfig& config, const std::vector<Source>& sources) {
    Measurement m;
    vc1::Encoder encoder;
    if (encoder.configure(config) != vc1::Status::ok) {
        return m;
    }
    vc1::EncodedPicture out;
    std::vector<double> seconds;
    for (const Source& s : sources) {
        const auto t0 = std::chrono::steady_clock::now();
        if (encoder.encode(s.view(), out) != vc1::Status::ok) {
            return m;
        }
        // Taken before the quality figures are computed, so only the encode call is timed.
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        m.bits += 8.0 * static_cast<double>(out.bytes.size());
        m.pqindex += out.pqindex;
        // The reconstruction belongs to the picture just coded, so it is read before the next
        // encode call.
        m.psnr += luma_psnr(s, encoder.reconstruction());
        m.blocking += blocking(s, encoder.reconstruction());
    }
    const std::size_t middle = seconds.size() / 2;
    // Puts the median in place without a full sort. With an even count it is the upper of the two
    // middle values: of 20 times, the 11th smallest.
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(middle), seconds.end());
    const double count = static_cast<double>(sources.size());
    m.pictures_per_second = 1.0 / seconds[middle];
    m.bits /= count;
    m.pqindex /= count;
    m.psnr /= count;
    m.blocking /= count;
    m.ok = true;
    return m;
}

// The p_ fields cover P pictures only and stay 0 in a run without them, while psnr is the mean and
// total_bits the sum over all pictures.
struct SequenceRun {
    double p_fps = 0;
    double p_bits = 0;
    double psnr = 0;
    double total_bits = 0;
};

// Codes the sources as one stream. A failure here ends the program, unlike in measure, which
// reports it to its caller. The sources must not be empty, since the first one sets the frame
// size.
SequenceRun run_sequence(const std::vector<Source>& sources, int pqindex, int spacing, int effort) {
    vc1::Encoder encoder;
    vc1::EncoderConfig config;
    config.width = sources[0].width;
    config.height = sources[0].height;
    config.frame_duration = 333333;
    config.pqindex = pqindex;
    config.key_frame_spacing = spacing;
    config.effort = effort;
    if (encoder.configure(config) != vc1::Status::ok) {
        std::fprintf(stderr, "configure failed\n");
        std::exit(1);
    }
    SequenceRun run;
    std::vector<double> seconds;
    vc1::EncodedPicture out;
    for (const Source& s : sources) {
        const auto t0 = std::chrono::steady_clock::now();
        if (encoder.encode(s.view(), out) != vc1::Status::ok) {
            std::fprintf(stderr, "encode failed\n");
            std::exit(1);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double bits = 8.0 * static_cast<double>(out.bytes.size());
        if (out.type == vc1::PictureType::p) {
            seconds.push_back(elapsed);
            run.p_bits += bits;
        }
        run.total_bits += bits;
        run.psnr += luma_psnr(s, encoder.reconstruction());
    }
    run.psnr /= static_cast<double>(sources.size());
    if (!seconds.empty()) {
        std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2),
                         seconds.end());
        run.p_fps = 1.0 / seconds[seconds.size() / 2];
        run.p_bits /= static_cast<double>(seconds.size());
    }
    return run;
}

void p_picture_table(int pictures) {
    const int sizes[][2] = {{640, 480}, {1280, 720}};
    std::printf(
        "\nP pictures: one I picture then P pictures, against I pictures only; the picture pans\n"
        "1.37 samples across and 0.61 down per picture, with grain of +-1\n");
    std::printf("%-9s %7s %6s %8s %12s %9s %11s\n", "size", "pqindex", "effort", "P fps", "bits/P", "PSNR-Y",
                "I+P / I");
    for (const auto& size : sizes) {
        std::vector<Source> sources;
        for (int i = 0; i < pictures; ++i) {
            sources.emplace_back(size[0], size[1], i, 1.37, 0.61, 1.0);
        }
        for (const int pqindex : {4, 8, 16}) {
            // One baseline per quantiser, coded with a spacing of 0, serves all five effort rows
            // below it.
            const SequenceRun intra = run_sequence(sources, pqindex, 0, 0);
            for (int effort = 0; effort <= 4; ++effort) {
                const SequenceRun inter = run_sequence(sources, pqindex, pictures, effort);
                // The last column is a ratio of total sizes: 250'000 bits against 1'000'000 prints
                // as 0.250.
                std::printf("%4dx%-4d %7d %6d %8.1f %12.0f %9.2f %11.3f\n", size[0], size[1], pqindex, effort,
                            inter.p_fps, inter.p_bits, inter.psnr, inter.total_bits / intra.total_bits);
            }
        }
    }
}

// Returns 1 when an encode fails or the filter changes the bit count, otherwise 0.
int i_picture_table(int pictures) {
    const int sizes[][2] = {{640, 480}, {1280, 720}};
    const int pqindexes[] = {1, 2, 4, 6, 8, 12, 16, 24, 31};
    std::printf("%-9s %-11s %7s %8s %8s %12s %9s %9s %9s %9s\n", "size", "quantiser", "pqindex", "fps", "LF off",
                "bits/pic", "PSNR-Y", "LF gain", "blocking", "LF off");
    for (const auto& size : sizes) {
        std::vector<Source> sources;
        for (int i = 0; i < pictures; ++i) {
            sources.emplace_back(size[0], size[1], i);
        }
        // Fixed quantisers, then the automatic choice for a budget near PQINDEX 8 (pqindex 0).
        struct Run {
            vc1::QuantizerMode mode;
            int pqindex;
        };
        // 19 runs per frame size: nine quantiser indexes in each of two modes, then the automatic
        // one.
        std::vector<Run> runs;
        for (const vc1::QuantizerMode mode : {vc1::QuantizerMode::uniform, vc1::QuantizerMode::non_uniform}) {
            for (const int pqindex : pqindexes) {
                runs.push_back({mode, pqindex});
            }
        }
        runs.push_back({vc1::QuantizerMode::uniform, 0});
        for (const auto& [mode, pqindex] : runs) {
            vc1::EncoderConfig config;
            config.width = size[0];
            config.height = size[1];
            config.frame_duration = 333333;
            config.pqindex = pqindex;
            config.quantizer = mode;
            // 0.4 bits per luma sample: 640x480 gives 122'880, which the automatic row labels as
            // auto 123k.
            config.target_bits_per_picture = static_cast<std::uint32_t>(size[0] * size[1] * 2 / 5);
            const Measurement filtered = measure(config, sources);
            // The first measurement relies on the loop filter being on by default. Only this field
            // changes between the two, so their differences come from the filter alone.
            config.loop_filter = false;
            const Measurement unfiltered = measure(config, sources);
            if (!filtered.ok || !unfiltered.ok) {
                std::fprintf(stderr, "encoding failed\n");
                return 1;
            }
            // An exact comparison works because both averages are whole numbers of bits divided by
            // the same picture count.
            if (filtered.bits != unfiltered.bits) {
                std::fprintf(stderr, "the loop filter changed the bits of I pictures\n");
                return 1;
            }
            char quantiser[32];
            std::snprintf(quantiser, sizeof quantiser, "%s",
                          mode == vc1::QuantizerMode::uniform ? "uniform" : "non-uniform");
            // Index 0 marks the automatic run, whose label replaces the mode name. The index
            // printed beside it is the average the encoder chose.
            if (pqindex == 0) {
                std::snprintf(quantiser, sizeof quantiser, "auto %.0fk", config.target_bits_per_picture / 1000.0);
            }
            std::printf("%4dx%-4d %-11s %7.1f %8.1f %8.1f %12.0f %9.2f %+9.3f %9.2f %9.2f\n", size[0], size[1],
                        quantiser, filtered.pqindex, filtered.pictures_per_second, unfiltered.pictures_per_second,
                        filtered.bits, filtered.psnr, filtered.psnr - unfiltered.psnr, filtered.blocking,
                        unfiltered.blocking);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int pictures = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const std::string which = argc > 2 ? argv[2] : "all";
    // With all, a failure in the I-picture table ends the program before the P-picture table
    // starts.
    if ((which == "i" || which == "all") && i_picture_table(pictures) != 0) {
        return 1;
    }
    if (which == "p" || which == "all") {
        p_picture_table(pictures);
    }
    return 0;
}
