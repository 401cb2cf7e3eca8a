// gl_fg_redraw.cpp - frame generation by redraw: a recorded guest frame is
// executed again, command by command, with every triangle moved to where it
// would be at the generated frame's phase.
//
// Design notes
//  (1) The background is already laid down by the composition (the newer
//      real frame or a reprojected image), so fills before the first drawn
//      primitive are not replayed: they would wipe it. Later fills are.
//  (2) Everything goes through the ordinary backend operations, so a
//      replayed triangle is batched, textured, widened and depth-tested like
//      the guest's own. Whole positions draw as plain integer triangles;
//      fractional ones set the precise-triangle state in 16.16 first, and a
//      projected triangle is drawn again with its homogeneous x and y moved.
//  (3) The objects-only form runs after reprojection: it draws only moving
//      HUD elements (the needles reprojection marked) and small textured
//      objects that move on their own (rp_is_car), a view's triangles only
//      once the camera motion has placed one of them.
//  (4) Positions live in the scratch s_fg_px / s_fg_py, three per primitive,
//      relative to the display buffer; it only grows. A failure to grow it
//      replays the recorded positions.
// Render thread only, inside the composition of a generated frame.
// Sections: state, positions, commands, triangles, the replay.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"
#include "psx_gl.h"

//---- state ---------------------------------------------------------------------------------------------

enum : int32_t { GL_SITE_FG_REPLAY = 15101 };   // the replay's own flushes

int32_t  s_fg_replay_objects_only;
float*   s_fg_px;
float*   s_fg_py;
uint32_t s_fg_pos_cap;
float    s_fg_margin[FG_MAX_VIEWS][4];
const GpuRenderBackend* s_fg_replay_backend = &GL_BACKEND;

// The position modes of one replay.
enum : int32_t { POS_RECORDED = 0, POS_PLACED = 1, POS_HUD_ONLY = 2 };

// HUD elements move by at most this many pixels between two frames; a larger
// jump is a change of content, not motion, and stays where the source drew it.
static constexpr float kHudLimit = 24.0f;

// Positions are drawn only within this distance of the origin, so their 16.16
// form fits 32 bits.
static constexpr float kMaxCoord = 32767.0f;

int32_t fg_pos_grow(uint32_t prims)
{
    if (prims <= s_fg_pos_cap) return 1;
    const size_t bytes = static_cast<size_t>(prims) * 3 * sizeof(float);
    float* x = static_cast<float*>(std::realloc(s_fg_px, bytes));
    if (x == nullptr) return 0;
    s_fg_px = x;
    float* y = static_cast<float*>(std::realloc(s_fg_py, bytes));
    if (y == nullptr) return 0;   // s_fg_px is larger than its capacity says: harmless
    s_fg_py = y;
    s_fg_pos_cap = prims;
    return 1;
}

//---- positions -----------------------------------------------------------------------------------------

static void recorded_positions(const FgPrimList& p)
{
    for (uint32_t i = 0; i < p.count; i++)
        for (int v = 0; v < 3; v++) {
            s_fg_px[3 * i + v] = p.prims[i].sx[v];
            s_fg_py[3 * i + v] = p.prims[i].sy[v];
        }
}

// Fills the position scratch for this replay and says which positions it holds.
static int32_t replay_positions(const GlFgList* other, const GlFgList* src, float t, int32_t objects_only)
{
    std::memset(s_fg_margin, 0, sizeof s_fg_margin);
    const FgPrimList& p = src->prims;
    if (!fg_pos_grow(p.count)) return POS_RECORDED;
    const FgPrimList* op = other != nullptr ? &other->prims : nullptr;
    if (objects_only) {
        if (s_rp_needle == nullptr || s_rp_needle_n != p.count) return POS_RECORDED;
        recorded_positions(p);
        fg_hud_lerp(&p, op, 1.0 - t, s_fg_px, s_fg_py, kHudLimit);
        return POS_HUD_ONLY;
    }
    if (s_fg_verts == nullptr || s_fg_verts_cap < 3 * p.count) return POS_RECORDED;
    fg_cam_place(&p, &s_fg_fit, s_fg_verts, t, s_fg_px, s_fg_py, &s_fg_margin[0][0]);
    fg_hud_lerp(&p, op, 1.0 - t, s_fg_px, s_fg_py, kHudLimit);
    return POS_PLACED;
}

//---- commands ------------------------------------------------------------------------------------------

