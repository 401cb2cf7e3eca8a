// ws_projective.cpp - two native-wide drawing paths the GP0 core takes beside
// its normal drawing: the projective redraw of textured polygons from the
// GTE's precise projection records, and the reveal of a horizontally
// repeated textured strip into the wide margins.
//
// The projective draw serves projective (VR) rendering inside a render pass
// and native-wide projection correction: a polygon whose 11-bit screen
// coordinates were clamped, or whose vertex came closer than the near limit,
// looks wrong once the picture is wider than the game expected, so it is
// drawn again as perspective triangles on the OpenGL wide surface. The strip
// reveal continues a backdrop the game repeats every D pixels, tile by tile,
// into the margins a wide frame shows. Emulation thread only.
//
// Design notes
//  (1) The projective path allocates nothing and draws at most two
//      triangles, (0, 1, 2) and (2, 1, 3) for a quad. Any failed condition
//      leaves the polygon to the normal path.
//  (2) The reveal draws at most 128 pieces per rectangle: the tiles are
//      counted before any is drawn, and a rectangle that would need more
//      draws nothing.
// Sections: projective draw, strip reveal.
#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_precise.h"
#include "gpu/gpu_render.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_gte_services.h"
#include "psx_mods.h"
#include "psx_pgxp.h"

//---- projective draw -----------------------------------------------------------------------------
static int32_t sext11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }

static bool vr_mode(void)
{
    return gpu_render_projective_enabled() && gr_backend() == GR_KIND_OPENGL && gl_renderer_projective_supported();
}

static bool correction_mode(void)
{
    return pgxp_projection_tracking() && gpu_native_wide_projection_correction() && ws_mode == 2 &&
           !gpu_ws_present_native_43() && ws_nw_offset() >= 1 && gr_backend() == GR_KIND_OPENGL &&
           gl_renderer_projective_supported();
}

static const char* const k_miss[3] = {"vr.projective.miss0", "vr.projective.miss1", "vr.projective.miss2"};

int32_t native_wide_projective_draw(void)
{
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    const bool vr = vr_mode();
    if (vr) {
        if (src == 0xFFFFFFFFu) return 0;
        psx_mod_counter_add("vr.projective.packet", 1);
    } else if (!correction_mode() || src == 0xFFFFFFFFu) {
        return 0;
    }

    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const uint32_t cmd = buf[0] >> 24;
    const bool shaded = (cmd & 0x10) != 0;
    const int n = (cmd & 0x08) != 0 ? 4 : 3;
    const int step = shaded ? 3 : 2;
    double v[4][8];
    bool precise = false;
    for (int i = 0; i < n; i++) {
        const int wi = 1 + step * i;
        float rec[4];
        if (!pgxp_load_projection(src + 4u * static_cast<uint32_t>(wi), buf[wi], rec)) {
            if (vr) psx_mod_counter_add(k_miss[i < 2 ? i : 2], 1);
            return 0;
        }
        const int32_t sx = sext11(buf[wi]), sy = sext11(buf[wi] >> 16);
        if (rec[2] < rec[3] || sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023) precise = true;
        const uint32_t colour = shaded ? buf[wi - 1] : buf[0];
        const uint32_t tc = buf[wi + 1];
        const double z = rec[2];
        v[i][0] = rec[0] + static_cast<double>(g_gpu.draw_offset_x) * z;
        v[i][1] = rec[1] + static_cast<double>(g_gpu.draw_offset_y) * z;
        v[i][2] = z;
        v[i][3] = static_cast<double>(tc & 0xFF);
        v[i][4] = static_cast<double>((tc >> 8) & 0xFF);
        v[i][5] = static_cast<double>(colour & 0xFF) / 255.0;
        v[i][6] = static_cast<double>((colour >> 8) & 0xFF) / 255.0;
        v[i][7] = static_cast<double>((colour >> 16) & 0xFF) / 255.0;
    }
    if (!vr && !precise) return 0;   // every vertex fits: the normal path draws it

    const uint32_t page_half = buf[1 + step + 1] >> 16, clut_half = buf[2] >> 16;
    gp0_load_texpage(page_half);
    const int32_t clut_x = static_cast<int32_t>(clut_half & 0x3F) * 16;
    const int32_t clut_y = static_cast<int32_t>((clut_half >> 6) & 0x1FF);
    const int32_t semi = (cmd & 0x02) != 0 ? static_cast<int32_t>(g_gpu.semi_transparency) : -1;
    const int32_t raw = static_cast<int32_t>(cmd & 1);
    const int32_t perspective = vr ? 1 : gpu_texture_correction_enabled();
    const uint32_t page = page_half & 0x1FF;
    gl_renderer_draw_projected_triangle(v[0], v[1], v[2], page, clut_x, clut_y, raw, semi, perspective);
    if (n == 4) gl_renderer_draw_projected_triangle(v[2], v[1], v[3], page, clut_x, clut_y, raw, semi, perspective);
    if (vr) psx_mod_counter_add("vr.projective.draw", 1);
    return 1;
}

