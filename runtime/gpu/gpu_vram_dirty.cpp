// gpu_vram_dirty.cpp - the VRAM row mask behind incremental save states.
//
// The mask only ever over-reports: s_all stands for "every row", set by a
// full reset, a whole-VRAM upload or any rectangle of 512 rows or more, and
// stays until a save or load has synchronised its mirror and clears it.
#include "gpu/gpu_vram_dirty.h"

#include <cstdlib>
#include <cstring>

int32_t g_psx_vram_dirty_tracking = 0;

static uint64_t s_mask[8];   // bit r = VRAM row r
static int32_t  s_all = 1;   // every row counts as dirty, whatever the mask says
static int32_t  s_verify = -1;   // cached PSX_NET_VRAM_DIRTY_VERIFY, -1 = not read yet

static void set_everything(void)
{
    s_all = 1;
    std::memset(s_mask, 0xFF, sizeof s_mask);
}

void gpu_vram_dirty_set_tracking(int32_t on)
{
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        set_everything();
    } else {
        s_all = 0;
        g_psx_vram_dirty_tracking = 0;
        std::memset(s_mask, 0, sizeof s_mask);
    }
}

int32_t gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(uint32_t row)
{
    row &= 511;
    s_mask[row >> 6] |= uint64_t{1} << (row & 63);
}

void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count)
{
    if (!g_psx_vram_dirty_tracking) return;
    if (count >= 512) {
        set_everything();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int32_t x, uint32_t y, int32_t w, int32_t h)
{
    (void)x;
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    gpu_vram_dirty_mark_rows(y, static_cast<uint32_t>(h));
}

void gpu_vram_dirty_mark_all(void)
{
    if (g_psx_vram_dirty_tracking) set_everything();
}

void gpu_vram_dirty_clear(void)
{
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 0;
    std::memset(s_mask, 0, sizeof s_mask);
}

int32_t gpu_vram_dirty_any(void)
{
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

int32_t gpu_vram_dirty_row_count(void)
{
    if (!g_psx_vram_dirty_tracking || s_all) return 512;
    int32_t n = 0;
    for (uint64_t w : s_mask) n += __builtin_popcountll(w);
    return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int32_t gpu_vram_dirty_verify_enabled(void)
{
    if (s_verify < 0) {
        const char* v = std::getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}
