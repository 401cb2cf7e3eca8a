// ws_config.cpp - the widescreen configuration and the native-wide geometry
// derived from it: mode, aspect and squeeze ratio, the per-side offset and
// the working width, the split-screen local viewport, the wide target handed
// to the renderer, the view anchor, the precise-NCLIP switch and the
// site-list store that every sorted site set goes through.
//
// Start-up configures it once from the title (host/startup/ws_title_setup.cpp)
// and again through gpu_ws_configure whenever the projection is refreshed;
// plug-ins and the debug server call a few setters. Emulation thread, except
// the width and offset queries, which the presenter may call from its own
// thread: they read plain 32-bit values without a lock.
//
// Design notes
//  (1) Nothing derived is stored: offsets, widths and the local viewport are
//      computed from the display registers at every query, so a display mode
//      change takes effect at the next primitive.
//  (2) Three modes: 0 off; 1 stretch (the GTE squeezes x by ws_xnum:ws_xden,
//      the presenter stretches the 4:3 image); 2 native wide (the GPU draws
//      into a target wider than the display buffer by ws_nw_extra pixels).
//  (3) Half-pixel results round to nearest: the per-side offset is half the
//      extra width rounded, the local viewport's wide width is W x 3num/4den
//      rounded.
// Sections: state, helpers, configuration, geometry, wide target, view
// anchor, site-list store.
#include <cstdio>
#include <cstdlib>

#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"   // the scene hold's reset is the GPU core's
#include "gpu/gpu_render.h"
#include "psx_diag.h"
#include "psx_gte_services.h"
#include "psx_memory.h"
#include "psx_precision.h"

//---- state ---------------------------------------------------------------------------------------
int32_t ws_mode = 0;
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
int32_t ws_margin_override = -1;

int32_t ws_full_2d, ws_auto_ui_in_place, ws_auto_ui_proportional, ws_auto_ui_squash, ws_clear_reveal,
    ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_nw_textured_edges;
uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
int32_t g_ws_tex_edge_pct;
// The backdrop stretch of the wide surfaces: on, at the width that fills the
// wide surface; backdrops classified by phase (psx_ws_prim_in_backdrop) with
// 24 columns of tolerance around the 4:3 area where the extent decides.
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
int32_t g_ws_bd_phase_mode = 1;
int32_t g_ws_bd_phase_thresh = 24;

uint32_t ws_gameplay_state_addr;
int32_t ws_gameplay_state_value_count;
int32_t ws_gameplay_state_values[WS_GATE_VALUES];
int32_t ws_local_viewport_cfg, ws_local_viewport_slot, ws_local_viewport_native;
uint32_t ws_local_viewport_state_addr;
int32_t ws_local_viewport_state_value_count;
int32_t ws_local_viewport_state_values[WS_GATE_VALUES];
int32_t ws_local_view_only, ws_local_view_scope;

WsScenePredicate s_ws_native_scene_predicate;
WsScenePredicate s_ws_world_scene_predicate;
WsScenePredicate s_ws_retained_scene_predicate;

uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
int32_t ws_view_manual, ws_view_bounds_override, ws_view_bounds_min, ws_view_bounds_max;
int32_t ws_view[5];
int32_t ws_view_frame = -1;

//---- helpers -------------------------------------------------------------------------------------
static int32_t flag01(int32_t v) { return v != 0 ? 1 : 0; }

