// Encodes a y4m clip (4:2:0) at each effort level and prints a table: pictures per second
// of CPU time (one thread, so a loaded machine disturbs it less than wall time; the median
// of the runs), kbit/s at the clip's rate, luma PSNR of the
// reconstruction against the source, and a hash of every coded byte, so that a change meant
// to leave the output alone can be checked against the hash from before it.
//
// Usage: vc1_clip_bench CLIP.y4m [--pq N | --kbps N] [--frames N] [--runs N] [--efforts 0,1,...]
//                        [--b N [--b-pq N]]
//   --pq N     a fixed quantiser index for every picture (default 8): the encoder's own cost
//   --kbps N   the encoder's bit target per picture instead, with its quantiser search
//   --b N      N B pictures between references (1..7; with --pq), coded in decode order at
//              the quantiser index --b-pq (default: --pq)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "vc1_encoder.h"

namespace {

// read_y4m fills this once and every run then reads it as const, so all efforts code the same
// pictures. The rate keeps its 30000/1001 default when the header has no F tag.
struct Clip {
    int width = 0;
    int height = 0;
    int rate_numerator = 30000;
    int rate_denominator = 1001;
    std::vector<std::vector<std::uint8_t>> frames;  // I420, tight
};

// Returns false for a missing signature, a chroma format other than 420, a size that is not
// positive, or no complete frame at all. A file cut inside a later frame still succeeds with the
// frames before the cut.
bool read_y4m(const char* path, int max_frames, Clip& clip) {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!std::getline(in, header) || header.rfind("YUV4MPEG2", 0) != 0) {
        return false;
    }
    std::size_t at = 0;
    // Each parameter is one tag letter after a space, with its value running to the next space,
    // where atoi and sscanf stop by themselves. A space at the end of the line gives the tag '\0',
    // which matches nothing.
    while ((at = header.find(' ', at)) != std::string::npos) {
        ++at;
        const char tag = header[at];
        const char* value = header.c_str() + at + 1;
        if (tag == 'W') {
            clip.width = std::atoi(value);
        } else if (tag == 'H') {
            clip.height = std::atoi(value);
        } else if (tag == 'F') {
            std::sscanf(value, "%d:%d", &clip.rate_numerator, &clip.rate_denominator);
        } else if (tag == 'C' && std::strncmp(value, "420", 3) != 0) {
            // Only a C tag that does not start with 420 is refused; a header without a C tag
            // passes as 4:2:0.
            return false;
        }
    }
    if (clip.width <= 0 || clip.height <= 0) {
        return false;
    }
    // Chroma rounds up for odd sizes: a 5x3 picture has 3 * 2 = 6 bytes per chroma plane and 15 +
    // 2 * 6 = 27 bytes in all. encode_clip computes its plane offsets with the same rounding, so
    // the two must change together.
    const std::size_t chroma =
        static_cast<std::size_t>((clip.width + 1) / 2) * static_cast<std::size_t>((clip.height + 1) / 2);
    const std::size_t size = static_cast<std::size_t>(clip.width) * static_cast<std::size_t>(clip.height) + 2 * chroma;
    std::string frame_header;
    // The count is tested before getline, so nothing is read past the last wanted frame. The
    // frame's header line is consumed, parameters included, but its text is not examined.
    while (static_cast<int>(clip.frames.size()) < max_frames && std::getline(in, frame_header)) {
        std::vector<std::uint8_t> frame(size);
        if (!in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(size))) {
            break;
        }
        clip.frames.push_back(std::move(frame));
    }
    return !clip.frames.empty();
}

// The outcome of one encode_clip call. Pictures whose type is neither P nor B are in neither
// counter, so the two need not add up to the clip's length.
struct Result {
    double fps = 0;
    double kbps = 0;
    double psnr = 0;
    std::uint64_t hash = 0;
    int p_pictures = 0;
    int b_pictures = 0;
};

// B pictures per group and their quantiser; 0: none.
struct BGroups {
    int count = 0;
    int pqindex = 0;
};

