// gpu_gp0_prims.cpp - primitive set-up shared by every GP0 drawing command
// (vertex decoding, the size limit, the draw-area tests, the textured-draw
// set-up) and the three commands with set-up of their own: the mono quad,
// the textured quad and the variable-size textured rectangle.
//
// A quad is two triangles, (0, 1, 2) and (2, 1, 3), each tested against the
// size limit on its own, so a quad with one oversized half still draws the
// other half. A quad the backend can draw as one rectangle is handed over as
// one: a semi-transparent axis-aligned mono quad (so no diagonal seam is
// blended twice), a full-screen mono quad, and a textured quad whose corners
// and texture corners are upright (a sprite). Draw-area limits are inclusive.
// Emulation thread only.
#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_gp0_services.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"

// Shifting left by 21 puts bit 10 in the sign bit, and the arithmetic shift back copies it through
// the upper bits: 0x3FF stays 1023, 0x400 becomes -1024 and 0x7FF becomes -1.
static inline int32_t sext11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }

//---- vertices, size and draw-area tests ---------------------------------------------------------------

void parse_vertex(uint32_t word, int32_t* x, int32_t* y)
{
    *x = sext11(word & 0x7FF);
    *y = sext11((word >> 16) & 0x7FF);
}

// Returns 1 when the bounding box of vertices i, 1 and j is too large. A span of exactly 1023
// across or 511 down still passes. Only differences count, so the answer is the same before or
// after the draw offset is added.
int32_t gpu_triangle_rejected(const int32_t xs[], const int32_t ys[], int32_t i, int32_t j)
{
    // Vertex 1 is fixed because both halves of a quad share it: (0, 2) selects the first triangle
    // and (2, 3) the second.
    const int32_t ax[3] = {xs[i], xs[1], xs[j]}, ay[3] = {ys[i], ys[1], ys[j]};
    int32_t x_lo = ax[0], x_hi = ax[0], y_lo = ay[0], y_hi = ay[0];
    for (int k = 1; k < 3; k++) {
        if (ax[k] < x_lo) x_lo = ax[k];
        if (ax[k] > x_hi) x_hi = ax[k];
        if (ay[k] < y_lo) y_lo = ay[k];
        if (ay[k] > y_hi) y_hi = ay[k];
    }
    return (x_hi - x_lo <= 1023 && y_hi - y_lo <= 511) ? 0 : 1;
}

// Gives the horizontal limits the out-of-area tests compare against. They are the draw-area
// registers, widened only when a native-wide frame is being drawn and its margin offset is
// positive.
void draw_area_host_x_bounds(int32_t* left, int32_t* right)
{
    const GpuRegs& g = g_gpu;
    *left = static_cast<int32_t>(g.draw_area_left);
    *right = static_cast<int32_t>(g.draw_area_right);
    if (!gp0_ws_on() || ws_mode != 2 || gpu_ws_present_native_43()) return;

    // A native-wide frame draws past the 4:3 draw area into the wide margins.
    int32_t target;
    bool wide = ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(&target);
    const uint32_t n = ws_fb_n < 4 ? ws_fb_n : 4;
    // Last way to recognise a wide target: the draw area starts at one of the recorded framebuffer
    // bases. The count is capped so the index stays below 4.
    for (uint32_t i = 0; !wide && i < n; i++) wide = ws_fb_base[i] == g.draw_area_left;
    const int32_t o = ws_nw_offset();
    if (!wide || o <= 0) return;
    int32_t view[5];
    ws_view_packet(view);
    const int32_t s = view[2];
    const int32_t l = static_cast<int32_t>(g.draw_area_left);
    // A positive view shift s widens the left side and a negative one the right. With l = 0, o =
    // 53 and a display width of 320, s = 10 gives -63 to 372, while s = -10 gives -53 to 382.
    const int32_t wl = l - o - (s > 0 ? s : 0);
    const int32_t wr = l + ws_disp_w() + o - 1 - (s < 0 ? s : 0);
    // The limits only ever grow, so a draw area already wider than the margins keeps its own
    // edges.
    if (wl < *left) *left = wl;
    if (wr > *right) *right = wr;
}

