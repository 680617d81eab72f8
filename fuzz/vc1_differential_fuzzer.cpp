// The VC-1 encoder against libavcodec's decoder. The input picks a small
// picture size (odd ones too), every encoder setting, how quantisers are
// chosen (fixed, the encoder's own bit target, the caller's per picture with
// retries and drops, or the rate controller with an arbitrary plan) and a
// handful of pictures made from its bytes: flat, noise, shifted or touched-up
// copies of the one before, repeats, cuts, gradients and hard edges. With B
// pictures on, the pictures go through the reorder queue as the writer sends
// them, some B places coded as BI; macroblock quantisers come from the input
// or from spatial adaptive quantisation. Every picture that goes out must
// decode bit-exactly to the encoder's reconstruction (with B pictures, the
// decoder's pictures in display order to those kept for each display
// position). One input in eight is coded again on the same encoder,
// configured afresh with another thread count and its kernels capped at an
// instruction set the input picks (ASFW_SIMD), and must give the same bytes.
//
// Most inputs are one macroblock of a few pictures, and every input's work is
// bounded, so that a core runs hundreds of inputs a second under the
// sanitizers (a thousand or more of the one-macroblock ones). The settings
// are read in read_script's order; settings added later go where its last
// comment says, so that the corpus keeps its meaning.
//
// ASFW_DIFF_FUZZ_TRACE=1 prints the settings and each picture's coding, to
// replay a find by hand.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controlled_encode.h"
#include "dsp/simd_level.h"
#include "picture_reorder.h"
#include "rate_control.h"
#include "vc1_encoder.h"
#include "wmv3_decoder.h"

namespace {

__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    static const bool on = std::getenv("ASFW_DIFF_FUZZ_TRACE") != nullptr;
    if (!on) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "vc1_differential_fuzzer: %s\n", what.c_str());
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds) broken(what);
}

constexpr int max_width = 128;
constexpr int max_height = 96;
// 128x16, 64x32, 32x64 or 16x96 at most: room for far motion and for macroblocks with every
// neighbour, yet a few milliseconds an input.
constexpr int max_macroblocks = 8;
constexpr int max_pictures = 8;
// A macroblock costs a quarter to a whole millisecond a picture under the sanitizers, and the
// corpus gathers the larger inputs (they reach higher hit counts): past this bound the fuzzer
// would spend its time on a few.
constexpr int max_macroblock_pictures = 16;

struct Planes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;

    Planes(int w, int h)
        : width(w),
          height(h),
          y(static_cast<std::size_t>(w * h)),
          u(static_cast<std::size_t>((w + 1) / 2 * ((h + 1) / 2))),
          v(u.size()) {}

    vc1::PictureView view() const {
        const std::ptrdiff_t chroma = (width + 1) / 2;
        return {{y.data(), width}, {u.data(), chroma}, {v.data(), chroma}};
    }
};

std::uint32_t next_noise(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

enum class Content { flat, noise, shifted, touched_up, repeat, gradient, edges, raw, count };

// Moves a plane by (dx, dy), repeating its edge samples into the gap.
void shift_plane(std::vector<std::uint8_t>& plane, int width, int height, int dx, int dy) {
    const std::vector<std::uint8_t> from = plane;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int sx = std::clamp(column - dx, 0, width - 1);
            const int sy = std::clamp(row - dy, 0, height - 1);
            plane[static_cast<std::size_t>(row * width + column)] = from[static_cast<std::size_t>(sy * width + sx)];
        }
    }
}

void fill_plane(std::vector<std::uint8_t>& plane, int width, Content content, std::uint32_t seed, std::uint8_t level,
                FuzzedDataProvider& in) {
    std::uint32_t x = seed | 1u;
    std::size_t from = 0;
    if (content == Content::raw) {
        const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(plane.size());
        std::copy(raw.begin(), raw.end(), plane.begin());
        from = raw.size();
    }
    const int slope_x = static_cast<int>(seed % 9) - 4;
    const int slope_y = static_cast<int>(seed / 9 % 9) - 4;
    for (std::size_t i = from; i < plane.size(); ++i) {
        const int column = static_cast<int>(i) % width;
        const int row = static_cast<int>(i) / width;
        switch (content) {
        case Content::flat:
            plane[i] = level;
            break;
        case Content::gradient:
            plane[i] = static_cast<std::uint8_t>(std::clamp(level + slope_x * column + slope_y * row, 0, 255));
            break;
        case Content::edges:
            plane[i] = (((column >> (seed & 3)) ^ (row >> (seed >> 2 & 3))) & 1) ? 255 : 0;
            break;
        default:
            plane[i] = static_cast<std::uint8_t>(next_noise(x));
            break;
        }
    }
}