//---- strip reveal --------------------------------------------------------------------------------
static constexpr int64_t k_reveal_max = 128;

static int64_t floor_div(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
static int64_t ceil_div(int64_t n, int64_t d) { return -floor_div(-n, d); }

// The draw area is a wide target: the local viewport, the displayed buffer,
// or a known display buffer it starts at.
static bool wide_target(void)
{
    int32_t x = 0;
    if (ws_local_viewport_draw_target(&x) || ws_display_viewport_draw_target(&x)) return true;
    const uint32_t n = ws_fb_n < 4 ? ws_fb_n : 4;
    for (uint32_t i = 0; i < n; i++)
        if (ws_fb_base[i] == g_gpu.draw_area_left) return true;
    return false;
}

// A piece: the part of tile [j, j + w) inside [lo, hi), or nothing.
struct WsRevealPiece {
    int32_t x, w, u;
};
static bool clip_piece(int64_t j, int32_t w, int32_t u, int64_t lo, int64_t hi, WsRevealPiece* out)
{
    const int64_t a = j > lo ? j : lo, b = j + w < hi ? j + w : hi;
    if (a >= b) return false;
    out->x = static_cast<int32_t>(a);
    out->w = static_cast<int32_t>(b - a);
    out->u = static_cast<int32_t>(u + (a - j));
    return true;
}

void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                    int32_t clut_x, int32_t clut_y)
{
    if (ws_mode != 2 || gpu_ws_present_native_43() || !wide_target()) return;
    const int64_t o = ws_nw_offset();
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    const int64_t L = g_gpu.draw_area_left, R = g_gpu.draw_area_right;
    const int64_t W = ws_disp_w();
    if (o <= 0 || src == 0xFFFFFFFFu || L > R || g_gpu.draw_area_top > g_gpu.draw_area_bottom) return;
    if (R - L + 1 != W) return;
    const uint32_t a = src & WS_SITE_MASK;
    if (a >= 0x200000u || (a & 3) != 0) return;
    uint32_t D = 0;
    if (!ws_repeat_rect_period(src, &D)) return;
    if (D < 1 || D > 4096 || x < -8192 || x > 8192 || w < 1 || w > 256 || u + w > 256) return;
    if (W < 1 || W > 1024 || L >= 1024 || o > 2048 || h <= 0) return;

    const int64_t k0 = ceil_div(L - o - x - w + 1, D), k1 = floor_div(L + W + o - x - 1, D);
    if (k1 < k0 || k1 - k0 + 1 >= k_reveal_max) return;
    WsRevealPiece pieces[2 * k_reveal_max];
    int32_t n = 0;
    for (int64_t k = k0; k <= k1; k++) {
        const int64_t j = x + k * static_cast<int64_t>(D);
        if (clip_piece(j, w, u, L - o, L, &pieces[n])) ++n;
        if (clip_piece(j, w, u, L + W, L + W + o, &pieces[n])) ++n;
    }
    if (n > k_reveal_max) return;   // see (2)

    int32_t view[5];
    ws_view_packet(view);
    const int64_t s = view[2];
    const int64_t lb = L < L - o - (s > 0 ? s : 0) ? L : L - o - (s > 0 ? s : 0);
    const int64_t rb = R > L + W + o - 1 - (s < 0 ? s : 0) ? R : L + W + o - 1 - (s < 0 ? s : 0);
    if (static_cast<int64_t>(y) > g_gpu.draw_area_bottom || static_cast<int64_t>(y) + h - 1 < g_gpu.draw_area_top)
        return;
    const uint32_t page = gp0_page_bits();
    for (int32_t i = 0; i < n; i++) {
        const WsRevealPiece& p = pieces[i];
        if (p.x < lb || static_cast<int64_t>(p.x) + p.w - 1 > rb) continue;
        gr_draw_textured_rect(p.x, y, p.w, h, p.u, v, clut_x, clut_y, page);
    }
}