template <typename T>
static bool payload_as(const uint8_t* p, uint32_t size, T* out)
{
    if (size < sizeof(T)) return false;   // a short record is not trusted
    std::memcpy(out, p, sizeof(T));
    return true;
}

struct Replay {
    const GlFgList* src;
    const GlFgList* other;
    const GpuRenderBackend* b;
    float t;
    uint32_t target;
    int32_t objects_only, mode;
    int32_t area[4];
    int32_t drawn;
    uint8_t armed[5];          // objects only: views whose camera motion placed a triangle
};

static void clear_triangle_state(const Replay& r)
{
    r.b->set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    if (r.b->set_perspective_triangle) r.b->set_perspective_triangle(0, 0, 0, 0);
    if (r.b->set_depth_triangle) r.b->set_depth_triangle(0, 0, 0, 0);
    s_projected_uv_valid = 0;
}

static bool overlaps_display(const GlFgRect& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return x2 >= d.x && x1 < d.x + d.w && y2 >= d.y && y1 < d.y + d.h;
}

static void set_wide_target(const Replay& r, int32_t active, int32_t base)
{
    flush_batches(GL_SITE_FG_REPLAY);
    g_wide_cur_base = base;
    g_wide_cur = active && r.target != 0 && base == r.src->display.x ? r.target : 0;
}

static void restore_start(Replay& r)
{
    const GlFgDrawState& st = r.src->state;
    const GpuRenderBackend& b = *r.b;
    b.set_semi_transparency(st.semi_en, st.semi_mode);
    b.set_mask_bits(st.mask_set, st.mask_check);
    b.set_texture_window(static_cast<uint32_t>((st.tw_mask_x & 31) | (st.tw_mask_y & 31) << 5 |
                                               (st.tw_off_x & 31) << 10 | (st.tw_off_y & 31) << 15));
    b.set_color_modulation(st.mod_r, st.mod_g, st.mod_b, st.mod_raw);
    b.set_draw_area(st.area_x1, st.area_y1, st.area_x2, st.area_y2);
    b.set_draw_offset(st.off_x, st.off_y);
    if (b.wide_set_view) b.wide_set_view(st.view_enabled, st.view_shift, st.view_pad_left, st.view_pad_right);
    s_rths_flat_bd = st.flat_bd;
    s_rths_vp_w = st.vp_w;
    s_rths_bg_full = st.bg_full;
    set_wide_target(r, st.wide_active, st.wide_base);
    r.area[0] = st.area_x1;
    r.area[1] = st.area_y1;
    r.area[2] = st.area_x2;
    r.area[3] = st.area_y2;
    clear_triangle_state(r);
}

static bool inside(const Replay& r)
{
    return !r.objects_only && overlaps_display(r.src->display, r.area[0], r.area[1], r.area[2], r.area[3]);
}

