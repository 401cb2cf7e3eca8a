// gpu.h - the GPU core as the rest of the runtime sees it: reset and the
// power-on video mode, the GP1 control port, GPUSTAT and GPUREAD (declared in
// psx_devices.h with GP0), the CPU-visible VRAM, the displayed area
// (GpuDisplayInfo), the vblank event and the hand-off of each frame to the
// host's present callback.
//
// VRAM is 1024 x 512 16-bit pixels, row-major (pixel (x, y) at y * 1024 + x),
// red in bits 0-4, bit 15 the mask flag. All entry points run on the
// emulation thread; the present callback runs inside the vblank event (or
// inside an interrupt check when a present was deferred) and may run the whole
// host frame before returning.
#pragma once
#include <cstdint>

#include "psx_devices.h"

inline constexpr uint32_t GPU_VRAM_WIDTH = 1024;
inline constexpr uint32_t GPU_VRAM_HEIGHT = 512;
inline constexpr uint32_t GPU_VRAM_BYTES = GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * 2;

// What the guest displays, for scan-out, presentation, widescreen, save
// states and diagnostics.
struct GpuDisplayInfo {
    uint32_t x, y;              // VRAM start of the displayed area
    uint32_t width;             // visible width in pixels
    uint32_t height;            // visible lines that carry picture
    uint32_t frame_height;      // lines of the output frame
    uint32_t top_pad;           // black lines above the picture (24-bit frames)
    uint32_t crop_top;          // picture lines above the standard window not shown (24-bit frames)
    int32_t  center_offset;     // picture centre minus standard window centre, output lines
    uint32_t is_24bit;
    uint32_t display_disabled;
};
static_assert(sizeof(GpuDisplayInfo) == 40, "ten 32-bit fields");

// One frame's split-screen trace, filled during the frame by the widescreen layer.
struct GpuSplitTrace {
    uint8_t  left_seen;
    uint8_t  right_seen;
    uint16_t width;
    uint16_t height;
};

typedef void (*GpuVblankCallback)(void);

//---- lifecycle ---------------------------------------------------------------------------
void gpu_init(void);                           // full reset, then the power-on video mode
void gpu_set_power_on_video_mode(int32_t pal); // stored, applied now and by every gpu_init
void gpu_reset_state(int32_t full);            // full: VRAM cleared too (GP1 00 is a soft reset)

//---- VRAM and debug getters ---------------------------------------------------------------
uint16_t* gpu_get_vram(void);
void*     gpu_get_vram_ptr(void);      // nothing calls this in this build
uint32_t  gpu_get_vram_bytes(void);    // 0x100000; nothing calls this in this build
// 0 outside VRAM; else the pixel through the active backend (sees a newer GPU-side copy).
uint16_t  gpu_vram_peek(uint32_t x, uint32_t y);
// left, top, right, bottom, offset x, offset y.
void      gpu_get_draw_area(int32_t out[6]);
void      gpu_get_crtc_debug(int32_t* x1, int32_t* x2, int32_t* y1, int32_t* y2, int32_t* hres1, int32_t* hres2);

//---- display and vblank --------------------------------------------------------------------
void    gpu_get_display_info(GpuDisplayInfo* out);
void    gpu_vblank_tick(void);                    // the GPU's part of the vblank event (raises IRQ 0)
void    gpu_set_vblank_callback(GpuVblankCallback cb);
int32_t gpu_vblank_flush_present(void);           // runs owed presents when safe; returns those left
void    gpu_vblank_clear_deferred_present(void);
void    gpu_vblank_release_present_flush_guard(void);
int32_t gpu_vblank_arm_deferred_present(void);    // nothing calls this in this build
int32_t gpu_vblank_present_pending(void);         // nothing calls this in this build

//---- state read by other subsystems ------------------------------------------------------------
extern uint64_t g_pollhack_vblank_count;   // vblanks faked by the GPUSTAT poll hack
// The draw-offset commands (GP0 0xE5) of the previous frame: the lowest and
// highest Y offset and their count, latched at each vblank (0 and 0 while
// that frame had none).
extern int32_t  g_doff_min_last, g_doff_max_last;
extern uint32_t g_doff_cnt_last;
// The last four distinct display X starts seen by GP1 05, oldest first.
extern uint32_t ws_fb_base[4];
extern uint32_t ws_fb_n;
// Split-screen trace of this and the last frame, and the ages (in frames) since
// each half of the recent split size was seen; 255 = never / saturated.
extern GpuSplitTrace gpu_split_trace_this;
extern GpuSplitTrace gpu_split_trace_last;
extern uint8_t split_recent_left_age;
extern uint8_t split_recent_right_age;