// Returns 1 only when the bounding box lies wholly outside the draw area. A slanted shape that
// misses the area can still be kept because its box touches it. The vertices must already include
// the draw offset.
static int32_t out_box(const int32_t* xs, const int32_t* ys, int n)
{
    int32_t x_lo = xs[0], x_hi = xs[0], y_lo = ys[0], y_hi = ys[0];
    for (int k = 1; k < n; k++) {
        if (xs[k] < x_lo) x_lo = xs[k];
        if (xs[k] > x_hi) x_hi = xs[k];
        if (ys[k] < y_lo) y_lo = ys[k];
        if (ys[k] > y_hi) y_hi = ys[k];
    }
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    // The registers are unsigned, so the casts are needed: without them a negative y would compare
    // as a huge value. A box that just touches a limit counts as inside.
    return (x_lo > right || x_hi < left || y_hi < static_cast<int32_t>(g_gpu.draw_area_top) ||
            y_lo > static_cast<int32_t>(g_gpu.draw_area_bottom))
               ? 1
               : 0;
}

int32_t draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]) { return out_box(xs, ys, 3); }
int32_t draw_area_out_quad(const int32_t xs[4], const int32_t ys[4]) { return out_box(xs, ys, 4); }

// A horizontal or vertical line has a box of zero thickness, which still counts as inside because
// the limits are inclusive.
int32_t draw_area_out_segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    return out_box(xs, ys, 2);
}

int32_t draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // An empty rectangle covers no pixel and is reported as outside.
    if (w <= 0 || h <= 0) return 1;
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    // The rectangle's far edges are exclusive. With left = 0, x = -16 and w = 16 it ends at pixel
    // -1 and is outside; w = 17 reaches pixel 0 and is inside.
    const bool in = left < x + w && right >= x && static_cast<int32_t>(g_gpu.draw_area_top) < y + h &&
                    y <= static_cast<int32_t>(g_gpu.draw_area_bottom);
    return in ? 0 : 1;
}

void setup_textured_draw(uint32_t colour24, uint32_t semi, uint32_t raw)
{
    gr_set_color_modulation(static_cast<int32_t>(colour24 & 0xFF), static_cast<int32_t>((colour24 >> 8) & 0xFF),
                            static_cast<int32_t>((colour24 >> 16) & 0xFF), static_cast<int32_t>(raw));
    // The blend mode is read from the register file here, so a command that carries its own
    // texture page must load it before calling this.
    gr_set_semi_transparency(static_cast<int32_t>(semi), static_cast<int32_t>(g_gpu.semi_transparency));
}

//---- shared quad helpers ---------------------------------------------------------------------------

static void offset_xy(int32_t* xs, int32_t* ys, int n)
{
    for (int i = 0; i < n; i++) {
        xs[i] += g_gpu.draw_offset_x;
        ys[i] += g_gpu.draw_offset_y;
    }
}

// Expects vertices in the order top edge, then bottom edge. Mirrored and zero-sized quads pass
// too, so callers check direction and extent themselves.
static bool upright(const int32_t xs[4], const int32_t ys[4])
{
    return xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
}

static int32_t display_height(void)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // A height of 0 would let the full-screen test accept quads that cover almost nothing, hence
    // the fallback.
    return d.height != 0 ? static_cast<int32_t>(d.height) : 240;
}

// Scales the distance from anchor by ws_xnum / ws_xden, rounding halves away from zero so both
// sides stay symmetric. At 3/4 about 100, x = 110 gives 108 and x = 90 gives 92. ws_xden must not
// be 0.
static int32_t stretch_about(int32_t x, int32_t anchor)
{
    const int64_t num = static_cast<int64_t>(ws_xnum) * (x - anchor);
    const int64_t half = ws_xden / 2;
    return anchor + static_cast<int32_t>((num >= 0 ? num + half : num - half) / ws_xden);
}

//---- mono quad (28-2B) --------------------------------------------------------------------------------

