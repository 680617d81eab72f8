#include "motion_search.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "rd_cost.h"

namespace vc1 {
namespace {

class Searcher {
public:
    // `kept`, when given, receives the prediction of every point that becomes the cheapest
    // fractional one (size rows, 16 apart).
    Searcher(const std::uint8_t* source, std::ptrdiff_t stride, const PaddedPlane& reference, int x0, int y0, int size,
             const MvPrediction& prediction, const MotionSearchSettings& settings, std::uint8_t* kept = nullptr)
        : source_(source),
          stride_(stride),
          reference_(reference),
          x0_(x0),
          y0_(y0),
          size_(size),
          prediction_(prediction),
          settings_(settings),
          kept_(kept) {
        // Inside the vector range, and where the decoder's block-position clip never acts.
        const MvRange& r = settings.mv.range;
        min_ = {std::max(-r.rx(), 4 * (-16 - x0_)), std::max(-r.ry(), 4 * (-16 - y0_))};
        max_ = {std::min(r.rx() - 1, 4 * (reference.width - x0_)), std::min(r.ry() - 1, 4 * (reference.height - y0_))};
        // Half-sample modes use even vectors, integer positions multiples of 4.
        const int align = settings.quarter ? 1 : 2;
        max_.x -= max_.x % align;
        max_.y -= max_.y % align;
        min_.x += (align - (min_.x % align + align) % align) % align;
        min_.y += (align - (min_.y % align + align) % align) % align;
    }

    bool inside(MotionVector v) const { return v.x >= min_.x && v.x <= max_.x && v.y >= min_.y && v.y <= max_.y; }

    // Rate of the vector against the predictor the decoder will use (either hybrid choice).
    int rate(MotionVector v, bool& use_above) const {
        if (!prediction_.hybrid) {
            use_above = false;
            return settings_.mv_bits(diff(v, prediction_.predictor));
        }
        const int above = settings_.mv_bits(diff(v, prediction_.above));
        const int left = settings_.mv_bits(diff(v, prediction_.left));
        use_above = above < left;
        return 1 + std::min(above, left);
    }

    int integer_cost(MotionVector v) const {
        const int d = settings_.dsp->sad(size_, source_, stride_, reference_.at(x0_ + (v.x >> 2), y0_ + (v.y >> 2)),
                                         reference_.stride);
        bool use_above = false;
        return 16 * d + settings_.lambda_q4 * rate(v, use_above);
    }

    // A sub-sample point's prediction: read straight from the reference or a half-sample
    // plane where it lies there, else interpolated into the caller's block (16 apart).
    struct Prediction {
        const std::uint8_t* samples = nullptr;
        std::ptrdiff_t stride = 16;
    };

    int fractional_cost(MotionVector v, bool& use_above, std::uint8_t* block, Prediction& prediction) const {
        const int fx = v.x & 3;
        const int fy = v.y & 3;
        // Where predict_luma reads: full samples and half-sample planes give its samples.
        const int x = std::clamp(x0_ + (v.x >> 2), -16, reference_.width);
        const int y = std::clamp(y0_ + (v.y >> 2), -16, reference_.height);
        if (fx == 0 && fy == 0) {
            prediction = {reference_.at(x, y), reference_.stride};
        } else if (settings_.half_samples != nullptr && settings_.filter == LumaFilter::bicubic &&
                   ((fx | fy) & 1) == 0) {
            HalfSamplePlanes& half = *settings_.half_samples;
            prediction = {half.block(settings_.dsp->mc, reference_, fx, fy, x, y, size_), half.stride()};
        } else if (settings_.filter == LumaFilter::bilinear && size_ == 16) {
            // Weighed without storing the prediction: the search makes the winner's at its end.
            prediction = {};
            const int d = settings_.dsp->mc.bilinear_sad16(source_, stride_, reference_.at(x, y), reference_.stride, fx,
                                                           fy, settings_.rnd);
            return 16 * d + settings_.lambda_q4 * rate(v, use_above);
        } else {
            predict_luma(settings_.dsp->mc, reference_, x0_, y0_, size_, v, settings_.filter, settings_.rnd, block, 16);
            prediction = {block, 16};
        }
        const int d = settings_.dsp->sad(size_, source_, stride_, prediction.samples, prediction.stride);
        return 16 * d + settings_.lambda_q4 * rate(v, use_above);
    }

    int fractional_cost(MotionVector v, bool& use_above) const {
        std::uint8_t block[256];
        Prediction prediction;
        return fractional_cost(v, use_above, block, prediction);
    }

    // A fractional point that became the cheapest: its prediction is kept, where it was made.
    void keep(const Prediction& prediction) const {
        if (kept_ != nullptr && prediction.samples != nullptr) {
            for (int y = 0; y < size_; ++y) {
                std::memcpy(kept_ + 16 * y, prediction.samples + prediction.stride * y,
                            static_cast<std::size_t>(size_));
            }
        }
    }

