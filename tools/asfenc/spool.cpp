/*
 * Copies what is left of the source, block by block, into an unlinked temporary file and returns
 * that file set to its start. The source is used up afterwards.
 */
#include "spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error.h"

namespace asfenc {

InputFile spool_to_temporary_file(InputFile& source) {
    const char* folder = std::getenv("TMPDIR");
    std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    std::string name = dir + "/asfenc-spool-XXXXXX";
    auto fail = [&](const std::string& what) {
        return Error(what + " in " + dir + ": " + std::strerror(errno) +
                     "; set TMPDIR to a folder with room, or use --passes 1");
    };
    // mkstemp writes the chosen name over the X characters, so name must be a modifiable string.
    int fd = mkstemp(name.data());
    if (fd < 0) throw fail("cannot create a temporary copy of " + source.name());
    // The open descriptor keeps the data alive without a name, so nothing stays behind even if the
    // program is killed.
    unlink(name.c_str());
    std::FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        close(fd);
        throw fail("cannot open a temporary copy of " + source.name());
    }
    InputFile copy = InputFile::adopt(stream, source.name() + " (copied for two passes)");
    std::vector<uint8_t> block(1 << 20);
    while (size_t got = source.read(block)) {
        if (std::fwrite(block.data(), 1, got, stream) != got) {
            throw fail("cannot copy " + source.name() + " to a temporary file");
        }
    }
    // fwrite may leave the last bytes buffered, so a full disk can show up only here.
    if (std::fflush(stream) != 0) throw fail("cannot copy " + source.name() + " to a temporary file");
    copy.seek(0);
    return copy;
}

}  // namespace asfenc
