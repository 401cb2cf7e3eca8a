// psx_ram_geometry.cpp - the active RAM size: 2 MiB (the console) or 8 MiB
// (asked for by a plug-in). A request takes effect at the next memory
// start-up; between start-ups the size never changes.
#include "psx_memory.h"

uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;

static int s_ram_8mb_requested;

int psx_mod_set_main_ram_8mb(int flag)
{
    s_ram_8mb_requested = flag ? 1 : 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

uint32_t psx_ram_apply_size_request(void)
{
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000 : 0x200000;
    g_psx_ram_mask = g_psx_ram_size - 1;
    return g_psx_ram_mask;
}

uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > 0x200000; }
