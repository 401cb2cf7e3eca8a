// crc32.cpp - the launcher's CRC-32 over one buffer: the runtime's CRC-32
// (reflected polynomial 0xEDB88320, the zlib form), one implementation for
// the whole program.
#include "core/launcher_hashes.h"

#include "disc/crc32.h"

uint32_t morvexui_crc32_compute(const void* data, uint64_t n)
{
    if (data == nullptr || n == 0) return 0;
    return crc32_compute(data, n);
}
