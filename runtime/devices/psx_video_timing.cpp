// psx_video_timing.cpp - the NTSC/PAL timing standard and the three values
// derived from it. A switch rewrites all three at once, so a reader never sees
// a mix of the two standards.
#include "devices/psx_video_timing.h"

uint32_t g_psx_vblank_cycles   = PSX_NTSC_CYCLES_PER_FRAME;
uint32_t g_psx_hblank_cycles   = PSX_NTSC_CYCLES_PER_LINE;
uint32_t g_psx_lines_per_frame = PSX_NTSC_LINES_PER_FRAME;

static int32_t  s_pal;          // 0 NTSC, 1 PAL
static uint32_t s_generation;   // switches so far

int32_t psx_video_timing_set_pal(int32_t pal)
{
    const int32_t want = pal != 0 ? 1 : 0;
    if (want == s_pal) return 0;
    s_pal = want;
    ++s_generation;
    g_psx_vblank_cycles   = want ? PSX_PAL_CYCLES_PER_FRAME : PSX_NTSC_CYCLES_PER_FRAME;
    g_psx_hblank_cycles   = want ? PSX_PAL_CYCLES_PER_LINE : PSX_NTSC_CYCLES_PER_LINE;
    g_psx_lines_per_frame = want ? PSX_PAL_LINES_PER_FRAME : PSX_NTSC_LINES_PER_FRAME;
    return 1;
}

int32_t psx_video_timing_is_pal(void) { return s_pal; }

uint32_t psx_video_timing_generation(void) { return s_generation; }