    // The costs of full-sample points, their SADs four at a time.
    void integer_costs(const MotionVector* points, int count, int* costs) const {
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            const std::uint8_t* candidates[4];
            for (int k = 0; k < 4; ++k) {
                candidates[k] = reference_.at(x0_ + (points[i + k].x >> 2), y0_ + (points[i + k].y >> 2));
            }
            const PixelKernels& pixel = settings_.dsp->pixel;
            (size_ == 16 ? pixel.sad16x16_x4 : pixel.sad8x8_x4)(source_, stride_, candidates, reference_.stride,
                                                                costs + i);
            for (int k = i; k < i + 4; ++k) {
                bool use_above = false;
                costs[k] = 16 * costs[k] + settings_.lambda_q4 * rate(points[k], use_above);
            }
        }
        for (; i < count; ++i) {
            costs[i] = integer_cost(points[i]);
        }
    }

    // Moves to the cheapest of the pattern's points around `best` until none is cheaper.
    void integer_pattern(std::span<const MotionVector> pattern, int max_steps, MotionVector& best,
                         int& best_cost) const {
        for (int step = 0; step < max_steps; ++step) {
            const MotionVector centre = best;
            MotionVector points[8];
            int count = 0;
            for (const MotionVector& p : pattern) {
                const MotionVector v{centre.x + 4 * p.x, centre.y + 4 * p.y};
                if (inside(v)) {
                    points[count++] = v;
                }
            }
            int costs[8];
            integer_costs(points, count, costs);
            for (int i = 0; i < count; ++i) {
                if (costs[i] < best_cost) {
                    best_cost = costs[i];
                    best = points[i];
                }
            }
            if (best == centre) {
                return;
            }
        }
    }

    // Every full-sample position within `radius` of `best`.
    void integer_window(int radius, MotionVector& best, int& best_cost) const {
        const MotionVector centre = best;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const MotionVector v{centre.x + 4 * dx, centre.y + 4 * dy};
                if (!inside(v)) {
                    continue;
                }
                const int cost = integer_cost(v);
                if (cost < best_cost) {
                    best_cost = cost;
                    best = v;
                }
            }
        }
    }

    // The neighbours `distance` quarter samples away that `points` names.
    void fractional_ring(int distance, MotionVector& best, int& best_cost, bool& use_above,
                         RingPoints points = RingPoints::eight) const {
        const MotionVector centre = best;
        // The cheaper side and the cheaper of above and below, for the one corner.
        int side_cost[2] = {INT_MAX, INT_MAX};
        int side[2] = {};
        const auto weigh = [&](int dx, int dy) {
            const MotionVector v{centre.x + distance * dx, centre.y + distance * dy};
            if (!inside(v)) {
                return;
            }
            bool above = false;
            std::uint8_t block[256];
            Prediction prediction;
            const int cost = fractional_cost(v, above, block, prediction);
            if (cost < best_cost) {
                best_cost = cost;
                best = v;
                use_above = above;
                keep(prediction);
            }
            const int axis = dx != 0 ? 0 : 1;
            if ((dx == 0 || dy == 0) && cost < side_cost[axis]) {
                side_cost[axis] = cost;
                side[axis] = dx + dy;
            }
        };
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (points != RingPoints::eight && dx != 0 && dy != 0)) {
                    continue;
                }
                weigh(dx, dy);
            }
        }
        if (points == RingPoints::cross_and_corner && side[0] != 0 && side[1] != 0) {
            weigh(side[0], side[1]);
        }
    }

    MotionVector clamp_to_integer(MotionVector v) const {
        // Candidates to full samples inside the window.
        const auto to_int = [](int a, int lo, int hi) {
            const int rounded = (a + 2) & ~3;
            return std::clamp(rounded, (lo + 3) & ~3, hi & ~3);
        };
        return {to_int(v.x, min_.x, max_.x), to_int(v.y, min_.y, max_.y)};
    }

private:
    static MotionVector diff(MotionVector a, MotionVector b) { return {a.x - b.x, a.y - b.y}; }

    const std::uint8_t* source_;
    std::ptrdiff_t stride_;
    const PaddedPlane& reference_;
    int x0_;
    int y0_;
    int size_;
    const MvPrediction& prediction_;
    const MotionSearchSettings& settings_;
    std::uint8_t* kept_;
    MotionVector min_;
    MotionVector max_;
};

constexpr MotionVector diamond[] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
constexpr MotionVector hexagon[] = {{-2, 0}, {-1, -2}, {1, -2}, {2, 0}, {1, 2}, {-1, 2}};
constexpr MotionVector square[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

}  // namespace

