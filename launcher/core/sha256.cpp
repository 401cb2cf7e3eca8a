// sha256.cpp - the launcher's SHA-256 (FIPS 180-4) over one buffer: the
// runtime's SHA-256, one implementation for the whole program.
#include "core/launcher_hashes.h"

#include "disc/psx_sha256.h"

void morvexui_sha256_compute(const void* data, uint64_t n, uint8_t out[32])
{
    static const uint8_t none = 0;
    psx_sha256_compute(data != nullptr ? data : &none, data != nullptr ? n : 0, out);
}
