// Drives CAsfWriter over the real runtime with random call sequences and
// random arguments: frame sizes, rates, bitrates, qualities, pass counts,
// stream selectors, sample lengths and bytes, and paths in a scratch folder.
// Now and then the disk fills up (a file size limit) or the path is
// /dev/full. No input may crash, trip a sanitizer or leak; results stay
// within each operation's convention; a file that CloseFile reports complete
// parses and holds every video frame the writer took.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "asf_file_parser.h"
#include "asf_writer.h"
#include "tolerated_problems.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "asf_writer_fuzzer: invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

void require(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) broken(what, detail);
}

// ASF_WRITER_FUZZ_TRACE=1 prints every call and its result, to replay a find by hand.
__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    static const bool on = std::getenv("ASF_WRITER_FUZZ_TRACE") != nullptr;
    if (!on) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void require_status(std::int32_t result, std::int32_t success, const char* operation) {
    require(result == success || result == -1, operation, "returned " + std::to_string(result));
}

// A folder of its own for each input, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "asf_writer_fuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) broken("cannot make a scratch folder in", pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::permissions(path_ / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

enum class Call {
    init,
    add_video,
    add_audio,
    open_file,
    start_pre_pass,
    end_pre_pass,
    write_video,
    write_frames,
    write_audio,
    write_odd,
    close_file,
    close,
    file_size,
    fill_disk
};

// A limit on the size of the files the process writes, lifted at the end of
// the input: the sink's writes past it fail (EFBIG) as on a full disk.
class FileSizeLimit {
public:
    FileSizeLimit() { getrlimit(RLIMIT_FSIZE, &original_); }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &original_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void set(std::uint64_t bytes) {
        rlimit limit = original_;
        limit.rlim_cur = std::min<rlim_t>(bytes, original_.rlim_cur);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) broken("setrlimit(RLIMIT_FSIZE) failed");
    }

private:
    rlimit original_{};
};

// Bounds on one input's work, so that a call sequence costs about a millisecond under the
// sanitizers: a frame's macroblock costs a quarter of one, and the corpus gathers the inputs
// that go to the bounds. Low frame rates reach the key-frame spacing within them.
constexpr int max_steps = 128;
constexpr std::size_t max_frames = 32;
// A thin frame may still hold hundreds of macroblocks (11x4095 took 11 s for 113 frames).
constexpr std::size_t max_macroblock_frames = 16;
constexpr std::size_t max_audio_bytes = 64u << 10;

std::uint32_t next_noise(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Content from a few input bytes, so that long runs of samples cost little
// input: flat, noise, a ramp, hard edges between the extremes, or up to 256
// raw input bytes (the rest noise).
void paint(std::vector<std::uint8_t>& bytes, FuzzedDataProvider& in) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    std::uint32_t x = in.ConsumeIntegral<std::uint32_t>() | 1u;
    const auto level = in.ConsumeIntegral<std::uint8_t>();
    std::size_t from = 0;
    if (kind == 4) {
        const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(std::min<std::size_t>(bytes.size(), 256));
        std::copy(raw.begin(), raw.end(), bytes.begin());
        from = raw.size();
    }
    for (std::size_t i = from; i < bytes.size(); ++i) {
        switch (kind) {
        case 0:
            bytes[i] = level;
            break;
        case 2:
            bytes[i] = static_cast<std::uint8_t>(level + i * (x & 7));
            break;
        case 3:
            bytes[i] = ((i ^ x) & 8) != 0 ? 255 : 0;
            break;
        default:
            bytes[i] = static_cast<std::uint8_t>(next_noise(x));
            break;
        }
    }
}

std::int32_t random_dimension(FuzzedDataProvider& in) {
    // Mostly within one macroblock, so that a call sequence costs well under a millisecond and
    // the sequences, not the encoder, get explored; some up to 72 for motion and the packet
    // sizes; the rest probe the edges.
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return in.ConsumeIntegralInRange<std::int32_t>(-3, 3);
    case 1:
        return in.PickValueInArray({4095, 4096, 4097, 1 << 20, INT32_MAX, INT32_MIN});
    case 2:
        return in.ConsumeIntegralInRange<std::int32_t>(17, 72);
    default:
        return in.ConsumeIntegralInRange<std::int32_t>(1, 16);
    }
}