// The mono quad's draw: offset, draw-area test, then one rectangle or two triangles.
static void mono_quad_draw(int32_t xs[4], int32_t ys[4], bool a_bad, bool b_bad)
{
    const uint32_t word0 = g_gpu.gp0_cmd_buf[0];
    const uint16_t colour = gp0_color15(word0);
    offset_xy(xs, ys, 4);
    // Tested after the offset, since the draw area is in framebuffer coordinates, and before any
    // blend state is set.
    if (draw_area_out_quad(xs, ys)) return;
    gp0_semi(word0);
    // This test takes the corners in any order, unlike upright(), so the edges are found by
    // minimum and maximum. Any three corners of a rectangle span its full size, so for an
    // untransformed quad both size flags agree here.
    if (((word0 >> 25) & 1) != 0 && ws_axis_aligned_quad(xs, ys)) {
        int32_t x_lo = xs[0], x_hi = xs[0], y_lo = ys[0], y_hi = ys[0];
        for (int k = 1; k < 4; k++) {
            if (xs[k] < x_lo) x_lo = xs[k];
            if (xs[k] > x_hi) x_hi = xs[k];
            if (ys[k] < y_lo) y_lo = ys[k];
            if (ys[k] > y_hi) y_hi = ys[k];
        }
        if (x_hi > x_lo && y_hi > y_lo) {
            gr_draw_flat_rect(x_lo, y_lo, x_hi - x_lo, y_hi - y_lo, colour);
            return;
        }
    }
    if (!a_bad) {
        const int32_t tx[3] = {xs[0], xs[1], xs[2]}, ty[3] = {ys[0], ys[1], ys[2]};
        // The first three arguments are the command-buffer words holding these vertices: vertex i
        // of a mono quad is in word 1 + i.
        prepare_precise_triangle(1, 2, 3, tx, ty);
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], colour);
    }
    if (!b_bad) {
        const int32_t tx[3] = {xs[2], xs[1], xs[3]}, ty[3] = {ys[2], ys[1], ys[3]};
        prepare_precise_triangle(3, 2, 4, tx, ty);
        gr_draw_flat_triangle(xs[2], ys[2], xs[1], ys[1], xs[3], ys[3], colour);
    }
}

