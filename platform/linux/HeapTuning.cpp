/*
 * Limits and trims glibc's malloc heap; with another C library both functions do nothing.
 */
#include "platform/linux/HeapTuning.h"

#include <malloc.h>

namespace corvella::platform {

void tuneHeap() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 2);
#endif
}

void releaseFreeHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace corvella::platform
