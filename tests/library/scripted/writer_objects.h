// The writer side of the scripted runtime: writer, its inputs and their
// formats, the advanced and preprocessing views, samples and the file sink.
#pragma once

#include "object.h"

namespace scripted {

IWMWriter* make_writer(ScriptedRuntime& runtime);
IWMWriterFileSink* make_file_sink(ScriptedRuntime& runtime);

}  // namespace scripted