MotionSearchResult search_macroblock(const std::uint8_t* source, std::ptrdiff_t stride, const PaddedPlane& reference,
                                     int mbx, int mby, const MvPrediction& prediction,
                                     std::span<const MotionVector> candidates, const MotionSearchSettings& settings,
                                     std::uint8_t* luma) {
    const Searcher searcher(source, stride, reference, 16 * mbx, 16 * mby, 16, prediction, settings, luma);
    // The candidates at full samples, each once (neighbours often share a vector), their SADs
    // four at a time; the first of equal costs wins, as one by one.
    constexpr int most_starts = 8;
    MotionVector starts[most_starts];
    int start_count = 0;
    starts[start_count++] = searcher.clamp_to_integer(prediction.predictor);
    MotionVector best{};
    int best_cost = INT_MAX;
    const auto weigh_starts = [&] {
        int costs[most_starts];
        searcher.integer_costs(starts, start_count, costs);
        for (int i = 0; i < start_count; ++i) {
            if (costs[i] < best_cost) {
                best_cost = costs[i];
                best = starts[i];
            }
        }
    };
    for (const MotionVector& c : candidates) {
        const MotionVector v = searcher.clamp_to_integer(c);
        if (std::find(starts, starts + start_count, v) != starts + start_count) {
            continue;
        }
        if (start_count == most_starts) {
            weigh_starts();
            start_count = 0;
        }
        starts[start_count++] = v;
    }
    weigh_starts();
    const SearchEffort& effort = settings.effort;
    if (effort.coarse_hexagons) {
        // Coarse hexagons first, so motion far from every candidate is still found: radii
        // from an eighth of the horizontal range (at most 64 samples) down to 4.
        for (int radius = std::min(64, settings.mv.range.rx() / 32); radius > 2; radius /= 2) {
            MotionVector scaled[6];
            for (int i = 0; i < 6; ++i) {
                scaled[i] = {hexagon[i].x * radius / 2, hexagon[i].y * radius / 2};
            }
            searcher.integer_pattern(scaled, 4, best, best_cost);
        }
        searcher.integer_pattern(hexagon, 16, best, best_cost);
    }
    searcher.integer_pattern(diamond, effort.diamond_steps, best, best_cost);
    if (effort.square_step) {
        searcher.integer_pattern(square, 2, best, best_cost);
    }
    if (effort.window_radius > 0) {
        searcher.integer_window(effort.window_radius, best, best_cost);
    }

    // At a full sample the prediction is the reference itself: its cost is the integer one.
    MotionSearchResult result{best, false, best_cost};
    searcher.rate(best, result.use_above);
    searcher.fractional_ring(2, result.mv, result.cost, result.use_above, effort.half_ring);
    if (settings.quarter && effort.quarter_refinement) {
        searcher.fractional_ring(1, result.mv, result.cost, result.use_above, effort.quarter_ring);
    }
    // The pulled-back predictor itself may be fractional and cheapest of all.
    if (searcher.inside(prediction.predictor) && !(prediction.predictor == result.mv)) {
        bool above = false;
        std::uint8_t block[256];
        Searcher::Prediction samples;
        const int cost = searcher.fractional_cost(prediction.predictor, above, block, samples);
        if (cost < result.cost) {
            result = {prediction.predictor, above, cost};
            searcher.keep(samples);
        }
    }
    // Every move away from the full-sample best kept its prediction (but bilinear ones, which
    // were weighed unstored); the rings never return to it.
    if (result.mv == best || settings.filter == LumaFilter::bilinear) {
        predict_luma(settings.dsp->mc, reference, 16 * mbx, 16 * mby, 16, result.mv, settings.filter, settings.rnd,
                     luma, 16);
    }
    return result;
}

MotionSearchResult refine_block(const std::uint8_t* source, std::ptrdiff_t stride, const PaddedPlane& reference, int x0,
                                int y0, MotionVector start, const MvPrediction& prediction,
                                const MotionSearchSettings& settings) {
    const Searcher searcher(source, stride, reference, x0, y0, 8, prediction, settings);
    MotionSearchResult result;
    result.mv = searcher.inside(start) ? start : searcher.clamp_to_integer(start);
    result.cost = searcher.fractional_cost(result.mv, result.use_above);
    if (searcher.inside(prediction.predictor) && !(prediction.predictor == result.mv)) {
        bool above = false;
        const int cost = searcher.fractional_cost(prediction.predictor, above);
        if (cost < result.cost) {
            result = {prediction.predictor, above, cost};
        }
    }
    searcher.fractional_ring(4, result.mv, result.cost, result.use_above);
    searcher.fractional_ring(2, result.mv, result.cost, result.use_above);
    searcher.fractional_ring(1, result.mv, result.cost, result.use_above);
    return result;
}

}  // namespace vc1