void gp0_exec_mono_quad(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    int32_t xs[4], ys[4];
    for (int i = 0; i < 4; i++) parse_vertex(buf[1 + i], &xs[i], &ys[i]);
    const uint16_t colour = gp0_color15(buf[0]);

    if (gp0_ws_on() && upright(xs, ys) &&
        ws_local_viewport_divider(xs[0], ys[0], xs[1], ys[2], colour, (buf[0] >> 25) & 1)) {
        // The split-screen divider stays opaque and in the plain 4:3 target.
        gr_wide_disable_target();
        gr_set_semi_transparency(0, static_cast<int32_t>(g_gpu.semi_transparency));
        gr_draw_flat_rect(xs[0] + g_gpu.draw_offset_x, ys[0] + g_gpu.draw_offset_y, xs[1] - xs[0], ys[2] - ys[0],
                          colour);
        ws_nw_sync_target();
        return;
    }
    // The size limit applies to the coordinates as sent. Testing before the widescreen transforms
    // keeps a stretch from changing which halves are drawn.
    const bool a_bad = gpu_triangle_rejected(xs, ys, 0, 2) != 0;
    const bool b_bad = gpu_triangle_rejected(xs, ys, 2, 3) != 0;
    if (a_bad && b_bad) return;

    // A quad handled by the radial transform skips the other widescreen adjustments except
    // ws_screen_transform_quad.
    bool radial = false;
    if (gp0_ws_on()) {
        radial = ws_nw_radial_mask_transform(xs, ys) != 0;
        if (!radial) ws_auto_ui_transform_quad(xs, ys);
        ws_screen_transform_quad(xs);
    }
    if (upright(xs, ys)) {
        // Compared before the draw offset is added. On a 320x240 display, (0, 0) to (320, 240)
        // passes, while a right edge of 319 does not. This path returns without a draw-area test.
        const bool full_screen = xs[0] < xs[1] && ys[0] < ys[2] && xs[0] <= 0 && ys[0] <= 0 &&
                                 xs[1] >= ws_disp_w() && ys[2] >= display_height();
        if (full_screen) {
            int32_t x = xs[0], w = xs[1] - xs[0];
            if (gp0_ws_on() && ws_mode == 2 && !gpu_ws_present_native_43() && xs[0] <= ws_disp_x() &&
                xs[1] >= ws_disp_x() + ws_disp_w()) {
                // Extends the fill by the margin on both sides: with o = 53, x = 0 and w = 320
                // become x = -53 and w = 426.
                const int32_t o = ws_nw_offset();
                x -= o;
                w += 2 * o;
            }
            gp0_semi(buf[0]);
            gr_draw_flat_rect(x + g_gpu.draw_offset_x, ys[0] + g_gpu.draw_offset_y, w, ys[2] - ys[0], colour);
            return;
        }
    }
    if (gp0_ws_on() && !radial) {
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    mono_quad_draw(xs, ys, a_bad, b_bad);
}

//---- textured quad (2C-2F) ------------------------------------------------------------------------------

void gp0_exec_textured_quad(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    if (gp0_ws_on() && native_wide_projective_draw()) return;
    int32_t xs[4], ys[4], us[4], vs[4];
    for (int i = 0; i < 4; i++) {
        // Each vertex takes two words: position in 1 + 2i, texture coordinates in 2 + 2i. The
        // upper half of word 2 holds the CLUT and that of word 4 the texture page.
        parse_vertex(buf[1 + 2 * i], &xs[i], &ys[i]);
        us[i] = static_cast<int32_t>(buf[2 + 2 * i] & 0xFF);
        vs[i] = static_cast<int32_t>((buf[2 + 2 * i] >> 8) & 0xFF);
    }
    // Loaded before the size test, so a quad dropped for its size still passes its page on, and
    // before setup_textured_draw, which reads the blend mode.
    gp0_load_texpage(buf[4] >> 16);
    const bool a_bad = gpu_triangle_rejected(xs, ys, 0, 2) != 0;
    const bool b_bad = gpu_triangle_rejected(xs, ys, 2, 3) != 0;
    if (a_bad && b_bad) return;
    if (gp0_ws_on()) {
        int32_t anchor;
        if (ws_tagged_anchor(&anchor))
            for (int i = 0; i < 4; i++) xs[i] = stretch_about(xs[i], anchor);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    offset_xy(xs, ys, 4);
    if (draw_area_out_quad(xs, ys)) return;
    setup_textured_draw(buf[0] & 0xFFFFFF, (buf[0] >> 25) & 1, (buf[0] >> 24) & 1);

    const int32_t clut_x = gp0_clut_x(buf[2]), clut_y = gp0_clut_y(buf[2]);
    const uint32_t page = (buf[4] >> 16) & 0x1FF;
    const bool sprite = upright(xs, ys) && us[0] == us[2] && us[1] == us[3] && vs[0] == vs[1] && vs[2] == vs[3];
    bool as_triangles = !sprite;
    // Probing needs the address the command was read from; 0xFFFFFFFF means there is none.
    if (sprite && (gte_geometry_correction_enabled() || gpu_texture_correction_enabled()) &&
        g_gpu.gp0_cmd_source_addr != 0xFFFFFFFFu) {
        // Precise vertices carry sub-pixel positions a rectangle would lose.
        int precise = 0;
        for (int i = 0; i < 4; i++) {
            const uint32_t wi = 1 + 2 * static_cast<uint32_t>(i);
            int32_t rx, ry;
            // Decoded again from the command because xs and ys already hold the transformed,
            // offset position. Vertex 3 is word 7, so its source address is 28 bytes past the
            // command's.
            parse_vertex(buf[wi], &rx, &ry);
            precise += pgxp_probe_precise_vertex(g_gpu.gp0_cmd_source_addr + 4 * wi, buf[wi], rx, ry) == 2;
        }
        // Triangles are used only if all four vertices answer 2. With one to three the sprite
        // stays a rectangle and the case is just noted.
        if (precise == 4) {
            pgxp_note_rect_bypass(1);
            as_triangles = true;
        } else if (precise > 0) {
            pgxp_note_rect_bypass(0);
        }
    }
    if (!as_triangles) {
        // Puts a mirrored sprite in left-to-right, top-to-bottom order. For xs = {50, 10, 50, 10},
        // li is 1 and w is 40; the texture corners are picked with the same indices, so the image
        // stays mirrored.
        const int li = xs[0] <= xs[1] ? 0 : 1, ri = 1 - li;   // left and right vertex of the top edge
        const int ti = ys[0] <= ys[2] ? 0 : 2, bi = 2 - ti;   // top and bottom vertex of the left edge
        const int32_t w = xs[ri] - xs[li], h = ys[bi] - ys[ti];
        if (w != 0 && h != 0) {
            const int32_t u0 = us[li], u1 = us[ri], v0 = vs[ti], v1 = vs[bi];
            // One texel per pixel takes the plain call. A 16-pixel sprite with u from 0 to 16
            // qualifies; u from 0 to 15, or a mirrored span of -16, goes to the scaled call.
            if (u1 - u0 == w && v1 - v0 == h)
                gr_draw_textured_rect(xs[li], ys[ti], w, h, u0, v0, clut_x, clut_y, page);
            else
                gr_draw_textured_rect_scaled(xs[li], ys[ti], w, h, u0, v0, u1, v1, clut_x, clut_y, page);
            return;
        }
    }
    if (!a_bad) {
        const int32_t tx[3] = {xs[0], xs[1], xs[2]}, ty[3] = {ys[0], ys[1], ys[2]};
        // Vertices sit in every second word here, so 0, 1 and 2 are words 1, 3 and 5.
        prepare_precise_triangle(1, 3, 5, tx, ty);
        prepare_texture_triangle(1, 3, 5);
        gr_draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2], us[2], vs[2],
                                  clut_x, clut_y, page);
    }
    if (!b_bad) {
        const int32_t tx[3] = {xs[2], xs[1], xs[3]}, ty[3] = {ys[2], ys[1], ys[3]};
        prepare_precise_triangle(5, 3, 7, tx, ty);
        prepare_texture_triangle(5, 3, 7);
        gr_draw_textured_triangle(xs[2], ys[2], us[2], vs[2], xs[1], ys[1], us[1], vs[1], xs[3], ys[3], us[3], vs[3],
                                  clut_x, clut_y, page);
    }
}

