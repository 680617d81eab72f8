// asfenc's video input as the command line sets it up: --size, --rate and
// --passes from the input, then the input's remaining bytes as the file
// (regular or a pipe) that open_video tells apart as y4m or raw I420. Raw
// frames must be exactly what the size arithmetic says: as many whole frames
// as the file holds, announced ahead for a regular file, and an Error naming
// the input for a cut last frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "memory_input.h"
#include "options.h"
#include "raw_reader.h"
#include "reader_checks.h"
#include "sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool from_pipe = in.ConsumeBool();
    const bool two_passes = in.ConsumeBool();
    const bool give_size = in.ConsumeProbability<float>() < 0.9f;
    const bool give_rate = in.ConsumeProbability<float>() < 0.9f;
    const std::string size_text = in.ConsumeRandomLengthString(24);
    const std::string rate_text = in.ConsumeRandomLengthString(24);
    const std::vector<std::uint8_t> body = in.ConsumeRemainingBytes<std::uint8_t>();
    const fuzz::NamedInput input(body, from_pipe);

    std::vector<std::string_view> args{"-i", input.path(), "-o", "unused.wmv", "--passes", two_passes ? "2" : "1"};
    if (give_size) args.insert(args.end(), {"--size", size_text});
    if (give_rate) args.insert(args.end(), {"--rate", rate_text});
    const asfenc::ParseOutcome outcome = asfenc::parse_options(args);
    if (const auto* usage = std::get_if<asfenc::UsageError>(&outcome)) {
        fuzz::require(!usage->message.empty(), "a usage error without a message");
        return 0;
    }
    const auto& options = std::get<asfenc::Options>(outcome);
    if (options.size) {
        fuzz::require(options.size->width >= 1 && options.size->width <= asfenc::max_frame_dimension &&
                          options.size->height >= 1 && options.size->height <= asfenc::max_frame_dimension,
                      "--size took a size the encoder cannot take", size_text);
    }
    if (options.rate) fuzz::require(options.rate->rate >= 1 && options.rate->scale >= 1, "--rate took", rate_text);

    std::unique_ptr<asfenc::VideoSource> source;
    if (!fuzz::completes_or_explains(input.path(), [&] { source = asfenc::open_video(options); })) return 0;
    const auto* raw = dynamic_cast<const asfenc::RawI420Reader*>(source.get());
    if (raw == nullptr) return 0;  // y4m: its own fuzzer's business
    fuzz::require(options.size && source->size() == *options.size, "raw input without the size it was given");

    const std::size_t frame_bytes = asfenc::i420_frame_bytes(source->size());
    const std::size_t whole_frames = body.size() / frame_bytes;
    const bool cut_frame = body.size() % frame_bytes != 0;
    const std::optional<std::int64_t> announced = source->frame_count();
    // A pipe read twice is spooled to a regular file, which knows its length.
    fuzz::require(announced.has_value() == (!from_pipe || two_passes), "frame count known for the wrong inputs");
    if (announced)
        fuzz::require(*announced == static_cast<std::int64_t>(whole_frames), "announced a wrong frame count",
                      std::to_string(*announced) + " for " + std::to_string(whole_frames));

    fuzz::FrameBuffer frame(frame_bytes);
    std::size_t frames = 0;
    const bool clean_end = fuzz::completes_or_explains(input.path(), [&] {
        while (source->read_frame(frame.span))
            ++frames;
    });
    fuzz::require(frames == whole_frames, "read another number of frames than the input holds",
                  std::to_string(frames) + " of " + std::to_string(whole_frames));
    fuzz::require(clean_end != cut_frame, cut_frame ? "a cut last frame passed silently" : "a clean end failed");
    return 0;
}