std::int32_t random_small_or_any(FuzzedDataProvider& in, std::int32_t low, std::int32_t high) {
    return in.ConsumeProbability<float>() < 0.85f ? in.ConsumeIntegralInRange<std::int32_t>(low, high)
                                                  : in.ConsumeIntegral<std::int32_t>();
}

std::string random_path(FuzzedDataProvider& in, const fs::path& folder) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
        return "";
    case 1:
        return (folder / "missing" / "out.wmv").string();
    case 2:
        return folder.string();
    case 3:
        return (folder / "locked" / "out.wmv").string();
    case 4:
        return (folder / std::string(in.ConsumeIntegralInRange<std::size_t>(200, 300), 'n')).string();
    case 5:
        return (folder / "\xC3\xA9t\xC3\xA9 \xE6\x98\xA0\xE5\x83\x8F \xF0\x9F\x8E\xA5.wmv").string();
    case 6:
        return (folder / "bad\xC3(utf8.wmv").string();
    case 7:
        return (folder / "read_only.wmv").string();
    case 8:
        return "/dev/full";
    default:
        return (folder / ("out" + std::to_string(in.ConsumeIntegralInRange<int>(0, 2)) + ".wmv")).string();
    }
}

// What the harness knows of the object, to check a finished file against.
struct Expectation {
    bool video_added = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool open = false;
    bool pre_pass = false;
    std::string path;
    std::size_t video_frames = 0;            // taken by the writer since OpenFile, outside the pre-pass
    std::size_t frames_sent = 0;             // every frame handed over, for the work bound
    std::size_t macroblock_frames_sent = 0;  // and their macroblocks at the first stream's size
    std::size_t audio_bytes_sent = 0;
};

// An I420 frame's size; 0 past 2^17 pixels (such as 4096 x 32), which would
// slow the fuzzer down more than they teach it.
std::size_t frame_bytes(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > (1 << 17)) return 0;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

// Returns the file's size.
std::size_t check_complete_file(const Expectation& e) {
    require(fs::is_regular_file(e.path), "CloseFile reported a complete file where none can be:", e.path);
    std::ifstream file(e.path, std::ios::binary);
    require(file.good(), "CloseFile reported a complete file that cannot be read:", e.path);
    std::vector<std::uint8_t> bytes(fs::file_size(e.path));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    require(file.gcount() == static_cast<std::streamsize>(bytes.size()), "a complete file reads short:", e.path);
    const asf_test::ParsedFile parsed = asf_test::parse_file(bytes);
    const std::string problem = fuzz::first_intolerable(parsed.problems);
    require(problem.empty(), "a complete file does not parse:", problem);
    require(parsed.properties.file_size == bytes.size(), "the header's file size differs from the file");
    std::size_t video_objects = 0;
    for (const asf_test::Assembled& object : parsed.objects)
        video_objects += object.stream_number == 1 ? 1 : 0;
    require(video_objects == e.video_frames, "video frames lost from a complete file",
            std::to_string(video_objects) + " of " + std::to_string(e.video_frames));
    return bytes.size();
}

bool may_send_frame(const Expectation& e) {
    return e.frames_sent < max_frames && e.macroblock_frames_sent < max_macroblock_frames;
}

// Mostly the exact frame size; sometimes a byte short or over.
std::size_t frame_length(FuzzedDataProvider& in, const Expectation& e) {
    std::size_t bytes = frame_bytes(e.width, e.height);
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return bytes + 1;
    case 1:
        return bytes > 0 ? bytes - 1 : 0;
    default:
        return bytes;
    }
}

