#include <windows.h>

#include <cstdlib>

#include "own_thread.h"

namespace support {
namespace {

struct Task {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI run(void* raw) {
    const auto* started = static_cast<Task*>(raw);
    started->body(started->argument);
    return 0;
}

}  // namespace

std::uintptr_t run_on_own_thread(void (*body)(void*), void* argument) {
    Task task{body, argument};
    HANDLE thread = CreateThread(nullptr, 0, run, &task, 0, nullptr);
    if (thread == nullptr) {
        std::abort();  // a test machine that cannot start a thread cannot run this test
    }
    WaitForSingleObject(thread, INFINITE);
    DWORD ended_with = 0;
    GetExitCodeThread(thread, &ended_with);
    CloseHandle(thread);
    return ended_with;
}

}  // namespace support
