/*
 * Ends the calling Windows thread with ExitThread, using thread_exit_value() as exit code.
 */
#include "script.h"

namespace scripted {

void end_calling_thread() { ExitThread(static_cast<DWORD>(thread_exit_value())); }

}  // namespace scripted
