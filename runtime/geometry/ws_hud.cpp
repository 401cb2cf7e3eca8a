// ws_hud.cpp - HUD placement: the auto-UI transforms of stretch mode, the
// explicit and tagged anchors, the fixed-size sprite rule and the native-wide
// HUD shift.
//
// In stretch mode the presenter stretches the 4:3 picture to the wide
// aspect, so every screen-space element recognised as UI is squeezed
// horizontally by xnum:xden about an anchor first: after the stretch it keeps
// its shape and hugs the left edge, the centre or the right edge of the wide
// screen. In native-wide mode the picture is not stretched; HUD elements are
// moved outwards by the per-side offset instead. The GP0 path calls these
// functions on a primitive's vertex coordinates just before it hands the
// primitive to the renderer; they change the coordinates in place and leave
// them alone whenever a condition fails.
//
// Design notes
//  (1) Which primitives move, and about which anchor, comes from four sources
//      in this order: an explicit HUD anchor tag, a plain or screen tag, an
//      auto-UI item of the ordering-table prepass, and (fixed-size sprites,
//      native-wide corners) the thirds rule on the primitive's own position.
//  (2) Squeezing rounds half away from zero, so a point and its mirror image
//      about the anchor move by the same amount.
// Sections: helpers, auto-UI transforms, sprites and screen packets, quads,
// native-wide shift.
#include <cmath>
#include <cstdint>

#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"

int32_t  ws_shared_ui_copy = -1;   // the GPU core's shared split-screen UI copy: -1 none, 0 left, 1 right
uint64_t ws_auto_ui_transform_count;

//---- helpers -------------------------------------------------------------------------------------
int32_t ws_squeeze(int32_t v, int32_t a)
{
    const int64_t n = static_cast<int64_t>(ws_xnum) * (static_cast<int64_t>(v) - a);
    const int64_t half = ws_xden / 2;
    return a + static_cast<int32_t>((n >= 0 ? n + half : n - half) / ws_xden);
}

int32_t ws_squeeze_width(int32_t w)
{
    const int64_t s = (static_cast<int64_t>(ws_xnum) * w + ws_xden / 2) / ws_xden;
    return s > 1 ? static_cast<int32_t>(s) : 1;
}

// The thirds rule on a box measured from x0: 0 left, W right, W / 2 centre.
static int32_t thirds(int32_t left, int32_t width, int32_t W)
{
    const int64_t t = 6 * static_cast<int64_t>(left) + 3 * static_cast<int64_t>(width);
    if (t < 2 * static_cast<int64_t>(W)) return 0;
    if (t > 4 * static_cast<int64_t>(W)) return W;
    return W / 2;
}

static int32_t code_anchor(int32_t code)
{
    const int32_t x0 = ws_disp_x(), W = ws_disp_w();
    return code < 0 ? x0 : (code > 0 ? x0 + W : x0 + W / 2);
}

static int32_t display_h(void)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.height != 0 ? static_cast<int32_t>(d.height) : 240;
}

static int32_t copy_shift(void)
{
    if (ws_shared_ui_copy < 0) return 0;
    const int32_t W = ws_disp_w();
    return (ws_shared_ui_copy == 1 ? 3 * W / 4 : W / 4) - W / 2;
}

static bool auto_ui_gate(void) { return ws_xnum != ws_xden && (ws_mode == 0 || !ws_native_or_43()); }

// The proportional factor s, or 0 when squeeze mode applies.
static double proportional_s(void)
{
    if (!ws_auto_ui_proportional || ws_mode == 2 || ws_xden <= 0) return 0.0;
    const double s = std::sqrt((4.0 / 3.0) * ws_xnum / ws_xden);
    return s < 1.0 ? s : 0.0;
}

int32_t ws_projected_hud_shift(int32_t a)
{
    int32_t c = ws_disp_w() / 2;
    int32_t w, lx = 0;
    if (ws_local_viewport_cfg && ws_local_viewport_applies(&w) &&
        ws_local_viewport_layout(&lx, nullptr, nullptr, nullptr))
        c += lx;
    const int32_t ar = ws_round_div(static_cast<int64_t>(a) * ws_xnum, ws_xden);
    const int32_t cr = ws_round_div(static_cast<int64_t>(c) * ws_xnum, ws_xden);
    return (a - ar) - (c - cr);
}

