#include "platform/foundation/Allocator.h"

#include <malloc.h>

namespace platform {

void tuneAllocatorForSearches() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers bring allocators of their own, which ignore these settings.
    constexpr int kKeptAtTheTop = 16 << 20;
    constexpr int kLargestFromTheHeap = 4 << 20;
    ::mallopt(M_TOP_PAD, kKeptAtTheTop);
    ::mallopt(M_MMAP_THRESHOLD, kLargestFromTheHeap);
#endif
}

void returnFreedMemory() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ::malloc_trim(0);
#endif
}

}  // namespace platform
