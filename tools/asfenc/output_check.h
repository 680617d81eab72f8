// Checks up front that the output file can be written: the writer only
// finds out once the encoding has begun.
#pragma once

#include <string>

namespace asfenc {

// Throws Error naming the path and what to do when its folder is missing
// or not writable, or when the path is a folder or a read-only file.
void check_output_writable(const std::string& path);

}  // namespace asfenc
