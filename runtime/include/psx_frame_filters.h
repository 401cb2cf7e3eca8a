// psx_frame_filters.h - two CPU filters on a finished 32-bit frame, in place:
// the frame blend (each frame averaged with the previous one) and the flash
// guard (limits sudden changes of overall brightness).
//
// Each filter keeps its state in an object the caller creates and destroys;
// any thread may use an object it owns. Pixels are 4 bytes: three colour
// channels, then alpha. Frames are a pointer, a size in pixels and a row
// stride in bytes (at least width x 4).
#pragma once
#include <cstdint>

struct MorvexFrameBlend;
struct MorvexFlashGuard;

struct MorvexFlashGuardStats {
    uint64_t frames, limited_frames, reversals;
    int32_t  largest_step;
    int32_t  flicker_active;   // the flicker countdown is running
};

MorvexFrameBlend* morvex_frame_blend_create(void);   // null when out of memory
void morvex_frame_blend_destroy(MorvexFrameBlend* fb);
void morvex_frame_blend_reset(MorvexFrameBlend* fb);
// 1 when the frame was blended with the previous one (which it then replaces).
int  morvex_frame_blend_apply(MorvexFrameBlend* fb, void* pixels, int width, int height, int stride_bytes);
// The same, but the stored frame is kept as it is.
int  morvex_frame_blend_apply_holding(MorvexFrameBlend* fb, void* pixels, int width, int height,
                                      int stride_bytes);

MorvexFlashGuard* morvex_flash_guard_create(void);   // limit 12; null when out of memory
void morvex_flash_guard_destroy(MorvexFlashGuard* fg);
void morvex_flash_guard_set_limit(MorvexFlashGuard* fg, int limit);   // clamped to 0..255
int  morvex_flash_guard_get_limit(const MorvexFlashGuard* fg);        // 0 for null
void morvex_flash_guard_reset(MorvexFlashGuard* fg);
// 1 when the frame's brightness change was limited.
int  morvex_flash_guard_apply(MorvexFlashGuard* fg, void* pixels, int width, int height, int stride_bytes);
void morvex_flash_guard_get_stats(const MorvexFlashGuard* fg, MorvexFlashGuardStats* out);
