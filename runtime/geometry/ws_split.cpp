// ws_split.cpp - vertical split-screen recognition, the wide draw targets
// (the displayed buffer and the local viewport), the split divider and the
// netplay local viewport switch.
//
// In native wide the renderer widens exactly one VRAM buffer at a time: the
// displayed one, or this player's half of a split screen. The GPU core asks
// here after each draw-area command whether the new draw area is such a
// target, and notes the draw area in the frame's split trace; the vblank
// ages the trace (gpu.cpp). Emulation thread only; time is host frames.
//
// Design notes
//  (1) A half counts as seen when a draw area spans it within a tolerance of
//      W / 32 pixels (8 up to 320 pixels wide): left edge at the display's left,
//      right edge at the centre for the left half, and the mirror image.
//  (2) A split screen is recognised for 8 frames after the last frame in
//      which both halves were draw areas, and only with the local viewport
//      state gate passing.
// Sections: helpers, trace, targets, netplay.
#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"

//---- helpers -------------------------------------------------------------------------------------
static bool ages_recent(void) { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }
static bool state_gate(void)
{
    return ws_state_gate_passes(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                                ws_local_viewport_state_values);
}
static bool draw_area_empty(void)
{
    return g_gpu.draw_area_left >= g_gpu.draw_area_right || g_gpu.draw_area_top >= g_gpu.draw_area_bottom;
}

//---- trace ---------------------------------------------------------------------------------------
void split_trace_note_draw_area(void)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const int32_t W = static_cast<int32_t>(d.width), H = static_cast<int32_t>(d.height);
    const int32_t Hc = H < 512 ? H : 512;
    if (d.is_24bit || d.display_disabled || W < 256 || H < 128 || (W & 1) != 0) return;
    if (static_cast<int64_t>(d.x) + W > 1024 || static_cast<int64_t>(d.y) + Hc > 512) return;
    if (draw_area_empty()) return;

    const int32_t X = static_cast<int32_t>(d.x), B = X + W / 2, A = W > 320 ? W / 32 : 8;
    GpuSplitTrace& t = gpu_split_trace_this;
    if (t.width != 0 && (t.width != W || t.height != Hc)) t.left_seen = t.right_seen = 0;
    t.width = static_cast<uint16_t>(W);
    t.height = static_cast<uint16_t>(Hc);
    const int32_t l = static_cast<int32_t>(g_gpu.draw_area_left), r = static_cast<int32_t>(g_gpu.draw_area_right);
    if (l <= X + A && r >= B - 1 - A && r <= B - 1 + A) t.left_seen = 1;
    if (l >= B - A && l <= B + A && r >= X + W - 1 - A) t.right_seen = 1;
}

bool gpu_last_frame_vertical_split_screen(void) { return ages_recent() && state_gate(); }

void gpu_vertical_split_debug(int32_t* split, int32_t* left_age, int32_t* right_age)
{
    if (split != nullptr) *split = gpu_last_frame_vertical_split_screen() ? 1 : 0;
    if (left_age != nullptr) *left_age = split_recent_left_age;
    if (right_age != nullptr) *right_age = split_recent_right_age;
}

//---- targets -------------------------------------------------------------------------------------
int32_t ws_display_viewport_draw_target(int32_t* display_x)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.is_24bit || d.display_disabled || d.height == 0) return 0;
    const int64_t X = d.x, Y = d.y, W = d.width, H = d.height < 512 ? d.height : 512;
    const int64_t l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    const int64_t t = g_gpu.draw_area_top, b = g_gpu.draw_area_bottom;
    if (r < X || l >= X + W || b < Y || t >= Y + H) return 0;
    if (display_x != nullptr) *display_x = static_cast<int32_t>(d.x);
    return 1;
}

int32_t ws_local_viewport_draw_target(int32_t* target_x)
{
    int32_t x = 0, half = 0;
    if (!ws_local_viewport_layout(&x, &half, nullptr, nullptr) || half <= 0) return 0;
    const int64_t l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    if (r < x || l >= static_cast<int64_t>(x) + half || g_gpu.draw_area_bottom < g_gpu.draw_area_top) return 0;
    if (target_x != nullptr) *target_x = x;
    return 1;
}

int32_t ws_local_viewport_divider(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour, uint32_t semi)
{
    if ((colour & 0x7FFF) != 0 || semi != 0 || ws_mode != 2 || ws_native_or_43()) return 0;
    if (!ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) return 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const int64_t Xc = static_cast<int64_t>(d.x) + d.width / 2, ox = g_gpu.draw_offset_x;
    return x0 + ox >= Xc - 1 && x1 + ox <= Xc + 1 && x0 < x1 && y0 <= 0 && y1 >= static_cast<int64_t>(d.height)
               ? 1
               : 0;
}

//---- netplay -------------------------------------------------------------------------------------
void gpu_ws_set_netplay_local_viewport(int32_t enable, int32_t slot)
{
    ws_local_viewport_cfg = enable != 0 ? 1 : 0;
    ws_local_viewport_slot = slot == 1 ? 1 : 0;
    ws_nw_sync_target();
}

int32_t gpu_ws_netplay_local_viewport_width(void)
{
    int32_t target = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &target, nullptr) ? target : 0;
}

int32_t gpu_ws_netplay_local_viewport_base_x(void)
{
    int32_t x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}
