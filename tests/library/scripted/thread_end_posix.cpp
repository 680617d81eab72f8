/*
 * Ends the calling POSIX thread with pthread_exit, passing thread_exit_value() to whoever joins
 * it.
 */
#include <pthread.h>

#include "script.h"

namespace scripted {

void end_calling_thread() { pthread_exit(reinterpret_cast<void*>(thread_exit_value())); }

}  // namespace scripted
