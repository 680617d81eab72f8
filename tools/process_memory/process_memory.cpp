#include "process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#define ASFW_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ASFW_HEAP_FROM_SANITIZER 1
#endif
#endif

#if defined(ASFW_HEAP_FROM_SANITIZER)
// Declared here: g++ ships the sanitizer runtime without its interface headers.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace asfw::memory {

std::uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t total_pages = 0;
    std::uint64_t resident_pages = 0;
    if (!(statm >> total_pages >> resident_pages)) {
        return 0;
    }
    return resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t live_heap_bytes() {
#if defined(ASFW_HEAP_FROM_SANITIZER)
    // The sanitizer replaces the allocator; glibc's counters would read 0.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    // Small blocks in use plus the large ones mapped on their own.
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace asfw::memory