void write_frame(CAsfWriter& writer, Expectation& e, const std::vector<std::uint8_t>& frame) {
    const std::int32_t result = writer.WriteSample(0, frame.data(), static_cast<std::int32_t>(frame.size()));
    trace("WriteSample(0, frame, %zu) = %d\n", frame.size(), result);
    require_status(result, 0, "WriteSample (video)");
    if (result == 0 && e.open && !e.pre_pass) ++e.video_frames;
    ++e.frames_sent;
    e.macroblock_frames_sent += std::max<std::size_t>(1, frame_bytes(e.width, e.height) / 384);
}

void write_audio(CAsfWriter& writer, Expectation& e, const std::vector<std::uint8_t>& block) {
    const std::int32_t result = writer.WriteSample(1, block.data(), static_cast<std::int32_t>(block.size()));
    trace("WriteSample(1, block, %zu) = %d\n", block.size(), result);
    require_status(result, 0, "WriteSample (audio)");
    e.audio_bytes_sent += block.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Writes past the file size limit then fail with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const ScratchFolder folder;
    fs::create_directory(folder.path() / "locked");
    fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream(folder.path() / "read_only.wmv").put('x');
    fs::permissions(folder.path() / "read_only.wmv", fs::perms::owner_read);

    FileSizeLimit disk;
    CAsfWriter writer;
    Expectation e;
    for (int step = 0; step < max_steps && in.remaining_bytes() > 0; ++step) {
        switch (static_cast<Call>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(Call::file_size)))) {
        case Call::init: {
            const std::int32_t result = writer.Init();
            trace("Init() = %d\n", result);
            require_status(result, 0, "Init");
            break;
        }
        case Call::add_video: {
            const std::int32_t width = random_dimension(in);
            const std::int32_t height = random_dimension(in);
            const std::int32_t rate = random_small_or_any(in, -1, 60);
            const std::int32_t scale = random_small_or_any(in, -1, 1001);
            const std::int32_t kbps = random_small_or_any(in, -1, 20'000);
            const std::int32_t quality = random_small_or_any(in, -1, 101);
            const std::int32_t passes = random_small_or_any(in, -1, 3);
            const std::int32_t result = writer.AddVideo(width, height, rate, scale, kbps, quality, passes);
            trace("AddVideo(%d, %d, %d, %d, %d, %d, %d) = %d\n", width, height, rate, scale, kbps, quality, passes,
                  result);
            require_status(result, 0, "AddVideo");
            if (result == 0) {
                e.pre_pass = false;  // a described stream starts outside a pre-pass
                if (!e.video_added) {
                    e.video_added = true;
                    e.width = width;
                    e.height = height;
                }
            }
            break;
        }
        case Call::add_audio: {
            const std::int32_t rate = in.PickValueInArray({8000, 16000, 22050, 32000, 44100, 48000, 0, -1, 96000});
            const std::int32_t channels = random_small_or_any(in, 0, 3);
            const std::int32_t max_kbps = random_small_or_any(in, -1, 400);
            const std::int32_t result = writer.AddAudio(rate, channels, max_kbps);
            trace("AddAudio(%d, %d, %d) = %d\n", rate, channels, max_kbps, result);
            require_status(result, 1, "AddAudio");
            break;
        }
        case Call::open_file: {
            const bool null_path = in.ConsumeProbability<float>() < 0.05f;
            const std::string path = random_path(in, folder.path());
            const std::int32_t result = writer.OpenFile(null_path ? nullptr : path.c_str());
            trace("OpenFile(%s) = %d\n", null_path ? "null" : path.c_str(), result);
            require_status(result, 0, "OpenFile");
            if (result == 0) {
                e.open = true;
                e.pre_pass = false;
                e.path = path;
                e.video_frames = 0;
            }
            break;
        }
        case Call::start_pre_pass: {
            const std::int32_t result = writer.StartPrePass();
            trace("StartPrePass() = %d\n", result);
            require_status(result, 0, "StartPrePass");
            if (result == 0) e.pre_pass = true;
            break;
        }
        case Call::end_pre_pass:
            trace("EndPrePass()\n");
            require(writer.EndPrePass() == 0, "EndPrePass did not return 0");
            e.pre_pass = false;
            break;
        case Call::write_video: {
            if (!may_send_frame(e)) break;
            std::vector<std::uint8_t> frame(frame_length(in, e));
            paint(frame, in);
            write_frame(writer, e, frame);
            break;
        }
        case Call::write_frames: {
            // A run of frames, each with an audio block of a frame's length of 48 kHz stereo.
            // Mostly a few; now and then enough for the bucket and the key-frame spacing.
            const int count = in.ConsumeIntegralInRange<int>(1, in.ConsumeBool() ? 8 : 120);
            const bool with_audio = in.ConsumeBool();
            const std::size_t audio_block = 4 * in.ConsumeIntegralInRange<std::size_t>(0, 4800);
            std::vector<std::uint8_t> frame(frame_length(in, e));
            paint(frame, in);
            std::vector<std::uint8_t> block(audio_block);
            paint(block, in);
            for (int i = 0; i < count && may_send_frame(e); ++i) {
                // Shift the picture a little each frame, so that frames differ.
                std::rotate(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() > 3 ? 3 : 0),
                            frame.end());
                write_frame(writer, e, frame);
                if (with_audio && e.audio_bytes_sent + block.size() <= max_audio_bytes) write_audio(writer, e, block);
            }
            break;
        }
        case Call::write_audio: {
            std::vector<std::uint8_t> block(in.ConsumeIntegralInRange<std::size_t>(0, 16'384));
            if (e.audio_bytes_sent + block.size() > max_audio_bytes) break;
            paint(block, in);
            write_audio(writer, e, block);
            break;
        }
        case Call::write_odd: {
            // Selectors outside 0..1, null buffers and negative sizes.
            const std::int32_t stream = in.PickValueInArray({-1, 0, 1, 2, INT32_MIN});
            const std::int32_t length = in.PickValueInArray({-1, 0, 1, INT32_MIN});
            const std::uint8_t byte = 0;
            const bool null_data = in.ConsumeBool();
            const std::int32_t result = writer.WriteSample(stream, null_data ? nullptr : &byte, length);
            trace("WriteSample(%d, %s, %d) = %d\n", stream, null_data ? "null" : "data", length, result);
            require_status(result, 0, "WriteSample (odd)");
            if (length < 0 || (null_data && length > 0)) require(result == -1, "WriteSample took an unusable buffer");
            if (result == 0 && stream == 0 && e.open && !e.pre_pass) ++e.video_frames;
            break;
        }
        case Call::close_file: {
            const std::int32_t result = writer.CloseFile();
            trace("CloseFile() = %d\n", result);
            require_status(result, 0, "CloseFile");
            if (result == 0 && e.open && e.video_added) {
                const std::size_t file_size = check_complete_file(e);
                require(writer.GetFileSize() >= file_size, "GetFileSize reports less than the finished file");
            }
            e.open = false;
            break;
        }
        case Call::close: {
            trace("Close()\n");
            writer.Close();
            const std::size_t frames_sent = e.frames_sent;
            const std::size_t macroblock_frames_sent = e.macroblock_frames_sent;
            const std::size_t audio_bytes_sent = e.audio_bytes_sent;
            e = {};
            e.frames_sent = frames_sent;
            e.macroblock_frames_sent = macroblock_frames_sent;
            e.audio_bytes_sent = audio_bytes_sent;
            break;
        }
        case Call::file_size:
            trace("GetFileSize() = %llu\n", static_cast<unsigned long long>(writer.GetFileSize()));
            break;
        case Call::fill_disk: {
            // The disk fills up a little past the end of what is written so far.
            std::error_code unknown;
            const std::uintmax_t written = e.open ? fs::file_size(e.path, unknown) : 0;
            const std::uint64_t limit = (unknown ? 0 : written) + in.ConsumeIntegralInRange<std::uint64_t>(0, 20'000);
            trace("file size limit %llu\n", static_cast<unsigned long long>(limit));
            disk.set(limit);
            break;
        }
        }
    }
    writer.Close();
    return 0;
}