static void replay_rect_or_line(Replay& r, int32_t op, const uint8_t* p, uint32_t size)
{
    if (!inside(r)) return;
    const GpuRenderBackend& b = *r.b;
    bool ok = false;
    switch (op) {
    case GL_RTH_FLAT_RECT: {
        GlRthFlatRect a;
        if ((ok = payload_as(p, size, &a))) b.draw_flat_rect(a.x, a.y, a.w, a.h, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_TEX_RECT: {
        GlRthTexRect a;
        if ((ok = payload_as(p, size, &a)))
            b.draw_textured_rect(a.x, a.y, a.w, a.h, a.u, a.v, static_cast<int32_t>(a.clut_x),
                                 static_cast<int32_t>(a.clut_y), a.tpage);
        break;
    }
    case GL_RTH_TEX_RECT_SCALED: {
        GlRthTexRectScaled a;
        if ((ok = payload_as(p, size, &a)))
            b.draw_textured_rect_scaled(a.x, a.y, a.w, a.h, a.u0, a.v0, a.u1, a.v1, static_cast<int32_t>(a.clut_x),
                                        static_cast<int32_t>(a.clut_y), a.tpage);
        break;
    }
    case GL_RTH_LINE: {
        GlRthLine a;
        if ((ok = payload_as(p, size, &a))) b.draw_line(a.x0, a.y0, a.x1, a.y1, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_SHADED_LINE: {
        GlRthShadedLine a;
        if ((ok = payload_as(p, size, &a)))
            b.draw_shaded_line(a.x0, a.y0, static_cast<uint16_t>(a.c0), a.x1, a.y1, static_cast<uint16_t>(a.c1));
        break;
    }
    default: break;
    }
    if (ok) r.drawn = 1;
}

static void replay_state(Replay& r, int32_t op, const uint8_t* p, uint32_t size)
{
    const GpuRenderBackend& b = *r.b;
    switch (op) {
    case GL_RTH_SEMI: { GlRthSemi a; if (payload_as(p, size, &a)) b.set_semi_transparency(a.enable, a.mode); break; }
    case GL_RTH_MASK: { GlRthMask a; if (payload_as(p, size, &a)) b.set_mask_bits(a.set_bit, a.check_bit); break; }
    case GL_RTH_TEXWIN: { GlRthTexWin a; if (payload_as(p, size, &a)) b.set_texture_window(a.word); break; }
    case GL_RTH_MODULATION: {
        GlRthModulation a;
        if (payload_as(p, size, &a)) b.set_color_modulation(a.r, a.g, a.b, a.raw);
        break;
    }
    case GL_RTH_PERSPECTIVE: {
        GlRthPerspective a;
        if (payload_as(p, size, &a) && b.set_perspective_triangle) b.set_perspective_triangle(a.enable, a.q0, a.q1, a.q2);
        break;
    }
    case GL_RTH_FILL: {   // see (1)
        GlRthFill a;
        if (payload_as(p, size, &a) && r.drawn && !r.objects_only &&
            overlaps_display(r.src->display, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1))
            b.fill_rect(a.x, a.y, a.w, a.h, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_DRAW_AREA: {
        GlRthDrawArea a;
        if (payload_as(p, size, &a)) {
            b.set_draw_area(a.x1, a.y1, a.x2, a.y2);
            r.area[0] = a.x1;
            r.area[1] = a.y1;
            r.area[2] = a.x2;
            r.area[3] = a.y2;
        }
        break;
    }
    case GL_RTH_DRAW_OFFSET: { GlRthDrawOffset a; if (payload_as(p, size, &a)) b.set_draw_offset(a.x, a.y); break; }
    case GL_RTH_WIDE_VIEW: {
        GlRthWideView a;
        if (payload_as(p, size, &a) && b.wide_set_view) b.wide_set_view(a.enabled, a.shift, a.pad_left, a.pad_right);
        break;
    }
    case GL_RTH_WIDE_TARGET: { GlRthWideTarget a; if (payload_as(p, size, &a)) set_wide_target(r, 1, a.base); break; }
    case GL_RTH_WIDE_DISABLE: set_wide_target(r, 0, g_wide_cur_base); break;
    case GL_RTH_WIDE_CLEAR: {
        GlRthWideClear a;
        if (payload_as(p, size, &a) && !r.objects_only && r.target != 0 && a.base == r.src->display.x && b.wide_clear)
            b.wide_clear(a.base, a.y, a.height, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_WIDE_MARGINS: {
        GlRthWideMargins a;
        if (payload_as(p, size, &a) && !r.objects_only && r.target != 0 && a.base == r.src->display.x &&
            b.wide_clear_margins)
            b.wide_clear_margins(a.base, a.y, a.height, static_cast<uint16_t>(a.colour), a.sides);
        break;
    }
    case GL_RTH_WS_MODE: {
        GlRthWsMode a;
        if (payload_as(p, size, &a)) {
            s_rths_flat_bd = a.flat_bd;
            s_rths_vp_w = a.vp_w;
            s_rths_bg_full = a.bg_full;
        }
        break;
    }
    case GL_RTH_DEPTH_TRI: {
        GlRthDepth a;
        if (payload_as(p, size, &a) && b.set_depth_triangle) b.set_depth_triangle(a.enable, a.z0, a.z1, a.z2);
        break;
    }
    case GL_RTH_DITHER: { GlRthWord a; if (payload_as(p, size, &a) && b.set_dither) b.set_dither(a.value != 0); break; }
    default: break;   // 5: vertex positions come from the primitive
    }
}

//---- triangles -----------------------------------------------------------------------------------------

static int32_t prim_view(uint32_t i)
{
    for (int v = 0; v < 3; v++) {
        const int8_t k = s_fg_verts[3 * i + v].view;
        if (k >= 0 && k < FG_MAX_VIEWS) return k;
    }
    return 4;
}

// Objects only, see (3): the positions of primitive i, or false when it is
// not drawn.
static bool object_positions(Replay& r, int32_t op, uint32_t i, float x[3], float y[3])
{
    const FgPrim& p = r.src->prims.prims[i];
    if (r.mode == POS_HUD_ONLY && s_rp_needle[i]) {
        for (int v = 0; v < 3; v++) {
            x[v] = s_fg_px[3 * i + v];
            y[v] = s_fg_py[3 * i + v];
        }
        return true;
    }
    if (s_fg_verts == nullptr || s_fg_verts_cap < 3 * r.src->prims.count) return false;
    const int32_t d = prim_view(i);
    bool camera = false;
    for (int v = 0; v < 3; v++) camera = camera || s_fg_verts[3 * i + v].state == FG_V_CAMERA;
    if (camera) {
        r.armed[d] = 1;
        return false;
    }
    if (!r.armed[d]) return false;
    if (!(op == GL_RTH_TEX_TRI || op == GL_RTH_SHADED_TEX_TRI || op == GL_RTH_PROJECTED_TRI)) return false;
    if (!rp_is_car(&r.src->prims, i)) return false;
    const float bw = std::fmax(std::fmax(p.sx[0], p.sx[1]), p.sx[2]) - std::fmin(std::fmin(p.sx[0], p.sx[1]), p.sx[2]);
    const float bh = std::fmax(std::fmax(p.sy[0], p.sy[1]), p.sy[2]) - std::fmin(std::fmin(p.sy[0], p.sy[1]), p.sy[2]);
    if (!(bw <= 96 && bh <= 64)) return false;
    const float t = r.t;
    for (int v = 0; v < 3; v++) {
        const FgVertexPlace& m = s_fg_verts[3 * i + v];
        const float z = p.vz[v], zt = m.ez + (z - m.ez) * t;
        if (!(z >= 1 && zt >= 1)) return false;
        const float xt = m.ex + (p.vx[v] - m.ex) * t, yt = m.ey + (p.vy[v] - m.ey) * t;
        x[v] = p.sx[v] + p.h[v] * (xt / zt - p.vx[v] / z);
        y[v] = p.sy[v] + p.h[v] * (yt / zt - p.vy[v] / z);
    }
    return true;
}

static int32_t round_px(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }
static int32_t to_16_16(float v) { return static_cast<int32_t>(std::lround(static_cast<double>(v) * 65536.0)); }

// Draws triangle command op with the VRAM positions x, y, see (2).
static void draw_triangle(const Replay& r, int32_t op, const uint8_t* p, uint32_t size, const float x[3],
                          const float y[3])
{
    const GpuRenderBackend& b = *r.b;
    int32_t ix[3], iy[3];
    bool whole = true;
    for (int v = 0; v < 3; v++) {
        ix[v] = round_px(x[v]);
        iy[v] = round_px(y[v]);
        whole = whole && static_cast<float>(ix[v]) == x[v] && static_cast<float>(iy[v]) == y[v];
    }
    if (op == GL_RTH_PROJECTED_TRI) {
        GlRthProjectedTri a;
        if (!payload_as(p, size, &a)) return;
        for (int v = 0; v < 3; v++) {   // homogeneous: the screen position is x / z
            a.v[v][0] = static_cast<double>(x[v]) * a.v[v][2];
            a.v[v][1] = static_cast<double>(y[v]) * a.v[v][2];
        }
        gl_renderer_draw_projected_triangle(a.v[0], a.v[1], a.v[2], a.page, static_cast<int32_t>(a.pal_x),
                                            static_cast<int32_t>(a.pal_y), a.raw, a.semi_mode, a.correct);
        return;
    }
    if (!whole || s_pz_valid)
        b.set_precise_triangle(1, to_16_16(x[0]), to_16_16(y[0]), to_16_16(x[1]), to_16_16(y[1]), to_16_16(x[2]),
                               to_16_16(y[2]));
    switch (op) {
    case GL_RTH_FLAT_TRI: {
        GlRthFlatTri a;
        if (payload_as(p, size, &a))
            b.draw_flat_triangle(ix[0], iy[0], ix[1], iy[1], ix[2], iy[2], static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_GOURAUD_TRI: {
        GlRthGouraudTri a;
        if (payload_as(p, size, &a))
            b.draw_gouraud_triangle(ix[0], iy[0], static_cast<uint16_t>(a.c0), ix[1], iy[1],
                                    static_cast<uint16_t>(a.c1), ix[2], iy[2], static_cast<uint16_t>(a.c2));
        break;
    }
    case GL_RTH_TEX_TRI: {
        GlRthTexTri a;
        if (payload_as(p, size, &a))
            b.draw_textured_triangle(ix[0], iy[0], a.u0, a.v0, ix[1], iy[1], a.u1, a.v1, ix[2], iy[2], a.u2, a.v2,
                                     static_cast<int32_t>(a.clut_x), static_cast<int32_t>(a.clut_y), a.tpage);
        break;
    }
    case GL_RTH_SHADED_TEX_TRI: {
        GlRthShadedTexTri a;
        if (payload_as(p, size, &a))
            b.draw_shaded_textured_triangle(ix[0], iy[0], a.u0, a.v0, a.c0, ix[1], iy[1], a.u1, a.v1, a.c1, ix[2],
                                            iy[2], a.u2, a.v2, a.c2, static_cast<int32_t>(a.clut_x),
                                            static_cast<int32_t>(a.clut_y), a.tpage, a.raw);
        break;
    }
    default: break;
    }
}

static void replay_triangle(Replay& r, int32_t op, uint32_t cmd, const uint8_t* p, uint32_t size)
{
    const int32_t pi = r.src->map != nullptr && cmd < r.src->mapcap ? r.src->map[cmd] : -1;
    bool draw = pi >= 0 && static_cast<uint32_t>(pi) < r.src->prims.count;
    float x[3] = {}, y[3] = {};
    if (draw) {
        const uint32_t i = static_cast<uint32_t>(pi);
        const FgPrim& pr = r.src->prims.prims[i];
        if (r.objects_only) {
            draw = object_positions(r, op, i, x, y);
        } else if (r.mode == POS_PLACED) {
            for (int v = 0; v < 3; v++) {
                x[v] = s_fg_px[3 * i + v];
                y[v] = s_fg_py[3 * i + v];
                draw = draw && std::isfinite(x[v]) && std::isfinite(y[v]);   // placement could not place it
            }
        } else {
            std::memcpy(x, pr.sx, sizeof x);
            std::memcpy(y, pr.sy, sizeof y);
        }
    }
    if (draw) {
        for (int v = 0; v < 3; v++) {
            x[v] += static_cast<float>(r.src->display.x);
            y[v] += static_cast<float>(r.src->display.y);
            // Far outside any surface, or no number at all: not drawn (and
            // never converted to an integer it does not fit).
            draw = draw && std::fabs(x[v]) < kMaxCoord && std::fabs(y[v]) < kMaxCoord;
        }
        if (draw) draw_triangle(r, op, p, size, x, y);
    }
    clear_triangle_state(r);
    if (draw) r.drawn = 1;
}

//---- the replay ----------------------------------------------------------------------------------------

void fg_replay(const GlFgList* other, const GlFgList* src, float t, uint32_t target_fbo)
{
    if (src == nullptr || src->data == nullptr) return;
    Replay r{};
    r.src = src;
    r.other = other;
    r.b = s_fg_replay_backend != nullptr ? s_fg_replay_backend : &GL_BACKEND;
    r.t = t;
    r.target = target_fbo;
    r.objects_only = s_fg_replay_objects_only ? 1 : 0;
    r.mode = replay_positions(other, src, t, r.objects_only);
    restore_start(r);

    for (uint32_t c = 0; c < src->ncmd; c++) {
        const uint64_t at = src->index[c];
        if (at + 8 > src->used) break;   // an index past the data: the list is damaged, stop
        uint32_t head[2];
        std::memcpy(head, src->data + at, 8);
        const int32_t op = static_cast<int32_t>(head[0] & 0xFFFFu);
        const uint32_t flags = head[0] >> 16, size = head[1];
        if (at + 8 + size > src->used) break;
        const uint8_t* p = src->data + at + 8;
        s_rthx_prim = (flags & GL_RTH_F_CLASSIFIED) ? 1 : 0;
        s_rthx_tagged = s_rthx_prim && (flags & GL_RTH_F_TAGGED) ? 1 : 0;
        s_rthx_backdrop = s_rthx_prim ? static_cast<int32_t>((flags >> GL_RTH_F_BACKDROP_SHIFT) & 3) : 0;
        if ((op >= GL_RTH_FLAT_TRI && op <= GL_RTH_SHADED_TEX_TRI) || op == GL_RTH_PROJECTED_TRI)
            replay_triangle(r, op, c, p, size);
        else if (op >= GL_RTH_FLAT_RECT && op <= GL_RTH_SHADED_LINE)
            replay_rect_or_line(r, op, p, size);
        else
            replay_state(r, op, p, size);
    }

    s_rthx_prim = s_rthx_tagged = s_rthx_backdrop = 0;
    flush_batches(GL_SITE_FG_REPLAY);
    if (s_hq_n > 0) hiw_flush_tail();
}
