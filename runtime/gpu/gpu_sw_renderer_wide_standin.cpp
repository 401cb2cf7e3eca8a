// gpu_sw_renderer_wide_standin.cpp - the software backend's wide-surface
// slots until its wide surfaces exist: wide drawing stays off, so there is
// never a target surface, clears and copies do nothing and the wide scan-out
// and dump produce no frame (result 0), which makes the presenter show the
// 4:3 picture. The wide-surface module replaces this file.
#include "gpu/gpu_sw_renderer.h"

void sw_wide_configure(int32_t, int32_t) {}
int32_t sw_wide_set_view(int32_t, int32_t, int32_t, int32_t) { return 0; }
GpuWideSurface* sw_wide_set_target(int32_t) { return nullptr; }
void sw_wide_disable_target(void) {}
int32_t sw_wide_clear(int32_t, int32_t, int32_t, uint16_t) { return 0; }
int32_t sw_wide_clear_margins(int32_t, int32_t, int32_t, uint16_t, int32_t) { return 0; }
int32_t sw_render_wide_display(uint32_t*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t sw_wide_dump_full(uint32_t*, int32_t, int32_t*, int32_t*, int32_t) { return 0; }
int32_t sw_wide_feedback_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int32_t)
{
    return 0;
}
