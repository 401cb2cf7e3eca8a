// gpu_color.h - displayed VRAM as host colours outside the renderer
// backends: single display pixels (the host's software present path,
// screenshots, save-state thumbnails) through the configured screen colour
// model, and whole 24-bit (movie) frames staged as 32-bit pixels, with the
// bookkeeping that keeps 24-bit presentation steady: how far the current
// movie frame has been uploaded and a short hold of presents after the
// display height changes. Emulation thread only.
#pragma once
#include <cstdint>

#include "gpu/gpu.h"

//---- screen colour model ---------------------------------------------------------------------
// Kinds 4 and above become raw; a change makes the next display pixel rebuild
// the table (PSX_SCREEN, when it names a kind, overrides at each rebuild).
void     gpu_set_screen_kind(uint32_t kind);
uint32_t gpu_screen_kind(void);   // the configured kind

//---- display pixels (positions inside the displayed area; beyond it they wrap) ----------------
void     gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t px, uint32_t py, uint8_t* r, uint8_t* g,
                               uint8_t* b);
// The same from a saved 1024 x 512 image instead of the live VRAM.
void     gpu_display_pixel_rgb_in(const uint16_t* image, const GpuDisplayInfo* info, uint32_t px, uint32_t py,
                                  uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t px, uint32_t py);   // 0xFFRRGGBB
// Pixels 0..count-1 of display row py as gpu_display_pixel_argb gives them,
// one row at a time (the colour table looked up once, not per pixel).
void     gpu_display_row_argb(const GpuDisplayInfo* info, uint32_t py, uint32_t* out, uint32_t count);
int32_t  gpu_display_is_depth24(void);

//---- 24-bit presentation ------------------------------------------------------------------------
// The whole frame_height x width frame as 0xFFRRGGBB, black around the
// picture and in the trailing margin (0..64 columns); returns the picture
// lines written (0 when nothing was written or there is no picture).
uint32_t gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, uint32_t width, uint32_t margin);
void     gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t count);
int32_t  gpu_depth24_present_hold_tick(void);   // 1: skip this vblank's present
void     gpu_depth24_upload_span_reset(void);
void     gpu_depth24_on_savestate_loaded(void);
// How many of n 24-bit pixels from VRAM x on lie inside the uploaded span;
// nothing in this build calls it.
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t n);