// The explicit anchor, shared by the three transforms: 1 when the explicit anchor
// moved the vertices, -1 when the command is left alone, 0 to go on.
static int32_t explicit_step(int32_t* xs, int32_t n, int32_t* w)
{
    if (auto_ui_gate()) {
        int32_t code = 0, projected = 0;
        if (ws_explicit_hud_anchor_ex(&code, &projected)) {
            const int32_t a = code_anchor(code);
            if (!projected) {
                for (int32_t i = 0; i < n; i++) xs[i] = ws_squeeze(xs[i], a);
                if (w != nullptr) *w = ws_squeeze_width(*w);
            } else {
                const int32_t s = ws_projected_hud_shift(a);
                for (int32_t i = 0; i < n; i++) xs[i] += s;
            }
            return 1;
        }
    }
    // Native wide has a ratio of 1:1: an explicit anchor there is the shift's business.
    if (ws_mode != 0 && psx_ws_prim_is_tagged()) return -1;
    return 0;
}

// The size filter: the whole working area, or wider than W / 2 and taller than H / 4.
static bool too_big(int32_t l, int32_t r, int32_t t, int32_t b)
{
    const int32_t x0 = ws_disp_x(), W = ws_disp_w(), H = display_h();
    if (l <= x0 && r >= x0 + W && t < 1 && b >= H) return true;
    return r - l > W / 2 && b - t > H / 4;
}

static void count_transform(void) { ++ws_auto_ui_transform_count; }

// The item's move, on vertices.
static void move_vertices(const WsUiItem* it, int32_t* xs, int32_t* ys, int32_t n)
{
    const int32_t shift = copy_shift();
    const double s = proportional_s();
    if (s > 0.0) {
        const double k = static_cast<double>(ws_xnum) / ws_xden * s;
        for (int32_t i = 0; i < n; i++) {
            xs[i] = it->anchor + static_cast<int32_t>(std::lround((xs[i] - it->anchor) * k)) + shift;
            ys[i] = it->vanchor + static_cast<int32_t>(std::lround((ys[i] - it->vanchor) * s));
        }
        return;
    }
    for (int32_t i = 0; i < n; i++) xs[i] = ws_squeeze(xs[i], it->anchor) + shift;
}

//---- auto-UI transforms --------------------------------------------------------------------------
int32_t ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h)
{
    const int32_t e = explicit_step(x, 1, w);
    if (e != 0) return e > 0 ? 1 : 0;
    if (too_big(*x, *x + *w, *y, *y + *h)) return 0;
    const WsUiItem* it = ws_auto_ui_item();
    if (it == nullptr) return 0;
    const int32_t shift = copy_shift();
    const double s = proportional_s();
    if (s > 0.0) {
        const double k = static_cast<double>(ws_xnum) / ws_xden * s;
        const long l = std::lround((*x - it->anchor) * k), r = std::lround((*x + *w - it->anchor) * k);
        const long t = std::lround((*y - it->vanchor) * s), b = std::lround((*y + *h - it->vanchor) * s);
        *x = it->anchor + static_cast<int32_t>(l) + shift;
        *w = r - l > 1 ? static_cast<int32_t>(r - l) : 1;
        *y = it->vanchor + static_cast<int32_t>(t);
        *h = b - t > 1 ? static_cast<int32_t>(b - t) : 1;
    } else {
        *x = ws_squeeze(*x, it->anchor) + shift;
        *w = ws_squeeze_width(*w);
    }
    count_transform();
    return 1;
}

void ws_auto_ui_transform_part(int32_t xs[3], int32_t ys[3])
{
    if (explicit_step(xs, 3, nullptr) != 0) return;
    const WsUiItem* it = ws_auto_ui_item();
    if (it == nullptr) return;
    move_vertices(it, xs, ys, 3);
    count_transform();
}

void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4])
{
    if (explicit_step(xs, 4, nullptr) != 0) return;
    if (ws_axis_aligned_quad(xs, ys)) {
        int32_t l = xs[0], r = xs[0], t = ys[0], b = ys[0];
        for (int i = 1; i < 4; i++) {
            l = xs[i] < l ? xs[i] : l, r = xs[i] > r ? xs[i] : r;
            t = ys[i] < t ? ys[i] : t, b = ys[i] > b ? ys[i] : b;
        }
        if (too_big(l, r, t, b)) return;
    }
    const WsUiItem* it = ws_auto_ui_item();
    if (it == nullptr) return;
    move_vertices(it, xs, ys, 4);
    count_transform();
}

