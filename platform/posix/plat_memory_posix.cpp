/*
** plat_memory_posix.cpp -- plat_memory.h on anonymous private mappings with
** MAP_NORESERVE (no swap is set aside; pages arrive zeroed on first touch).
*/
#include "platform/plat_memory.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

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

void plat_zero_fill(void* area, size_t bytes)
{
    if (area == nullptr || bytes == 0) return;
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* const p = static_cast<unsigned char*>(area);
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    // Below sixteen pages a plain clear is cheaper than the mapping change.
    if (last <= first || last - first < 16 * page) {
        std::memset(p, 0, bytes);
        return;
    }
    auto* const mid = reinterpret_cast<unsigned char*>(first);
    auto* const end = reinterpret_cast<unsigned char*>(last);
    // A fixed anonymous mapping replaces the pages whatever backed them
    // before (a program's zero-initialised data, the heap), so they read as
    // zero without being written.  Where the system refuses, they are cleared.
    void* const got = mmap(mid, last - first, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (got != static_cast<void*>(mid)) std::memset(mid, 0, last - first);
    std::memset(p, 0, static_cast<size_t>(mid - p));
    std::memset(end, 0, static_cast<size_t>(p + bytes - end));
}
