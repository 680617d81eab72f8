// asfenc's y4m reader on any bytes, from a regular file or a pipe: a bad
// header, frame marker or truncation gets an Error naming the input; a good
// header gives a size the encoder takes; frames never come from bytes the
// input does not hold; a rewound file gives the same frames again.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory_input.h"
#include "reader_checks.h"
#include "y4m_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool from_pipe = (data[0] & 1) != 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    asfenc::InputFile file = fuzz::input_file(body, from_pipe);
    const std::string name = file.name();
    if (!from_pipe) {
        const std::string_view start(reinterpret_cast<const char*>(body.data()),
                                     std::min(body.size(), asfenc::y4m_magic.size()));
        fuzz::require(asfenc::looks_like_y4m(file) == (start == asfenc::y4m_magic),
                      "looks_like_y4m disagrees with the first bytes");
        fuzz::require(file.position() == 0, "looks_like_y4m moved the file");
    }

    std::unique_ptr<asfenc::Y4mReader> reader;
    if (!fuzz::completes_or_explains(name, [&] { reader = std::make_unique<asfenc::Y4mReader>(std::move(file)); }))
        return 0;
    const asfenc::FrameSize frame_size = reader->size();
    fuzz::require(frame_size.width >= 1 && frame_size.width <= asfenc::max_frame_dimension && frame_size.height >= 1 &&
                      frame_size.height <= asfenc::max_frame_dimension,
                  "the header gave a size the encoder cannot take");
    fuzz::require(reader->rate().rate >= 1 && reader->rate().scale >= 1, "the header gave a rate below 1");

    const std::size_t frame_bytes = asfenc::i420_frame_bytes(frame_size);
    fuzz::FrameBuffer frame(frame_bytes);
    std::vector<std::uint64_t> frames;
    fuzz::completes_or_explains(name, [&] {
        while (reader->read_frame(frame.span))
            frames.push_back(fuzz::fingerprint(frame.span));
    });
    // Each frame is its bytes plus at least "FRAME\n".
    fuzz::require(frames.size() * (frame_bytes + 6) <= body.size(), "more frames than the input holds",
                  std::to_string(frames.size()) + " of " + std::to_string(frame_bytes) + " bytes");
    if (from_pipe) return 0;

    std::size_t again = 0;
    fuzz::completes_or_explains(name, [&] {
        reader->rewind();
        while (again < frames.size() && reader->read_frame(frame.span)) {
            fuzz::require(fuzz::fingerprint(frame.span) == frames[again], "a rewound file gives another frame",
                          std::to_string(again + 1));
            ++again;
        }
    });
    fuzz::require(again == frames.size(), "a rewound file gives fewer frames");
    return 0;
}