// The next picture, made from the input and the one before it.
Planes next_picture(FuzzedDataProvider& in, int width, int height, const Planes* previous) {
    auto content = static_cast<Content>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(Content::count) - 1));
    const bool follows = content == Content::shifted || content == Content::touched_up || content == Content::repeat;
    if (follows && previous == nullptr) content = Content::noise;
    const auto seed = in.ConsumeIntegral<std::uint32_t>();
    const auto level = in.ConsumeIntegral<std::uint8_t>();
    trace("  content %d seed %u level %u\n", static_cast<int>(content), seed, level);
    if (content == Content::shifted || content == Content::touched_up || content == Content::repeat) {
        Planes picture = *previous;
        if (content == Content::shifted) {
            // Luma moves by whole samples; chroma by half as many, rounded.
            const int dx = in.ConsumeIntegralInRange<int>(-12, 12);
            const int dy = in.ConsumeIntegralInRange<int>(-12, 12);
            shift_plane(picture.y, width, height, dx, dy);
            shift_plane(picture.u, (width + 1) / 2, (height + 1) / 2, dx / 2, dy / 2);
            shift_plane(picture.v, (width + 1) / 2, (height + 1) / 2, dx / 2, dy / 2);
        } else if (content == Content::touched_up) {
            // A block of noise somewhere, the rest as it was.
            std::uint32_t x = seed | 1u;
            const int left = static_cast<int>(seed % static_cast<std::uint32_t>(width));
            const int top = static_cast<int>(seed / 256 % static_cast<std::uint32_t>(height));
            const int size = 1 + level % 24;
            for (int row = top; row < std::min(height, top + size); ++row)
                for (int column = left; column < std::min(width, left + size); ++column)
                    picture.y[static_cast<std::size_t>(row * width + column)] =
                        static_cast<std::uint8_t>(next_noise(x));
        }
        return picture;
    }
    Planes picture(width, height);
    fill_plane(picture.y, width, content, seed, level, in);
    fill_plane(picture.u, (width + 1) / 2, content, seed * 3, static_cast<std::uint8_t>(level ^ 0x80), in);
    fill_plane(picture.v, (width + 1) / 2, content, seed * 5, static_cast<std::uint8_t>(255 - level), in);
    return picture;
}

// How each picture's quantiser is chosen.
enum class Control {
    fixed,            // the configured PQINDEX
    bit_target,       // the encoder's own choice from a bit target
    caller,           // the caller's per picture, with retries and drops
    rate_controller,  // encode_controlled
};

// A caller's picture: coded at pqindex, then forgotten and coded again at
// each retry's quantiser, and at the end kept or left out.
struct CallerChoice {
    int pqindex = 1;
    std::vector<int> retries;
    bool drop = false;
    bool forget_twice = false;  // a second forget_last must do nothing
    bool repeat = false;        // a left-out picture's place taken by a repeat of the reference
};

struct Script {
    vc1::EncoderConfig config;
    Control control = Control::fixed;
    vc1::RateSettings rate;
    std::vector<vc1::FirstPassPicture> plan;
    std::vector<Planes> pictures;
    std::vector<CallerChoice> choices;
    std::vector<std::int64_t> times;  // when each picture plays, 100 ns
    // Each coded picture's macroblock quantisers, in coding order; empty: the encoder's own.
    std::vector<std::vector<std::uint8_t>> quantizer_maps;
    // With B pictures, in coding order: whether a B picture's place is coded as BI.
    std::vector<bool> bi;
    // A second run that must give the same bytes: its instruction-set cap and thread count.
    struct SecondRun {
        vc1::SimdLevel cap = vc1::SimdLevel::none;
        int threads = 1;
    };
    std::optional<SecondRun> second_run;
};