int32_t ws_round_div(int64_t n, int64_t d)
{
    const int64_t q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

bool ws_native_or_43(void)
{
    if (s_ws_native_scene_predicate != nullptr && s_ws_native_scene_predicate() != 0) return true;
    return gpu_ws_present_native_43() != 0;
}

bool ws_state_gate_passes(uint32_t addr, int32_t count, const int32_t* values)
{
    if (addr == 0 || count <= 0) return true;
    const int32_t word = static_cast<int32_t>(psx_read_word(addr));
    const int32_t n = count < WS_GATE_VALUES ? count : WS_GATE_VALUES;
    for (int32_t i = 0; i < n; i++)
        if (values[i] == word) return true;
    return false;
}

void ws_local_viewport_widths(int32_t display_w, int32_t* half, int32_t* wide)
{
    *half = display_w / 2;
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    *wide = static_cast<int32_t>((display_w * 3 * num + 2 * den) / (4 * den));
}

// Conditions 1 to 4 of the local viewport: configured, native wide, a wide
// aspect, both split halves drawn within the last 8 frames, the state gate.
static bool ws_local_viewport_base(void)
{
    return ws_local_viewport_cfg && ws_mode == 2 && ws_aspect_wider() && split_recent_left_age <= 8 &&
           split_recent_right_age <= 8 &&
           ws_state_gate_passes(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                                ws_local_viewport_state_values);
}

bool ws_local_viewport_applies(int32_t* display_w)
{
    if (!ws_local_viewport_base()) return false;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.display_disabled || d.is_24bit || d.width <= 1 || (d.width & 1) || d.height == 0) return false;
    const int32_t w = static_cast<int32_t>(d.width);
    int32_t half, wide;
    ws_local_viewport_widths(w, &half, &wide);
    if ((wide > half ? wide : half) - half <= 1) return false;
    *display_w = w;
    return true;
}

//---- configuration -------------------------------------------------------------------------------
static int64_t ws_gcd(int64_t a, int64_t b)
{
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode)
{
    if (num <= 0) num = 4;
    if (den <= 0) den = 3;
    ws_mode = mode;
    ws_cfg_num = num;
    ws_cfg_den = den;
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    if (mode == 1) {
        // x is squeezed by (4 den) : (3 num), so a 4:3 picture stretched to the aspect keeps its proportions.
        const int64_t a = 4 * static_cast<int64_t>(den), b = 3 * static_cast<int64_t>(num);
        const int64_t g = ws_gcd(a, b);
        ws_xnum = static_cast<int32_t>(a / g);
        ws_xden = static_cast<int32_t>(b / g);
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_nw_sync_target();
}

void gpu_ws_set_full_2d(int32_t flag) { ws_full_2d = flag01(flag); }
void gpu_ws_set_auto_ui_in_place(int32_t flag) { ws_auto_ui_in_place = flag01(flag); }
void gpu_ws_set_auto_ui_proportional(int32_t flag) { ws_auto_ui_proportional = flag01(flag); }
void gpu_ws_set_auto_ui_squash(int32_t flag)
{
    ws_auto_ui_squash = flag01(flag);
    ws_ui_prepass_reset();   // a prepass made under the other setting no longer applies
}
void gpu_ws_set_clear_reveal(int32_t flag) { ws_clear_reveal = flag01(flag); }
void gpu_ws_set_gte_game_mode(int32_t flag) { ws_gte_game_mode_cfg = flag01(flag); }
void gpu_ws_set_nw_hud_corners(int32_t flag) { ws_nw_hud_corners = flag01(flag); }
void gpu_ws_set_local_viewport_native_wide(int32_t flag) { ws_local_viewport_native = flag01(flag); }
void gpu_ws_set_local_view_only(int32_t flag) { ws_local_view_only = flag01(flag); }
void gpu_ws_set_local_view_scope(int32_t flag) { ws_local_view_scope = flag01(flag); }
int32_t gpu_ws_local_view_only(void) { return ws_local_view_only; }
int32_t gpu_ws_set_nw_hud_tag_rects(int32_t flag) { return ws_nw_hud_tag_rects = flag01(flag); }
void gpu_ws_set_margin_override(int32_t value) { ws_margin_override = value; }

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi)
{
    ws_nw_left_hud_packet_lo = lo & WS_SITE_MASK;
    ws_nw_left_hud_packet_hi = hi & WS_SITE_MASK;
}

void gpu_ws_set_nw_textured_edges(int32_t flag, int32_t percent)
{
    g_ws_tex_edge_pct = percent;
    ws_nw_textured_edges = flag01(flag);
}

// Values are copied before the count is stored: a reader loads the count first.
static void ws_store_gate(uint32_t* addr_out, int32_t* count_out, int32_t* values_out, uint32_t addr,
                          const int32_t* values, int32_t count)
{
    const int32_t n = values == nullptr || count <= 0 ? 0 : (count < WS_GATE_VALUES ? count : WS_GATE_VALUES);
    for (int32_t i = 0; i < n; i++) values_out[i] = values[i];
    *addr_out = addr;
    *count_out = n;
}

