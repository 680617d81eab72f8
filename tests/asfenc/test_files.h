// Small helpers for tests that read files: anonymous temporary files and a
// folder removed at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "input_file.h"

namespace asfenc::testing {

// An unnamed temporary file holding bytes, positioned at its start.
inline InputFile file_holding(std::span<const uint8_t> bytes) {
    // The system deletes this file when the stream is closed, so no cleanup by name is needed.
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) throw std::runtime_error("no temporary file");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Besides moving to the start, this gives the repositioning that C requires between writing
    // and reading on one stream.
    std::rewind(stream);
    return InputFile::adopt(stream, "'test input'");
}

inline InputFile file_holding(std::string_view text) {
    return file_holding(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Copying is disabled because two objects would own one folder, and the first to be destroyed
// would remove it under the other.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "asfenc-test-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so the string must be writable and path_
        // can be set only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The overload with an error code does not report a failed removal by throwing, which
        // inside a destructor would end the program.
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(std::string_view name, std::span<const uint8_t> bytes) const {
        std::string path = (path_ / name).string();
        // Creates the file or empties an existing one; a folder within the name must already
        // exist.
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
        std::fclose(stream);
        return path;
    }
    // Only builds the name and creates nothing, so it also serves for files meant to be missing.
    std::string path(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace asfenc::testing
