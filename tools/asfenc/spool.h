// Copies a stream that cannot be read twice (a pipe) into a temporary file
// that can, for the two passes.
#pragma once

#include "input_file.h"

namespace asfenc {

// The copy lives in $TMPDIR (or /tmp), is removed from the folder at once
// and vanishes when the returned file is closed. Throws Error when the
// copy cannot be written.
InputFile spool_to_temporary_file(InputFile& source);

}  // namespace asfenc