void gpu_ws_set_gameplay_state_gate(uint32_t addr, const int32_t* values, int32_t count)
{
    ws_store_gate(&ws_gameplay_state_addr, &ws_gameplay_state_value_count, ws_gameplay_state_values, addr, values,
                  count);
}

void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const int32_t* values, int32_t count)
{
    if (values == nullptr || count <= 0) addr = 0;
    ws_store_gate(&ws_local_viewport_state_addr, &ws_local_viewport_state_value_count, ws_local_viewport_state_values,
                  addr, values, count);
}

void gpu_ws_set_native_scene_predicate(GpuWsScenePredicate fn) { s_ws_native_scene_predicate = fn; }
void psx_mod_set_world_scene_predicate(GpuWsScenePredicate fn) { s_ws_world_scene_predicate = fn; }

void psx_mod_set_retained_scene_predicate(GpuWsScenePredicate fn)
{
    gpu_ws_reset_scene_hold();   // a held result belongs to the predicate that made it
    s_ws_retained_scene_predicate = fn;
}

void psx_mod_set_native_wide_near_clip(void) {}

//---- geometry ------------------------------------------------------------------------------------
int32_t ws_native_wide_active(void) { return ws_mode == 2 && !ws_native_or_43() ? 1 : 0; }

int32_t ws_disp_w(void)
{
    int32_t w;
    if (ws_local_viewport_applies(&w)) return w / 2;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width == 0 ? 320 : static_cast<int32_t>(d.width);   // a display of width 0 counts as 320 wide
}

int32_t gpu_ws_display_width(void) { return ws_disp_w(); }

int32_t ws_nw_configured_offset(void)
{
    if (ws_mode != 2 || !ws_aspect_wider()) return 0;
    int32_t w;
    if (ws_local_viewport_applies(&w)) {
        int32_t half, wide;
        ws_local_viewport_widths(w, &half, &wide);
        return (wide - half) / 2;
    }
    // Half the extra width of a D-wide picture shown at num:den, see (3).
    const int64_t num = ws_cfg_num, den = ws_cfg_den, d = ws_disp_w();
    return static_cast<int32_t>(((3 * num - 4 * den) * d + 4 * den) / (8 * den));
}

int32_t gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }
int32_t ws_nw_offset(void) { return ws_native_wide_active() ? ws_nw_configured_offset() : 0; }
int32_t ws_nw_extra(void) { return 2 * ws_nw_offset(); }

int32_t ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* target, int32_t* side)
{
    if (!ws_local_viewport_base()) return 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.is_24bit || d.display_disabled || d.height == 0) return 0;
    int32_t h, wide;
    ws_local_viewport_widths(static_cast<int32_t>(d.width), &h, &wide);
    const int32_t ext = (wide > h ? wide : h) - h, s = ext / 2, t = h + 2 * s;
    if (ext <= 1 || h >= t) return 0;
    if (x) *x = static_cast<int32_t>(d.x) + (ws_local_viewport_slot == 1 ? h : 0);
    if (half) *half = h;
    if (target) *target = t;
    if (side) *side = s;
    return 1;
}

int32_t ws_disp_x(void)
{
    int32_t x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int32_t ws_nw_present_width(void)
{
    int32_t target = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, &target, nullptr)) return target;
    const int32_t w = ws_disp_w();
    return ws_native_wide_active() ? w + 2 * ws_nw_configured_offset() : w;
}

uint32_t psx_ws_local_viewport_width(uint32_t loaded)
{
    if (!ws_local_viewport_cfg || ws_mode != 1 || split_recent_left_age > 8 || split_recent_right_age > 8 ||
        !ws_state_gate_passes(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                              ws_local_viewport_state_values))
        return loaded;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (static_cast<int32_t>(loaded) <= 0 || 2 * static_cast<uint64_t>(loaded) != d.width) return loaded;
    // The guest's half-screen viewport, widened by the inverse of the squeeze.
    const uint64_t n = static_cast<uint64_t>(loaded) * static_cast<uint32_t>(ws_xden);
    const uint64_t q = static_cast<uint32_t>(ws_xnum);
    return static_cast<uint32_t>((n + q - 1) / q);
}

