// Fuzz input bytes as one of asfenc's InputFiles: a regular file (seekable,
// with a size, as a file named on the command line) or a pipe (neither, as
// standard input from another program).
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "input_file.h"

namespace fuzz {

[[noreturn]] inline void harness_failed(const char* what) {
    std::perror(what);
    std::abort();
}

// A file that lives in memory only; the caller closes the descriptor.
inline int memory_file(std::span<const std::uint8_t> bytes) {
    const int fd = memfd_create("fuzz_input", MFD_CLOEXEC);
    if (fd < 0) harness_failed("memfd_create");
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) harness_failed("write to the memory file");
        done += static_cast<std::size_t>(wrote);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) harness_failed("lseek on the memory file");
    return fd;
}

// A pipe's read end. The whole input sits in the pipe's buffer before
// reading starts, so no writer thread is needed; inputs past the largest
// pipe buffer are cut.
inline int pipe_holding(std::span<const std::uint8_t> bytes) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) harness_failed("pipe2");
    if (bytes.size() > 65536) fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(bytes.size()));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(ends[1], bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    close(ends[1]);
    if (fcntl(ends[0], F_SETFL, 0) != 0) harness_failed("fcntl on the pipe");
    return ends[0];
}

// The input as a stream the reader takes over.
inline asfenc::InputFile input_file(std::span<const std::uint8_t> bytes, bool as_pipe) {
    const int fd = as_pipe ? pipe_holding(bytes) : memory_file(bytes);
    std::FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) harness_failed("fdopen");
    return asfenc::InputFile::adopt(stream, as_pipe ? "'fuzz pipe'" : "'fuzz input'");
}

// The input under a path, for readers that open a file by name; closes at the end of scope.
class NamedInput {
public:
    NamedInput(std::span<const std::uint8_t> bytes, bool as_pipe)
        : fd_(as_pipe ? pipe_holding(bytes) : memory_file(bytes)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
    ~NamedInput() { close(fd_); }
    NamedInput(const NamedInput&) = delete;
    NamedInput& operator=(const NamedInput&) = delete;

    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

}  // namespace fuzz
