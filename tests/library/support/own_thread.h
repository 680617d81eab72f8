// A thread of its own for a test's body, and what it ended with.
#pragma once

#include <cstdint>

namespace support {

// Runs body(argument) on a new thread and waits for the thread to end. Returns
// the value the thread ended with: 0 when the body returned, or the value the
// thread was ended with (scripted::thread_exit_value()).
std::uintptr_t run_on_own_thread(void (*body)(void*), void* argument);

}  // namespace support
