#include <pthread.h>

#include <cstdlib>

#include "own_thread.h"

namespace support {
namespace {

struct Task {
    void (*body)(void*);
    void* argument;
};

}  // namespace

std::uintptr_t run_on_own_thread(void (*body)(void*), void* argument) {
    Task task{body, argument};
    pthread_t thread{};
    const auto run = [](void* raw) -> void* {
        const auto* started = static_cast<Task*>(raw);
        started->body(started->argument);
        return nullptr;
    };
    if (pthread_create(&thread, nullptr, run, &task) != 0) {
        std::abort();  // a test machine that cannot start a thread cannot run this test
    }
    void* ended_with = nullptr;
    pthread_join(thread, &ended_with);
    return reinterpret_cast<std::uintptr_t>(ended_with);
}

}  // namespace support
