// gpu_gp0_standin.cpp - neutral answers to what the GP0 command path asks of
// subsystems not in the build yet: the widescreen layer (off: no transform,
// no tag, no offset, the stretch ratio 1:1), precision geometry (off: no
// projective path, no precise vertex for rectangles), the mod runtime's
// texture banks (none) and text translation (nothing to patch). The one real answer is
// ws_axis_aligned_quad, which the plain mono quad needs in every mode. Each
// subsystem's own module replaces its part of this file.
#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_gp0_services.h"
#include "gpu/gpu_render.h"

//---- widescreen layer ------------------------------------------------------------------------------
int32_t ws_xnum = 1, ws_xden = 1;
int32_t s_bg_phase_frame = -1, s_bg_phase_over;

int32_t gpu_ws_present_native_43(void) { return 0; }
int32_t ws_nw_offset(void) { return 0; }
// Without widescreen the displayed width is the console's own.
int32_t ws_disp_w(void)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return static_cast<int32_t>(d.width);
}
int32_t ws_disp_x(void) { return 0; }
int32_t psx_ws_prim_is_tagged(void) { return 0; }
void split_trace_note_draw_area(void) {}
void ws_nw_sync_target(void) {}
void ws_view_packet(int32_t out[5]) { out[0] = out[1] = out[2] = out[3] = out[4] = 0; }
int32_t ws_local_viewport_draw_target(int32_t*) { return 0; }
int32_t ws_display_viewport_draw_target(int32_t*) { return 0; }
int32_t ws_local_viewport_divider(int32_t, int32_t, int32_t, int32_t, uint16_t, uint32_t) { return 0; }
void ws_auto_ui_transform_part(int32_t*, int32_t*) {}
void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
int32_t ws_auto_ui_transform_rect(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
void ws_nw_hud_shift_vertices(int32_t*, int32_t) {}
int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
int32_t ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
void ws_screen_transform_quad(int32_t*) {}
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
int32_t ws_sprt_fixed_transform(int32_t*, int32_t*, int32_t, int32_t*) { return 0; }
int32_t ws_tagged_anchor(int32_t*) { return 0; }
int32_t ws_screen_tag(int32_t*, int32_t*, int32_t*) { return 0; }

int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4])
{
    // Two distinct x values and two distinct y values, with all four corners present.
    const int32_t xa = xs[0], ya = ys[0];
    int32_t xb = xa, yb = ya;
    for (int i = 1; i < 4; i++) {
        if (xs[i] != xa) xb = xs[i];
        if (ys[i] != ya) yb = ys[i];
    }
    if (xb == xa || yb == ya) return 0;
    int corners = 0;
    for (int i = 0; i < 4; i++) {
        if ((xs[i] != xa && xs[i] != xb) || (ys[i] != ya && ys[i] != yb)) return 0;
        corners |= 1 << ((xs[i] == xb ? 1 : 0) | (ys[i] == yb ? 2 : 0));
    }
    return corners == 15 ? 1 : 0;
}

//---- precision geometry ----------------------------------------------------------------------------
int32_t native_wide_projective_draw(void) { return 0; }
int32_t pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
void pgxp_note_rect_bypass(int32_t) {}

//---- mod runtime and text translation --------------------------------------------------------------
uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, int32_t) { return 0; }
int32_t gl_renderer_select_texture_bank(uint32_t) { return 0; }
void text_xlate_vram_upload(int32_t, int32_t, int32_t, int32_t) {}
