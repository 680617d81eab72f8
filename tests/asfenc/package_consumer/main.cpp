// A program outside the project that links the installed library and writes
// a short file with it: the proof that the installed package is usable.
#include <asf_writer.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer OUT.wmv\n");
        return 2;
    }
    CAsfWriter writer;
    if (writer.Init() != 0 || writer.AddVideo(64, 48, 25, 1, 200, 0, 1) != 0 || writer.OpenFile(argv[1]) != 0) {
        std::fprintf(stderr, "consumer: setting up the writer failed\n");
        writer.Close();
        return 1;
    }
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 128);
    for (int i = 0; i < 5; ++i) {
        frame[static_cast<size_t>(i)] = 235;  // not quite still
        writer.WriteSample(0, frame.data(), static_cast<int32_t>(frame.size()));
    }
    writer.CloseFile();
    uint64_t size = writer.GetFileSize();
    writer.Close();
    return size > 0 ? 0 : 1;
}
