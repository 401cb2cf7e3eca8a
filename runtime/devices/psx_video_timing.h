// psx_video_timing.h - the video timing standard (NTSC or PAL): guest cycles
// per frame, per line, and lines per frame.
//
// The root counters' horizontal-blank source, the vblank scheduler and the
// host's frame pacing read the three values below; the GPU switches the
// standard (GP1 08, its resets, the power-on mode and snapshot loads). NTSC is
// in force until the first switch. The three values are independent constants
// of each standard (a frame is not lines x cycles per line). Emulation thread
// only.
#pragma once
#include <cstdint>

inline constexpr uint32_t PSX_NTSC_CYCLES_PER_FRAME = 564480;
inline constexpr uint32_t PSX_NTSC_CYCLES_PER_LINE  = 2146;
inline constexpr uint32_t PSX_NTSC_LINES_PER_FRAME  = 263;
inline constexpr uint32_t PSX_PAL_CYCLES_PER_FRAME  = 677376;
inline constexpr uint32_t PSX_PAL_CYCLES_PER_LINE   = 2157;
inline constexpr uint32_t PSX_PAL_LINES_PER_FRAME   = 314;

extern uint32_t g_psx_vblank_cycles;     // guest cycles per frame
extern uint32_t g_psx_hblank_cycles;     // guest cycles per line
extern uint32_t g_psx_lines_per_frame;

// Selects PAL (pal != 0) or NTSC. Returns 1 when the standard changed (the
// generation is bumped and the three values set), 0 when it was in force.
int32_t  psx_video_timing_set_pal(int32_t pal);
int32_t  psx_video_timing_is_pal(void);
// Bumped on every switch; the host compares it to notice one.
uint32_t psx_video_timing_generation(void);
