/*
** plat_memory_posix.cpp -- plat_memory.h on anonymous private mappings with
** MAP_NORESERVE (no swap is set aside; pages arrive zeroed on first touch).
*/
#include "platform/plat_memory.h"

#include <sys/mman.h>

void* plat_reserve_zeroed(size_t bytes)
{
    if (bytes == 0) return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void plat_prefault(void* area, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    // Faults the pages in as a write would, without the write (older kernels
    // answer EINVAL and the pages arrive on first touch as before).
    if (area != nullptr && bytes != 0) (void)madvise(area, bytes, MADV_POPULATE_WRITE);
#else
    (void)area;
    (void)bytes;
#endif
}

void plat_release(void* area, size_t bytes)
{
    if (area != nullptr && bytes != 0) munmap(area, bytes);
}
