/*
 * Probes the output path with filesystem queries and access, and throws at the first obstacle;
 * nothing is created or opened.
 */
#include "output_check.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "error.h"

namespace asfenc {

void check_output_writable(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path output(path);
    // A bare file name has an empty parent path, which stands for the current folder.
    fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::error_code status;
    auto fail = [&](const std::string& why) { return Error("cannot write '" + path + "': " + why); };
    if (!fs::is_directory(folder, status)) {
        throw fail("the folder '" + folder.string() + "' does not exist; create it first");
    }
    if (fs::is_directory(output, status)) throw fail("it is a folder; give a file name");
    bool exists = fs::exists(output, status);
    if (exists && access(path.c_str(), W_OK) != 0) {
        throw fail("the file is read-only; check its permissions");
    }
    // Creating an entry takes both write and search permission on the folder; for an existing file
    // the folder is not tested.
    if (!exists && access(folder.c_str(), W_OK | X_OK) != 0) {
        throw fail("the folder '" + folder.string() + "' is not writable; check its permissions");
    }
}

}  // namespace asfenc
