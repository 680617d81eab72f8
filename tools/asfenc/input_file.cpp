/*
 * Wraps a C stream so that failures become Error with the input's name in the message. Reading
 * moves the stream's one position forward, which seek, position and remaining share.
 */
#include "input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "error.h"

namespace asfenc {

InputFile InputFile::open(const std::string& path) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        throw Error("cannot open '" + path + "': " + std::strerror(errno) + "; check the path and its permissions");
    }
    return InputFile(stream, true, "'" + path + "'");
}

InputFile InputFile::adopt(std::FILE* stream, std::string name) { return InputFile(stream, true, std::move(name)); }

InputFile InputFile::standard_input() { return InputFile(stdin, false, "standard input"); }

size_t InputFile::read(std::span<uint8_t> data) {
    size_t total = 0;
    // A pipe may deliver less than asked, so reading goes on until fread returns nothing. A short
    // total therefore means the end, as a failure throws below.
    while (total < data.size()) {
        size_t got = std::fread(data.data() + total, 1, data.size() - total, stream_.get());
        total += got;
        if (got == 0) break;
    }
    if (std::ferror(stream_.get())) {
        throw Error("reading " + name_ + " failed: " + std::strerror(errno));
    }
    return total;
}

std::optional<uint8_t> InputFile::read_byte() {
    int c = std::fgetc(stream_.get());
    // EOF stands for both the end and a failure; only ferror tells them apart.
    if (c == EOF) {
        if (std::ferror(stream_.get())) {
            throw Error("reading " + name_ + " failed: " + std::strerror(errno));
        }
        return std::nullopt;
    }
    return static_cast<uint8_t>(c);
}

void InputFile::seek(int64_t offset) {
    if (fseeko(stream_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        throw Error("cannot go back in " + name_ + ": " + std::strerror(errno));
    }
}

// Gives -1 where the stream has no position, such as a pipe; remaining() turns that into nullopt.
int64_t InputFile::position() { return static_cast<int64_t>(ftello(stream_.get())); }

std::optional<int64_t> InputFile::remaining() {
    struct stat info {};
    // Pipes and terminals have no size to subtract from.
    if (fstat(fileno(stream_.get()), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    int64_t here = position();
    if (here < 0) return std::nullopt;
    return static_cast<int64_t>(info.st_size) - here;
}

}  // namespace asfenc