Script read_script(FuzzedDataProvider& in) {
    Script s;
    vc1::EncoderConfig& c = s.config;
    // Most inputs fit one macroblock, so that they cost a millisecond or less under the
    // sanitizers; some reach 3x2 macroblocks, and a few 8x1, 4x2, 2x4 or 1x6 for far motion and
    // the vector range.
    const int reach = in.PickValueInArray({16, 16, 16, 16, 16, 32, 48, 128});
    c.width = in.ConsumeIntegralInRange<int>(1, std::min(reach, max_width));
    const int rows = std::min(max_macroblocks / ((c.width + 15) / 16), max_height / 16);
    c.height = in.ConsumeIntegralInRange<int>(1, std::min({reach, max_height, 16 * rows}));
    c.frame_duration = in.PickValueInArray<std::int64_t>({333667, 400000, 166833, 417083, 10'000'000, 20'000, 1});
    c.effort = in.ConsumeIntegralInRange<int>(0, 4);
    c.motion_mode = in.PickValueInArray(
        {vc1::MotionMode::automatic, vc1::MotionMode::quarter_sample_bicubic, vc1::MotionMode::half_sample_bilinear});
    c.quantizer = in.ConsumeBool() ? vc1::QuantizerMode::non_uniform : vc1::QuantizerMode::uniform;
    c.half_qp = in.ConsumeBool();
    c.loop_filter = in.ConsumeBool();
    c.key_frame_spacing = in.ConsumeIntegralInRange<int>(0, 6);
    s.control = static_cast<Control>(in.ConsumeIntegralInRange<int>(0, 3));
    c.pqindex = s.control == Control::bit_target ? 0 : in.ConsumeIntegralInRange<int>(1, 31);
    c.target_bits_per_picture = in.ConsumeIntegralInRange<std::uint32_t>(1, 400'000);
    // At most one thread per macroblock row works; four keep a fuzzing process near one core.
    c.threads = in.ConsumeIntegralInRange<int>(1, 4);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        s.second_run =
            Script::SecondRun{in.PickValueInArray({vc1::SimdLevel::none, vc1::SimdLevel::sse2, vc1::SimdLevel::ssse3,
                                                   vc1::SimdLevel::sse41, vc1::SimdLevel::avx2}),
                              in.ConsumeIntegralInRange<int>(1, 4)};
    trace(
        "%dx%d duration %lld effort %d motion %d non-uniform %d halfqp %d loop filter %d spacing %d control %d "
        "pqindex %d target %u\n",
        c.width, c.height, static_cast<long long>(c.frame_duration), c.effort, static_cast<int>(c.motion_mode),
        c.quantizer == vc1::QuantizerMode::non_uniform, c.half_qp, c.loop_filter, c.key_frame_spacing,
        static_cast<int>(s.control), c.pqindex, c.target_bits_per_picture);
    if (s.control == Control::rate_controller) {
        s.rate.frame_duration = c.frame_duration;
        s.rate.bits_per_second = in.ConsumeIntegralInRange<std::int64_t>(1'000, 20'000'000);
        if (in.ConsumeBool())
            s.rate.buffer_bits = s.rate.bits_per_second * in.ConsumeIntegralInRange<int>(1, 5000) / 1000;
        if (in.ConsumeBool()) {
            s.rate.peak_bits = in.ConsumeIntegralInRange<std::int64_t>(1'000, 40'000'000);
            s.rate.peak_window = in.ConsumeIntegralInRange<std::int64_t>(1, 50'000'000);
        }
        // A plan that need not match the pictures: the host may send others in the second pass.
        const int planned = in.ConsumeIntegralInRange<int>(0, max_pictures + 2);
        for (int i = 0; i < planned; ++i)
            s.plan.push_back({in.ConsumeBool() ? vc1::PictureType::p : vc1::PictureType::i,
                              in.ConsumeIntegralInRange<std::uint32_t>(0, 1'000'000)});
        trace("rate %lld buffer %lld peak %lld over %lld, plan of %d\n", static_cast<long long>(s.rate.bits_per_second),
              static_cast<long long>(s.rate.buffer_bits), static_cast<long long>(s.rate.peak_bits),
              static_cast<long long>(s.rate.peak_window), planned);
    }
    // At most about two pictures of the largest size: the cost of an input stays bounded.
    const int macroblocks = (c.width + 15) / 16 * ((c.height + 15) / 16);
    const int most = std::clamp(max_macroblock_pictures / macroblocks, 2, max_pictures);
    trace("threads %d\n", c.threads);
    if (s.second_run)
        trace("second run at ASFW_SIMD=%s on %d threads\n", vc1::simd_level_name(s.second_run->cap),
              s.second_run->threads);
    const int count = in.ConsumeIntegralInRange<int>(1, in.ConsumeBool() ? std::min(4, most) : most);
    std::int64_t time = 0;
    for (int i = 0; i < count; ++i) {
        CallerChoice choice;
        if (s.control == Control::caller) {
            choice.pqindex = in.ConsumeIntegralInRange<int>(1, 31);
            const int retries = in.PickValueInArray({0, 0, 0, 1, 2});
            for (int r = 0; r < retries; ++r)
                choice.retries.push_back(in.ConsumeIntegralInRange<int>(1, 31));
            choice.drop = in.ConsumeIntegralInRange<int>(0, 5) == 0;
            choice.forget_twice = in.ConsumeBool();
            choice.repeat = in.ConsumeBool();
        }
        s.choices.push_back(choice);
        s.times.push_back(time);
        // Mostly steady, now and then a late picture.
        time += in.ConsumeIntegralInRange<int>(0, 7) == 0 ? c.frame_duration * in.ConsumeIntegralInRange<int>(0, 4)
                                                          : c.frame_duration;
        s.pictures.push_back(next_picture(in, c.width, c.height, s.pictures.empty() ? nullptr : &s.pictures.back()));
    }
    // Settings added later are read here, after the pictures, each into s.config: every
    // input in the corpus then keeps its size, settings and pictures, and one whose bytes
    // are used up reads each new setting's lowest value, which should be the setting off.
    c.max_b_pictures = in.ConsumeIntegralInRange<int>(0, 7);
    c.macroblock_quantizers = in.ConsumeBool();
    c.adaptive_quantization = in.ConsumeIntegralInRange<int>(0, 200) * 2;
    const bool maps = c.macroblock_quantizers && in.ConsumeBool();
    trace("max b %d macroblock quantisers %d aq %d maps %d\n", c.max_b_pictures, c.macroblock_quantizers,
          c.adaptive_quantization, maps);
    for (std::size_t i = 0; maps && i < s.pictures.size(); ++i) {
        std::vector<std::uint8_t> map(static_cast<std::size_t>(macroblocks));
        for (std::uint8_t& q : map)
            q = in.ConsumeIntegralInRange<std::uint8_t>(1, 31);
        s.quantizer_maps.push_back(std::move(map));
    }
    for (std::size_t i = 0; c.max_b_pictures > 0 && i < s.pictures.size(); ++i)
        s.bi.push_back(in.ConsumeIntegralInRange<int>(0, 3) == 0);
    return s;
}

// Puts ASFW_SIMD back as the fuzzer found it, for the next input's first run.
void restore_simd_cap() {
    static const char* const found = std::getenv("ASFW_SIMD");
    static const std::optional<std::string> starting = found ? std::optional<std::string>(found) : std::nullopt;
    if (starting)
        setenv("ASFW_SIMD", starting->c_str(), 1);
    else
        unsetenv("ASFW_SIMD");
}

std::string picture_name(std::size_t index) { return "picture " + std::to_string(index); }

// Where the decoded picture differs from the reconstruction; empty where it does not.
std::string difference(const vc1::Picture& decoded, const vc1::Picture& reconstruction) {
    if (decoded.width != reconstruction.width || decoded.height != reconstruction.height)
        return "the decoder's picture has another size than the reconstruction";
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& decoded;
        const std::vector<std::uint8_t>& ours;
        int width;
    } planes[] = {{"Y", decoded.y, reconstruction.y, decoded.width},
                  {"U", decoded.u, reconstruction.u, (decoded.width + 1) / 2},
                  {"V", decoded.v, reconstruction.v, (decoded.width + 1) / 2}};
    for (const auto& plane : planes) {
        if (plane.decoded.size() != plane.ours.size()) return "plane sizes differ";
        const auto differs = std::mismatch(plane.decoded.begin(), plane.decoded.end(), plane.ours.begin());
        if (differs.first == plane.decoded.end()) continue;
        const auto at = static_cast<int>(differs.first - plane.decoded.begin());
        return std::string("libavcodec decodes ") + plane.name + "(" + std::to_string(at % plane.width) + "," +
               std::to_string(at / plane.width) + ") as " + std::to_string(*differs.first) +
               ", the reconstruction holds " + std::to_string(*differs.second);
    }
    return {};
}

// What a decoder makes of `frame`, against the reconstruction: empty where they agree.
std::string decode_problem(vc1::testing::Wmv3Decoder& decoder, const std::vector<std::uint8_t>& frame,
                           const vc1::Picture& reconstruction) {
    vc1::Picture decoded;
    std::string error;
    if (!decoder.decode(frame, decoded, error)) return error;
    return difference(decoded, reconstruction);
}

// Opening libavcodec's decoder costs more than coding a tiny input, so the decoders of the
// last few sizes and sequence headers are kept from input to input and restarted before each
// stream. Where a kept one disagrees with the encoder, a fresh decoder gets the whole stream
// again: a find must never rest on what an earlier input left behind.
class Decoders {
public:
    // A decoder for a new stream; `kept` tells whether it decoded earlier streams.
    vc1::testing::Wmv3Decoder& for_stream(int width, int height, const std::vector<std::uint8_t>& header, bool& kept) {
        const auto same = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) {
            return k.width == width && k.height == height && k.header == header;
        });
        kept = same != kept_.end();
        if (kept) {
            std::rotate(kept_.begin(), same, same + 1);
            kept_.front().decoder->restart();
        } else {
            if (kept_.size() == capacity) kept_.pop_back();
            kept_.push_front(
                {width, height, header, std::make_unique<vc1::testing::Wmv3Decoder>(width, height, header)});
        }
        return *kept_.front().decoder;
    }

private:
    static constexpr std::size_t capacity = 16;
    struct Kept {
        int width;
        int height;
        std::vector<std::uint8_t> header;
        std::unique_ptr<vc1::testing::Wmv3Decoder> decoder;
    };
    std::deque<Kept> kept_;  // the last used first
};

// What went out for each picture (empty: left out).
using Stream = std::vector<std::vector<std::uint8_t>>;

void check_coded(const vc1::Encoder& encoder, const vc1::EncodedPicture& out, std::optional<int> pqindex,
                 std::size_t index) {
    require(out.key_frame == (out.type == vc1::PictureType::i), picture_name(index) + ": key frame is not the I type");
    if (pqindex) require(out.pqindex == *pqindex, picture_name(index) + ": not coded at the quantiser asked for");
    const vc1::PictureStatistics& statistics = encoder.statistics();
    // The decoder reads the last macroblocks of a P or B picture a byte ahead.
    const std::size_t padding = out.type == vc1::PictureType::p || out.type == vc1::PictureType::b ? 1 : 0;
    require(out.bytes.size() == static_cast<std::size_t>((statistics.bits + 7) / 8) + padding,
            picture_name(index) + ": the bytes are not the counted bits");
}

const char* type_name(vc1::PictureType type) {
    static const char* const names[] = {"I", "P", "B", "BI"};
    return names[static_cast<int>(type)];
}

// The script's macroblock quantisers for the picture coded `index`th, or none.
const std::vector<std::uint8_t>* quantizer_map(const Script& s, std::size_t index) {
    return index < s.quantizer_maps.size() ? &s.quantizer_maps[index] : nullptr;
}

// Codes a picture at a quantiser index, as the encoder's next of its kind.
using CodeAt = std::function<vc1::Status(int pqindex, vc1::EncodedPicture& out)>;

CodeAt reference_at(vc1::Encoder& encoder, const vc1::PictureView& view, const std::vector<std::uint8_t>* map) {
    return [&encoder, view, map](int pqindex, vc1::EncodedPicture& out) {
        return map ? encoder.encode(view, pqindex, *map, out) : encoder.encode(view, pqindex, out);
    };
}

// A left-out picture goes only where a stream may lack it: without B pictures, whose
// references must all go out.
vc1::EncodedPicture encode_by_caller(vc1::Encoder& encoder, const CodeAt& code, const CallerChoice& choice,
                                     std::size_t index, bool may_drop) {
    vc1::EncodedPicture out;
    int pqindex = choice.pqindex;
    for (std::size_t attempt = 0;; ++attempt) {
        require(code(pqindex, out) == vc1::Status::ok, picture_name(index) + ": encode failed");
        check_coded(encoder, out, pqindex, index);
        trace("  pqindex %d: %zu bytes, %s\n", pqindex, out.bytes.size(), type_name(out.type));
        if (attempt == choice.retries.size()) break;
        encoder.forget_last();
        pqindex = choice.retries[attempt];
    }
    if (choice.drop && may_drop) {
        encoder.forget_last();
        if (choice.forget_twice) encoder.forget_last();
        out.bytes.clear();
        trace("  left out\n");
        if (choice.repeat) {
            const bool key_due = encoder.next_type() == vc1::PictureType::i;
            const vc1::Status repeated = encoder.encode_repeat(out);
            require(repeated == (key_due ? vc1::Status::no_picture_to_repeat : vc1::Status::ok),
                    picture_name(index) + ": encode_repeat gave " + vc1::describe(repeated));
            if (!key_due) {
                require(out.type == vc1::PictureType::p && !out.key_frame,
                        picture_name(index) + ": a repeat not a P picture");
                trace("  repeated in %zu bytes\n", out.bytes.size());
            }
        }
    }
    return out;
}

// The decoder that checks a run; `kept` where it decoded other inputs' streams before.
struct Check {
    vc1::testing::Wmv3Decoder& decoder;
    bool kept = false;
};

// A kept decoder disagreed with the reconstruction of `frame`: the stream again through a
// fresh one, whose word counts.
std::string fresh_decoder_problem(const vc1::Encoder& encoder, const vc1::EncoderConfig& config, const Stream& sent,
                                  const std::vector<std::uint8_t>& frame) {
    vc1::testing::Wmv3Decoder fresh(config.width, config.height, encoder.codec_private_data());
    vc1::Picture decoded;
    std::string error;
    for (const std::vector<std::uint8_t>& earlier : sent)
        if (!earlier.empty() && !fresh.decode(earlier, decoded, error))
            return "a fresh decoder refuses an earlier picture: " + error;
    const std::string problem = decode_problem(fresh, frame, encoder.reconstruction());
    return problem.empty() ? "a kept decoder disagrees where a fresh one agrees: its restart left state behind"
                           : problem;
}

// The encoder behind the reorder queue, choosing each picture's quantiser as the script's
// control does (the k-th coded picture takes the k-th choice, map and BI flag), and keeping
// each one's reconstruction in coding order, which is the order the queue hands them on.
class ScriptCoder : public vc1::GroupCoder {
public:
    ScriptCoder(const Script& s, vc1::Encoder& encoder, std::optional<vc1::RateController>& control)
        : s_(s), encoder_(encoder), control_(control) {}

    vc1::Status code_reference(const vc1::PictureView& picture, std::int64_t time, vc1::EncodedPicture& out) override {
        const std::size_t k = reconstructions.size();
        trace("coded %zu: reference\n", k);
        switch (s_.control) {
        case Control::fixed:
        case Control::bit_target: {
            const std::vector<std::uint8_t>* map = s_.control == Control::fixed ? quantizer_map(s_, k) : nullptr;
            const vc1::Status status =
                map ? encoder_.encode(picture, s_.config.pqindex, *map, out) : encoder_.encode(picture, out);
            require(status == vc1::Status::ok, picture_name(k) + ": encode failed");
            check_coded(encoder_, out, s_.control == Control::fixed ? std::optional(s_.config.pqindex) : std::nullopt,
                        k);
            break;
        }
        case Control::caller:
            out =
                encode_by_caller(encoder_, reference_at(encoder_, picture, quantizer_map(s_, k)), choice(k), k, false);
            break;
        case Control::rate_controller:
            require(vc1::encode_controlled(encoder_, *control_, picture, time, out) == vc1::Status::ok,
                    picture_name(k) + ": encode_controlled failed");
            check_coded(encoder_, out, std::nullopt, k);
            break;
        }
        require(vc1::is_reference(out.type), picture_name(k) + ": a reference coded as " + type_name(out.type));
        last_pqindex_ = out.pqindex;
        return done(out);
    }

    vc1::Status code_b(const vc1::PictureView& picture, std::int64_t time, int position, int intervals,
                       vc1::EncodedPicture& out) override {
        const std::size_t k = reconstructions.size();
        const bool bi = k < s_.bi.size() && s_.bi[k];
        trace("coded %zu: %s at %d of %d\n", k, bi ? "BI" : "B", position, intervals);
        const bool half_qp = s_.config.half_qp;
        const CodeAt code = [&](int pqindex, vc1::EncodedPicture& coded) {
            return bi ? encoder_.encode_bi(picture, pqindex, half_qp, coded)
                      : encoder_.encode_b(picture, pqindex, half_qp, position, intervals, coded);
        };
        switch (s_.control) {
        case Control::fixed:
        case Control::bit_target:
            // A bit target's B pictures take the quantiser of the reference before them.
            require(code(s_.control == Control::fixed ? s_.config.pqindex : last_pqindex_, out) == vc1::Status::ok,
                    picture_name(k) + ": encode_b failed");
            check_coded(encoder_, out, std::nullopt, k);
            break;
        case Control::caller:
            out = encode_by_caller(encoder_, code, choice(k), k, false);
            break;
        case Control::rate_controller: {
            const vc1::CodeAt controlled = [&](vc1::Quantiser q, vc1::EncodedPicture& coded) {
                return bi ? encoder_.encode_bi(picture, q.pqindex, q.half_step, coded)
                          : encoder_.encode_b(picture, q.pqindex, q.half_step, position, intervals, coded);
            };
            require(vc1::encode_controlled(encoder_, *control_, bi ? vc1::PictureType::bi : vc1::PictureType::b,
                                           controlled, time, out) == vc1::Status::ok,
                    picture_name(k) + ": encode_controlled failed for a B picture");
            check_coded(encoder_, out, std::nullopt, k);
            break;
        }
        }
        require(out.type == (bi ? vc1::PictureType::bi : vc1::PictureType::b),
                picture_name(k) + ": a B place coded as " + type_name(out.type));
        return done(out);
    }

    int pictures_before_key() const override { return encoder_.pictures_before_key(); }

    std::vector<vc1::Picture> reconstructions;  // in coding order

private:
    const CallerChoice& choice(std::size_t k) const { return s_.choices[k % s_.choices.size()]; }
    vc1::Status done(const vc1::EncodedPicture& out) {
        trace("  %zu bytes out at pqindex %d as %s\n", out.bytes.size(), out.pqindex, type_name(out.type));
        reconstructions.push_back(encoder_.reconstruction());
        return vc1::Status::ok;
    }

    const Script& s_;
    vc1::Encoder& encoder_;
    std::optional<vc1::RateController>& control_;
    int last_pqindex_ = 1;
};

// Where the decoded pictures, in display order, differ from the reconstructions kept for each
// display position; empty where they agree.
std::string delayed_problem(vc1::testing::Wmv3Decoder& decoder, const Stream& sent,
                            const std::map<std::int64_t, const vc1::Picture*>& by_display) {
    std::vector<vc1::Picture> decoded;
    std::string error;
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (!decoder.decode_delayed(sent[i], decoded, error)) return "coded " + std::to_string(i) + ": " + error;
    if (!decoder.flush(decoded, error)) return "the decoder's flush: " + error;
    if (decoded.size() != by_display.size())
        return "the decoder gives out " + std::to_string(decoded.size()) + " pictures for " +
               std::to_string(by_display.size());
    std::size_t n = 0;
    for (const auto& [index, reconstruction] : by_display) {
        const std::string problem = difference(decoded[n++], *reconstruction);
        if (!problem.empty()) return "shown " + std::to_string(index) + ": " + problem;
    }
    return {};
}

// With B pictures: the pictures in display order through the reorder queue, as the writer
// sends them, a frame apart so that each one's display position shows.
Stream run_reordered(const Script& s, vc1::Encoder& encoder, std::optional<vc1::RateController>& control,
                     const std::optional<Check>& check) {
    const vc1::EncoderConfig& c = s.config;
    ScriptCoder coder(s, encoder, control);
    vc1::PictureReorder queue(c.width, c.height, c.max_b_pictures, c.frame_duration);
    Stream stream;
    std::vector<std::int64_t> shown;  // each coded picture's display position
    const auto drain = [&] {
        vc1::CodedPicture out;
        while (queue.receive(out)) {
            require(out.decode_time <= out.presentation_time, "a picture decoded after it shows");
            shown.push_back((out.presentation_time - queue.delay()) / c.frame_duration);
            stream.push_back(std::move(out.encoded.bytes));
        }
    };
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
        require(queue.submit(s.pictures[i].view(), static_cast<std::int64_t>(i) * c.frame_duration, coder) ==
                    vc1::Status::ok,
                picture_name(i) + ": submit failed");
        drain();
    }
    require(queue.flush(coder) == vc1::Status::ok, "flush failed");
    drain();
    require(
        stream.size() == s.pictures.size() && coder.reconstructions.size() == stream.size(),
        "the queue gave out " + std::to_string(stream.size()) + " pictures for " + std::to_string(s.pictures.size()));
    if (!check) return stream;
    std::map<std::int64_t, const vc1::Picture*> by_display;
    for (std::size_t k = 0; k < shown.size(); ++k)
        require(by_display.emplace(shown[k], &coder.reconstructions[k]).second,
                "two coded pictures at display position " + std::to_string(shown[k]));
    std::string problem = delayed_problem(check->decoder, stream, by_display);
    if (!problem.empty() && check->kept) {
        vc1::testing::Wmv3Decoder fresh(c.width, c.height, encoder.codec_private_data());
        const std::string again = delayed_problem(fresh, stream, by_display);
        problem =
            again.empty() ? "a kept decoder disagrees where a fresh one agrees: its restart left state behind" : again;
    }
    require(problem.empty(), problem);
    return stream;
}

// Codes the script's pictures; with a check, decodes each one that goes out.
Stream run(const Script& s, int threads, vc1::Encoder& encoder, const std::optional<Check>& check) {
    vc1::EncoderConfig config = s.config;
    config.threads = threads;
    require(encoder.configure(config) == vc1::Status::ok, "configure refused valid settings");
    std::optional<vc1::RateController> control;
    if (s.control == Control::rate_controller) {
        control.emplace(s.rate);
        if (!s.plan.empty()) control->plan(s.plan);
    }
    if (config.max_b_pictures > 0) return run_reordered(s, encoder, control, check);
    Stream stream;
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
        trace("%s\n", picture_name(i).c_str());
        const vc1::PictureView view = s.pictures[i].view();
        vc1::EncodedPicture out;
        switch (s.control) {
        case Control::fixed:
        case Control::bit_target: {
            // A bit target leaves the quantiser to the encoder.
            const std::vector<std::uint8_t>* map = s.control == Control::fixed ? quantizer_map(s, i) : nullptr;
            const vc1::Status status =
                map ? encoder.encode(view, s.config.pqindex, *map, out) : encoder.encode(view, out);
            require(status == vc1::Status::ok, picture_name(i) + ": encode failed");
            check_coded(encoder, out, s.control == Control::fixed ? std::optional(s.config.pqindex) : std::nullopt, i);
            break;
        }
        case Control::caller:
            out = encode_by_caller(encoder, reference_at(encoder, view, quantizer_map(s, i)), s.choices[i], i, true);
            break;
        case Control::rate_controller:
            require(vc1::encode_controlled(encoder, *control, view, s.times[i], out) == vc1::Status::ok,
                    picture_name(i) + ": encode_controlled failed");
            if (!out.bytes.empty()) check_coded(encoder, out, std::nullopt, i);
            break;
        }
        trace("  %zu bytes out at pqindex %d\n", out.bytes.size(), out.pqindex);
        if (check && !out.bytes.empty()) {
            std::string problem = decode_problem(check->decoder, out.bytes, encoder.reconstruction());
            if (!problem.empty() && check->kept) problem = fresh_decoder_problem(encoder, s.config, stream, out.bytes);
            require(problem.empty(), picture_name(i) + ": " + problem);
        }
        stream.push_back(std::move(out.bytes));
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    restore_simd_cap();  // the first call notes the starting value
    const Script script = read_script(in);
    vc1::Encoder encoder;
    require(encoder.configure(script.config) == vc1::Status::ok, "configure refused valid settings");
    static Decoders decoders;
    bool kept = false;
    vc1::testing::Wmv3Decoder& decoder =
        decoders.for_stream(script.config.width, script.config.height, encoder.codec_private_data(), kept);
    const Stream first = run(script, script.config.threads, encoder, Check{decoder, kept});
    if (script.second_run) {
        // configure starts afresh, and picks its kernels under ASFW_SIMD: neither the first
        // run, the instruction set nor the thread count may show in the bytes.
        const char* level = vc1::simd_level_name(script.second_run->cap);
        setenv("ASFW_SIMD", level, 1);
        const Stream again = run(script, script.second_run->threads, encoder, std::nullopt);
        restore_simd_cap();
        for (std::size_t i = 0; i < first.size(); ++i)
            require(first[i] == again[i], picture_name(i) + ": coded otherwise by an encoder configured again with " +
                                              "ASFW_SIMD=" + level + " on " +
                                              std::to_string(script.second_run->threads) + " threads instead of " +
                                              std::to_string(script.config.threads));
    }
    return 0;
}