// Starts from a fresh encoder on each call, so no state passes from one run or effort to the next.
// Any encoder failure ends the process, so a returned Result covers the whole clip.
Result encode_clip(const Clip& clip, const vc1::EncoderConfig& config, const BGroups& groups) {
    vc1::Encoder encoder;
    if (encoder.configure(config) != vc1::Status::ok) {
        std::fprintf(stderr, "configure failed\n");
        std::exit(1);
    }
    Result r;
    r.hash = 1469598103934665603ull;  // FNV-1a
    const auto hash = [&r](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            r.hash = (r.hash ^ p[i]) * 1099511628211ull;
        }
    };
    // The codec header goes into the hash before any picture, so a change in it shows even when
    // the picture bytes stay the same.
    const std::vector<std::uint8_t> header = encoder.codec_private_data();
    hash(header.data(), header.size());
    const std::size_t luma = static_cast<std::size_t>(clip.width) * static_cast<std::size_t>(clip.height);
    const std::ptrdiff_t chroma_width = (clip.width + 1) / 2;
    const std::size_t chroma = static_cast<std::size_t>(chroma_width) * static_cast<std::size_t>((clip.height + 1) / 2);
    double bits = 0;
    double squared_error = 0;
    double seconds = 0;
    vc1::EncodedPicture out;
    // Decode order: the first picture, then per group its reference and the B pictures before it.
    std::vector<int> order;
    const int frames = static_cast<int>(clip.frames.size());
    const int k = groups.count + 1;
    order.push_back(0);
    // With 2 B pictures and 6 frames, k is 3 and the order becomes 0, 3, 1, 2, 5, 4. The second
    // group's anchor would be 6, so its reference is clamped to 5 and only picture 4 is left as a
    // B picture. Without B pictures k is 1 and the order is simply 0, 1, 2 and so on.
    for (int anchor = k; anchor - k + 1 < frames; anchor += k) {
        const int reference = std::min(anchor, frames - 1);
        order.push_back(reference);
        for (int i = anchor - k + 1; i < reference; ++i) {
            order.push_back(i);
        }
    }
    int last_reference = 0;
    // The distance between the two latest references. The first picture is itself a reference and
    // overwrites this start value before a B picture can use it.
    int interval = k;
    for (const int index : order) {
        const std::vector<std::uint8_t>& frame = clip.frames[static_cast<std::size_t>(index)];
        const vc1::PictureView view{{frame.data(), clip.width},
                                    {frame.data() + luma, chroma_width},
                                    {frame.data() + luma + chroma, chroma_width}};
        const std::clock_t t0 = std::clock();
        // A picture that precedes the latest coded reference in display order can only be a B
        // picture, because the order list puts each reference ahead of the B pictures it closes.
        const bool b = index < last_reference;
        // The position passed is counted from the earlier reference: in the order 0, 3, 1, 2
        // picture 1 gets 1 - (3 - 3) = 1 of 3 and picture 2 gets 2 of 3. In a shortened last group
        // the interval shrinks with it.
        const vc1::Status status = b ? encoder.encode_b(view, groups.pqindex, config.half_qp,
                                                        index - (last_reference - interval), interval, out)
                                     : encoder.encode(view, out);
        if (!b) {
            // The interval must be taken before last_reference moves, or it would come out as 0.
            interval = index - last_reference;
            last_reference = index;
        }
        if (std::getenv("BDEBUG") != nullptr) {
            const vc1::PictureStatistics& s = encoder.statistics();
            std::fprintf(stderr, "%3d %c %7lld bits  d%d f%d b%d i%d (skipped %d %d %d %d) intra %d\n", index,
                         b ? 'B' : 'P', static_cast<long long>(s.bits), s.b_macroblocks[0], s.b_macroblocks[1],
                         s.b_macroblocks[2], s.b_macroblocks[3], s.b_skipped_macroblocks[0], s.b_skipped_macroblocks[1],
                         s.b_skipped_macroblocks[2], s.b_skipped_macroblocks[3], s.intra_macroblocks);
        }
        if (status != vc1::Status::ok) {
            std::fprintf(stderr, "encode failed: %s\n", vc1::describe(status));
            std::exit(1);
        }
        // The clock is read before hashing and the PSNR sum, so their cost stays out of the speed.
        seconds += static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
        hash(out.bytes.data(), out.bytes.size());
        bits += 8.0 * static_cast<double>(out.bytes.size());
        r.p_pictures += out.type == vc1::PictureType::p ? 1 : 0;
        r.b_pictures += out.type == vc1::PictureType::b ? 1 : 0;
        // Compared index by index with the source picture just coded, so this relies on the
        // reconstruction being for that picture and on its luma rows being tightly packed.
        const std::vector<std::uint8_t>& y = encoder.reconstruction().y;
        double sum = 0;
        for (std::size_t i = 0; i < luma; ++i) {
            const double d = frame[i] - y[i];
            sum += d * d;
        }
        squared_error += sum / static_cast<double>(luma);
    }
    const double count = static_cast<double>(clip.frames.size());
    r.fps = count / seconds;
    // Mean bits per picture times pictures per second: 40,000 bits at 30000/1001 give about 1198.8
    // kbit/s.
    r.kbps = bits / count * clip.rate_numerator / clip.rate_denominator / 1000;
    const double mse = squared_error / count;
    // PSNR comes from the error averaged over all pictures, not from an average of per-picture
    // PSNRs. An error of 1 gives about 48.13 dB; a lossless result would divide by zero and is
    // shown as 99.
    r.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLIP.y4m [--pq N | --kbps N] [--frames N] [--runs N] [--efforts 0,1,...]\n",
                     argv[0]);
        return 2;
    }
    int pq = 8;
    int kbps = 0;
    int max_frames = 1 << 30;
    int runs = 1;
    std::vector<int> efforts = {0, 1, 2, 3, 4};
    BGroups groups;
    int b_pq = 0;
    // Options come strictly in pairs of name and value, after the clip's path.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--pq") {
            pq = value;
        } else if (option == "--kbps") {
            kbps = value;
        } else if (option == "--frames") {
            max_frames = value;
        } else if (option == "--b") {
            groups.count = std::clamp(value, 0, 7);
        } else if (option == "--b-pq") {
            b_pq = value;
        } else if (option == "--runs") {
            // At least one run, so that the median below has an element to pick.
            runs = std::max(1, value);
        } else if (option == "--efforts") {
            efforts.clear();
            // Each digit is an effort of its own and anything else separates: "0,2,4" gives three
            // efforts, and "12" gives 1 and 2.
            for (const char* p = argv[i + 1]; *p != '\0'; ++p) {
                if (*p >= '0' && *p <= '9') {
                    efforts.push_back(*p - '0');
                }
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    Clip clip;
    if (!read_y4m(argv[1], max_frames, clip)) {
        std::fprintf(stderr, "cannot read %s as 4:2:0 y4m\n", argv[1]);
        return 1;
    }
    vc1::EncoderConfig config;
    config.width = clip.width;
    config.height = clip.height;
    // In units of 100 ns: 10,000,000 * 1001 / 30000 = 333,666 after truncation. The LL suffix
    // matters, since the product does not fit in 32 bits.
    config.frame_duration = 10'000'000LL * clip.rate_denominator / clip.rate_numerator;
    // The runtime's default: a key frame at least every 8 s.
    config.key_frame_spacing = 8 * clip.rate_numerator / clip.rate_denominator;
    if (kbps > 0) {
        config.pqindex = 0;
        // 1000 kbit/s at 30000/1001 gives 33,366 bits per picture. The 1000.0 makes the whole
        // product floating point, so it cannot overflow an int.
        config.target_bits_per_picture =
            static_cast<std::uint32_t>(1000.0 * kbps * clip.rate_denominator / clip.rate_numerator);
    } else {
        config.pqindex = pq;
    }
    if (groups.count > 0 && kbps > 0) {
        std::fprintf(stderr, "--b needs a fixed --pq\n");
        return 2;
    }
    // An absent, zero or negative --b-pq falls back to the P quantiser.
    groups.pqindex = b_pq > 0 ? b_pq : pq;
    config.max_b_pictures = groups.count;
    std::printf("%dx%d, %zu pictures, %s %d, %d B pictures per group (pqindex %d), median of %d runs\n", clip.width,
                clip.height, clip.frames.size(), kbps > 0 ? "kbit/s target" : "pqindex", kbps > 0 ? kbps : pq,
                groups.count, groups.pqindex, runs);
    std::printf("%6s %9s %9s %8s %5s %5s %16s\n", "effort", "CPU fps", "kbit/s", "PSNR-Y", "P", "B", "output hash");
    for (const int effort : efforts) {
        config.effort = effort;
        std::vector<double> speeds;
        Result r;
        for (int run = 0; run < runs; ++run) {
            // Only the speed is collected over the runs; the other columns show the last run's
            // values.
            r = encode_clip(clip, config, groups);
            speeds.push_back(r.fps);
        }
        std::sort(speeds.begin(), speeds.end());
        // With an even number of runs this takes the upper of the two middle speeds, such as the
        // third of four.
        std::printf("%6d %9.1f %9.1f %8.3f %5d %5d %016llx\n", effort, speeds[speeds.size() / 2], r.kbps, r.psnr,
                    r.p_pictures, r.b_pictures, static_cast<unsigned long long>(r.hash));
        // Shows each row as soon as its effort is done, even when the output goes to a pipe or
        // file.
        std::fflush(stdout);
    }
    return 0;
}