//---- wide target ---------------------------------------------------------------------------------
// The display buffer the wide surface sits behind: the local viewport's, else
// (without a local viewport) the displayed buffer the draw area overlaps, else
// a known display buffer that the draw area starts at. -1 = none.
static int32_t ws_wide_target_x(void)
{
    int32_t x = 0;
    if (ws_local_viewport_draw_target(&x)) return x;
    if (ws_local_viewport_cfg) return -1;
    if (ws_display_viewport_draw_target(&x)) return x;
    int32_t area[6];
    gpu_get_draw_area(area);
    const uint32_t n = ws_fb_n < 4 ? ws_fb_n : 4;
    for (uint32_t i = 0; i < n; i++)
        if (static_cast<uint32_t>(area[0]) == ws_fb_base[i]) return static_cast<int32_t>(ws_fb_base[i]);
    return -1;
}

void ws_nw_sync_target(void)
{
    if (ws_mode != 2 || ws_native_or_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int32_t offset = ws_nw_configured_offset();
    int32_t total = 0;
    if (!ws_local_viewport_layout(nullptr, nullptr, &total, nullptr)) total = ws_disp_w() + 2 * ws_nw_offset();
    gr_wide_configure(total, offset);
    const int32_t x = ws_wide_target_x();
    if (x >= 0) gr_wide_set_target(x);
    else gr_wide_disable_target();
}

//---- view anchor ---------------------------------------------------------------------------------
void gpu_ws_set_manual_view_anchor(int32_t enable, int32_t x)
{
    const int32_t was_manual = ws_view_manual;
    ws_view_manual = flag01(enable);
    if (enable) {
        const int32_t o = ws_nw_configured_offset();
        const int32_t s = x < -o ? -o : (x > o ? o : x);
        ws_view[0] = o + s;
        ws_view[1] = o - s;
        ws_view[2] = s;
        ws_view[3] = ws_view[4] = 0;
        ws_view_frame = static_cast<int32_t>(static_cast<uint32_t>(s_frame_count));
        // A shifted view only means something on a native-wide frame no wider than 384.
        const int32_t shown = ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= 384 ? 1 : 0;
        gr_wide_set_view(shown, s, 0, 0);
        return;
    }
    if (!was_manual || ws_view_camera_addr != 0) return;   // the camera's view window carries on
    ws_view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
}

void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr)
{
    ws_view_manual = 0;
    ws_view_bounds_override = 0;
    ws_view_frame = -1;
    for (int32_t& v : ws_view) v = 0;
    ws_view_camera_addr = camera_addr;
    ws_view_min_addr = min_addr;
    ws_view_max_addr = max_addr;
    ws_view_active_addr = active_addr;
    gr_wide_set_view(0, 0, 0, 0);
}

int32_t gpu_ws_set_view_bounds_override(int32_t enable, int32_t min, int32_t max)
{
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    ws_view_bounds_override = enable && max >= min ? 1 : 0;
    return ws_view_bounds_override;
}

//---- site-list store -----------------------------------------------------------------------------
int ws_explicit_cmp_u32(const void* a, const void* b)
{
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t ws_explicit_store(uint32_t dest[256], const uint32_t* values, int32_t count, const char* name)
{
    if (values == nullptr || count <= 0) return 0;
    if (count > WS_SET_CAP) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla "
                     "in interpreted code\n",
                     name != nullptr ? name : "sites", count, WS_SET_CAP);
        count = WS_SET_CAP;
    }
    for (int32_t i = 0; i < count; i++) dest[i] = values[i] & WS_SITE_MASK;
    std::qsort(dest, static_cast<size_t>(count), sizeof dest[0], ws_explicit_cmp_u32);
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++)
        if (n == 0 || dest[n - 1] != dest[i]) dest[n++] = dest[i];
    return n;
}
