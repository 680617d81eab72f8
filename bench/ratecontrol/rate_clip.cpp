// Writes the changing test clip: its raw frames (I420), or a file through
// CAsfWriter in one bitrate mode.
//   rate_clip source OUT.yuv [WxH]
//   rate_clip write OUT.wmv KBPS QUALITY PASSES [WxH]
// The clip's frame size and rate go to standard output as "WxH@FPS frames".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "clip_writer.h"

namespace {

// "WxH" into the shape; false when it is not that form.
bool parse_size(const char* text, rc::test::ClipShape& shape) {
    int width = 0;
    int height = 0;
    char x = 0;
    if (std::sscanf(text, "%d%c%d", &width, &x, &height) != 3 || x != 'x' || width < 1 || height < 1) return false;
    shape.width = width;
    shape.height = height;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    rc::test::ClipShape shape;
    const std::string command = argc > 1 ? argv[1] : "";
    const int size_at = command == "source" ? 3 : 6;
    if (argc == size_at + 1 && !parse_size(argv[size_at], shape)) {
        std::fprintf(stderr, "rate_clip: frame size %s is not WxH\n", argv[size_at]);
        return 2;
    }
    if (command == "source" && argc >= 3 && argc <= 4) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 0; i < shape.frames(); ++i) {
            const auto frame = rc::test::clip_frame(shape, i);
            out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        }
        std::printf("%dx%d@%d %d\n", shape.width, shape.height, shape.rate, shape.frames());
        return out ? 0 : 1;
    }
    if (command == "write" && argc >= 6 && argc <= 7) {
        rc::test::ModeSpec mode;
        mode.kbps = std::atoi(argv[3]);
        mode.quality = std::atoi(argv[4]);
        mode.passes = std::atoi(argv[5]);
        mode.pre_pass = mode.passes == 2;
        std::string error;
        if (!rc::test::write_clip(argv[2], shape, mode, &error)) {
            std::fprintf(stderr, "rate_clip: %s failed\n", error.c_str());
            return 1;
        }
        std::printf("%dx%d@%d %d\n", shape.width, shape.height, shape.rate, shape.frames());
        return 0;
    }
    std::fprintf(stderr, "usage: rate_clip source OUT.yuv [WxH] | rate_clip write OUT.wmv KBPS QUALITY PASSES [WxH]\n");
    return 2;
}
