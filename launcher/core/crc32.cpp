// crc32.cpp - the launcher's CRC-32 (reflected polynomial 0xEDB88320,
// initial value and final complement 0xFFFFFFFF), one table lookup per byte.
//
// The table is built by the first caller under a once-flag, so the window
// thread and any other caller see it whole.
#include "core/launcher_hashes.h"

#include "platform/plat_thread.h"

//---- state ------------------------------------------------------------------------------------------------
static uint32_t s_table[256];
static PlatOnce s_table_ready = PLAT_ONCE_INIT;

static void crc32_build_table(void*)
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_table[i] = c;
    }
}

uint32_t morvexui_crc32_compute(const void* data, uint64_t n)
{
    if (data == nullptr || n == 0) return 0;
    plat_once(&s_table_ready, crc32_build_table, nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < n; i++) crc = s_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