//---- variable textured rectangle (64-67) ------------------------------------------------------------------

void gp0_exec_textured_rect(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    int32_t x, y;
    parse_vertex(buf[1], &x, &y);
    const int32_t u = static_cast<int32_t>(buf[2] & 0xFF), v = static_cast<int32_t>((buf[2] >> 8) & 0xFF);
    const int32_t clut_x = gp0_clut_x(buf[2]), clut_y = gp0_clut_y(buf[2]);
    // The masks limit the size to 1023 by 511. cw and ch keep the size as sent, which also fixes
    // the texel range, while w and h may be stretched.
    const int32_t cw = static_cast<int32_t>(buf[3] & 0x3FF), ch = static_cast<int32_t>((buf[3] >> 16) & 0x1FF);
    int32_t w = cw, h = ch;

    if (gp0_ws_on()) {
        if (ws_xnum != ws_xden && !gpu_ws_present_native_43() && w != 0) {
            int32_t anchor;
            if (ws_tagged_anchor(&anchor)) {
                x = stretch_about(x, anchor);
                // Rounds to nearest and keeps at least one pixel so a thin strip cannot vanish: at
                // 3/4 a width of 10 becomes 8, and at 1/4 a width of 1 would round to 0 but stays
                // 1.
                const int32_t s = static_cast<int32_t>((ws_xden / 2 + static_cast<int64_t>(w) * ws_xnum) / ws_xden);
                w = s > 1 ? s : 1;
            } else {
                ws_auto_ui_transform_rect(&x, &y, &w, &h);
            }
        }
        x += ws_nw_hud_shift(x, cw);
    }
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    // draw_area_out_rect reports an empty rectangle as outside, so the size checks in front let a
    // zero-sized one go on to the set-up and draw calls.
    if (w > 0 && h > 0 && draw_area_out_rect(x, y, w, h)) return;

    setup_textured_draw(buf[0] & 0xFFFFFF, (buf[0] >> 25) & 1, (buf[0] >> 24) & 1);
    // After a stretch the original texels are fitted to the new size: with cw = 32 and w = 24,
    // texels u to u + 32 are spread over 24 pixels.
    if (w == cw && h == ch)
        gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, gp0_page_bits());
    else
        gr_draw_textured_rect_scaled(x, y, w, h, u, v, u + cw, v + ch, clut_x, clut_y, gp0_page_bits());
    // A strip the game repeats across the screen continues into the wide margins.
    if (gp0_ws_on()) ws_repeat_textured_rect_reveal(x, y, w, h, u, v, clut_x, clut_y);
}