//---- sprites and screen packets ------------------------------------------------------------------
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t size, int32_t* height)
{
    if (ws_xnum == ws_xden || (ws_mode != 0 && ws_native_or_43())) return 0;
    int32_t a = 0;
    if (!ws_tagged_anchor(&a)) {
        int32_t w = size;
        if (ws_auto_ui_transform_rect(x, y, &w, height)) return w;
        if (!ws_hud_sprt) return 0;
        const int32_t x0 = ws_disp_x();
        a = x0 + thirds(*x - x0, size, ws_disp_w());
    }
    *x = ws_squeeze(*x, a);
    return ws_squeeze_width(size);
}

void ws_screen_transform_quad(int32_t xs[4])
{
    int32_t A, x0, x1, L, R;
    if (!ws_screen_tag_span(&A, &x0, &x1, &L, &R)) return;
    if (x1 <= x0) {
        for (int i = 0; i < 4; i++) xs[i] = ws_squeeze(xs[i], A);
        return;
    }
    // A stretched primitive: both ends keep their own anchors, the span between is interpolated.
    const int32_t l = ws_squeeze(x0, L), r = ws_squeeze(x1, R);
    for (int i = 0; i < 4; i++)
        xs[i] = l + ws_round_div(static_cast<int64_t>(xs[i] - x0) * (r - l), static_cast<int64_t>(x1) - x0);
}

//---- quads ---------------------------------------------------------------------------------------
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

int32_t ws_nw_radial_mask_transform(int32_t xs[4], int32_t ys[4])
{
    if (!ws_native_wide_active() || psx_ws_x_margin() <= 0 || g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
    float scale = 0.0f;
    if (!ws_radial_mask_scale(&scale)) return 0;
    const int32_t W = ws_disp_w();
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const int32_t H = d.height != 0 ? static_cast<int32_t>(d.height) : 240;
    if (W >= 1 && std::isfinite(scale) && scale >= 1.0f && scale <= 64.0f) {
        const double s = scale, cx = W / 2, cy = H / 2;
        for (int i = 0; i < 4; i++) {
            xs[i] = static_cast<int32_t>(std::llround((xs[i] - cx) * s + cx));
            ys[i] = static_cast<int32_t>(std::llround((ys[i] - cy) * s + cy));
        }
    }
    return 1;
}

//---- native-wide shift ---------------------------------------------------------------------------
static int32_t sign_of(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int32_t ws_nw_hud_shift(int32_t x, int32_t w)
{
    if (!ws_native_wide_active()) return 0;
    int32_t hud = 0, world = 0;
    const bool role = ws_command_role(&hud, &world) != 0;
    if (ws_stage_bg_arena_in_use() && role && world) return 0;
    const int32_t o = ws_nw_configured_offset();
    if (o <= 0) return 0;
    if (role && hud != 0) {
        int32_t view[5];
        ws_view_packet(view);
        return o * hud - view[2];
    }
    int32_t code = 0;
    if (ws_explicit_hud_anchor_ex(&code, nullptr)) {
        const int32_t off = ws_nw_offset();
        return off < 1 ? 0 : off * sign_of(code);
    }
    const uint32_t src = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    const bool left_range = g_gpu.gp0_cmd_source_addr != 0xFFFFFFFFu && src >= ws_nw_left_hud_packet_lo &&
                            src < ws_nw_left_hud_packet_hi;
    if (!left_range && !ws_nw_hud_corners) return 0;
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    const int32_t x0 = ws_disp_x(), W = ws_disp_w();
    const int32_t t = thirds(x - x0, w, W);
    return t == 0 ? -o : (t == W ? o : 0);
}

void ws_nw_hud_shift_vertices(int32_t* xs, int32_t count)
{
    if (count <= 0) return;
    int32_t code = 0;
    if (ws_native_wide_active() && ws_explicit_hud_anchor_ex(&code, nullptr)) {
        const int32_t off = ws_nw_offset();
        if (off < 1 || code == 0) return;
        for (int32_t i = 0; i < count; i++) xs[i] += off * sign_of(code);
        return;
    }
    if (ws_anchor_addr != 0) return;
    int32_t lo = xs[0], hi = xs[0];
    for (int32_t i = 1; i < count; i++) lo = xs[i] < lo ? xs[i] : lo, hi = xs[i] > hi ? xs[i] : hi;
    const int32_t s = ws_nw_hud_shift(lo, hi - lo);
    for (int32_t i = 0; i < count; i++) xs[i] += s;
}
