// gpu_gp0_exec.cpp - GP0 command execution: the bookkeeping every collected
// command passes through (counters, the per-frame background phase and the
// overhang statistics the widescreen heuristics read), then the dispatch that
// decodes the command, keeps the drawing environment (texture page, blend
// mode, texture window, draw area, draw offset, mask bits) and turns each
// primitive into calls on the active renderer backend.
//
// Drawing commands follow one order: decode, size test (the GPU cannot draw
// a primitive wider than 1023 or taller than 511 pixels), widescreen
// adjustments, draw offset, draw-area test, then the backend set-up and draw
// calls. Textured polygons load their texture page before any test, so a
// rejected one still changes the page, as on the console. Command 1F and the
// unknown bytes stop the machine. Emulation thread only.
#include <cmath>
#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_gp0_services.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_precise.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_services.h"
#include "psx_diag.h"

// Core services, one line each to swap.
[[noreturn]] static void fatal(const char* msg) { psx_fatal_halt(msg); }
// Only the low 32 bits of the counter are kept. The stamps set from it are compared for equality
// or for being exactly one frame old, never for size.
static int32_t frame_counter(void) { return static_cast<int32_t>(static_cast<uint32_t>(s_frame_count)); }

// Shifting left by 21 moves bit 10 into the sign bit and drops everything above it, and the signed
// shift back copies the sign down: 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
static inline int32_t sext11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }

//---- environment helpers ------------------------------------------------------------------------

void gp0_semi(uint32_t word0)
{
    // The command supplies only the on/off bit (bit 25). The blend mode comes from the current
    // texture page, so a command that carries its own page field must load it before calling this.
    gr_set_semi_transparency(static_cast<int32_t>((word0 >> 25) & 1), static_cast<int32_t>(g_gpu.semi_transparency));
}

uint32_t gp0_page_bits(void)
{
    const GpuRegs& g = g_gpu;
    // Packs the stored page back into the 9-bit layout that gp0_load_texpage unpacks, for
    // rectangles, which have no page field of their own. X 5, Y 1, blend 2 and colours 1 give 5 +
    // 16 + 64 + 128 = 0xD5.
    return g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 | g.texpage_colors << 7;
}

void gp0_load_texpage(uint32_t field)
{
    GpuRegs& g = g_gpu;
    // Only bits 0-8 of the field are used, so callers may pass a word with other bits above them.
    // The result stays in force for later commands: a rectangle drawn after a textured polygon
    // uses the polygon's page.
    g.texpage_x = field & 0xF;
    g.texpage_y = (field >> 4) & 1;
    g.semi_transparency = (field >> 5) & 3;
    g.texpage_colors = (field >> 7) & 3;
}

static void offset_xy(int32_t* xs, int32_t* ys, int n)
{
    // Runs after the size test and the widescreen adjustments, which work on coordinates relative
    // to the drawing offset. The draw-area test and the backend need the sums made here.
    for (int i = 0; i < n; i++) {
        xs[i] += g_gpu.draw_offset_x;
        ys[i] += g_gpu.draw_offset_y;
    }
}

// A texture word holds u in its low byte and v in the next. Its upper half belongs to the whole
// primitive: the palette position in the first vertex's word and the page in the second's.
static int32_t texel_u(uint32_t w) { return static_cast<int32_t>(w & 0xFF); }
static int32_t texel_v(uint32_t w) { return static_cast<int32_t>((w >> 8) & 0xFF); }
static uint32_t rgb24(uint32_t w) { return w & 0xFFFFFF; }

//---- pre-dispatch bookkeeping ----------------------------------------------------------------------

// Raw x range of a polygon's vertices (20-3F), for the overhang statistics.
static void polygon_x_range(uint32_t cmd, int32_t* lo, int32_t* hi)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const int n = (cmd & 0x08) != 0 ? 4 : 3;
    // Words per vertex: the position, plus one if textured (bit 2) and one if shaded (bit 4). The
    // first position is always word 1, because word 0 carries the first colour. 0x2C has four
    // vertices at stride 2, words 1, 3, 5 and 7; 0x34 has three at stride 3, words 1, 4 and 7.
    const int stride = 1 + ((cmd >> 2) & 1) + ((cmd >> 4) & 1);
    int32_t x, y;
    parse_vertex(buf[1], &x, &y);
    *lo = *hi = x;
    for (int k = 1; k < n; k++) {
        parse_vertex(buf[1 + k * stride], &x, &y);
        if (x < *lo) *lo = x;
        if (x > *hi) *hi = x;
    }
}

static void note_overhang(uint32_t cmd)
{
    if (psx_ws_prim_is_tagged()) return;
    int32_t lo, hi;
    polygon_x_range(cmd, &lo, &hi);
    // A polygon counts only when it reaches more than 24 pixels past either side. With a display
    // width of 320, a right edge at 344 is still ignored and 345 is counted.
    if (lo >= -24 && hi <= ws_disp_w() + 24) return;
    const int32_t frame = frame_counter();
    // The first overhanging polygon of a frame opens a new count. The old count is kept as the
    // previous one only if it belongs to the frame just before; after a gap the previous count is
    // 0.
    if (ws_ovh_frame != frame) {
        ws_ovh_prev = ws_ovh_frame == frame - 1 ? ws_ovh_count : 0;
        ws_ovh_count = 1;
        ws_ovh_frame = frame;
        return;
    }
    ++ws_ovh_count;
    // The fourth overhanging polygon stamps the frame, once. The sustained stamp must be decided
    // before ws_last_ovh_stamp is overwritten, since it needs the older value: four in frame 100
    // and four in frame 101 set it to 101.
    if (ws_ovh_count > 3 && ws_last_ovh_stamp != frame) {
        if (ws_last_ovh_stamp == frame - 1) ws_sust_ovh_stamp = frame;
        ws_last_ovh_stamp = frame;
    }
}

// The renderer draws the command with its view window: the shift of the
// view and the parts of the wide frame the stage cannot fill.
static void note_view(void)
{
    int32_t view[5];
    ws_view_packet(view);
    const int32_t on = ws_bg2d_host_packet() != 0 || ws_view_enabled() ? 1 : 0;
    gr_wide_set_view(on, view[2], view[3], view[4]);
}

void gp0_execute_command(void)
{
    const uint32_t cmd = g_gpu.gp0_cmd_buf[0] >> 24;
    // All the bookkeeping comes before the dispatch, so a command that is later rejected by a size
    // or draw-area test, or that stops the machine, has still been counted.
    gp0_count_opcode(cmd);

    const int32_t frame = frame_counter();
    // The phase is restarted by the first command that sees a new frame number, not by the vblank
    // itself. Until a command arrives, both variables still describe the older frame.
    if (s_bg_phase_frame != frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    // The first shaded polygon sets the flag for the rest of the frame, even if it turns out to be
    // too large or outside the draw area.
    if (cmd >= 0x30 && cmd <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = frame;
    }

    // The backdrop coverage record starts each frame's grid at its first
    // command and counts the game's own textured rectangles.
    ws_bdx_note_command(cmd);

    // The view has to reach the renderer before the dispatch below, because the draw calls made
    // there use it.
    if (cmd >= 0x20 && cmd <= 0x7F) {
        ws_census_note_command(cmd);
        if (ws_mode == 2) note_view();
    }
    // Reads the vertices straight from the command buffer. The handlers adjust local copies only,
    // so these statistics see the game's own coordinates without stretch or offset.
    if (cmd >= 0x20 && cmd <= 0x3F) note_overhang(cmd);
    gp0_count_class(cmd);
    gp0_dispatch_command(cmd);
}

//---- triangles ---------------------------------------------------------------------------------

// 20-23, 24-27 and 30-33.
static void exec_triangle(uint32_t cmd)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const bool textured = (cmd & 0x04) != 0;
    const bool shaded = (cmd & 0x10) != 0;
    // A non-zero result ends the command here: none of the normal path below runs for it.
    if (textured && gp0_ws_on() && native_wide_projective_draw()) return;

    // Position words: 1, 2, 3 for a flat triangle, and 1, 3, 5 when each vertex also has a texture
    // or a colour word. Both together never come here, since 34-37 have their own handler.
    const int32_t wi[3] = {1, (textured || shaded) ? 3 : 2, (textured || shaded) ? 5 : 3};
    int32_t xs[3], ys[3];
    for (int i = 0; i < 3; i++) parse_vertex(buf[wi[i]], &xs[i], &ys[i]);
    if (textured) gp0_load_texpage(buf[4] >> 16);
    // Tested on the game's coordinates, before any widescreen change, so stretching or shifting
    // cannot turn a drawable triangle into one that is too large.
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    if (gp0_ws_on()) {
        ws_auto_ui_transform_part(xs, ys);
        ws_nw_hud_shift_vertices(xs, 3);
    }
    offset_xy(xs, ys, 3);
    if (draw_area_out_bbox(xs, ys)) return;

    if (textured)
        setup_textured_draw(rgb24(buf[0]), (buf[0] >> 25) & 1, (buf[0] >> 24) & 1);
    else
        gp0_semi(buf[0]);
    // Takes the command words of the vertices as well as their final positions, so it has to
    // follow every adjustment of xs and ys, and its three word indices must be in the order in
    // which the draw call lists the vertices.
    prepare_precise_triangle(wi[0], wi[1], wi[2], xs, ys);
    if (textured) {
        prepare_texture_triangle(1, 3, 5);
        gr_draw_textured_triangle(xs[0], ys[0], texel_u(buf[2]), texel_v(buf[2]), xs[1], ys[1], texel_u(buf[4]),
                                  texel_v(buf[4]), xs[2], ys[2], texel_u(buf[6]), texel_v(buf[6]), gp0_clut_x(buf[2]),
                                  gp0_clut_y(buf[2]), (buf[4] >> 16) & 0x1FF);
    } else if (shaded) {
        gr_draw_gouraud_triangle(xs[0], ys[0], gp0_color15(buf[0]), xs[1], ys[1], gp0_color15(buf[2]), xs[2], ys[2],
                                 gp0_color15(buf[4]));
    } else {
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gp0_color15(buf[0]));
    }
}

// A bank packet's precision block replaces the precise vertices and
// perspective weights prepared for the triangle: its coordinates plus the
// drawing offset, in 16.16.
static void bank_precision_block(void)
{
    float w[3], c[6];
    // A packet without a precision block leaves the values prepared by the caller in place, which
    // is why this is called after the prepare functions and just before the draw.
    if (!mod_texture_packet_precision(g_gpu.gp0_cmd_source_addr, w, c)) return;
    int32_t p[6];
    for (int i = 0; i < 6; i++) {
        const int32_t offset = (i & 1) ? g_gpu.draw_offset_y : g_gpu.draw_offset_x;
        // Coordinates come as x, y pairs, so odd entries take the Y offset. The sum is made in
        // double before scaling: 10.5 with an offset of 100 becomes 110.5 * 65536 = 7241728.
        p[i] = static_cast<int32_t>(std::lround((static_cast<double>(c[i]) + offset) * 65536.0));
    }
    gr_set_precise_triangle(1, p[0], p[1], p[2], p[3], p[4], p[5]);
    gr_set_perspective_triangle(1, w[0], w[1], w[2]);
}

// 34-37.
static void exec_shaded_textured_triangle(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    if (gp0_ws_on() && native_wide_projective_draw()) return;
    int32_t xs[3], ys[3];
    // Each vertex takes three words: colour, position and texture. Positions are therefore words
    // 1, 4 and 7, colours 0, 3 and 6, and texture words 2, 5 and 8.
    for (int i = 0; i < 3; i++) parse_vertex(buf[1 + 3 * i], &xs[i], &ys[i]);
    gp0_load_texpage(buf[5] >> 16);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    if (gp0_ws_on()) {
        ws_auto_ui_transform_part(xs, ys);
        ws_nw_hud_shift_vertices(xs, 3);
    }
    offset_xy(xs, ys, 3);
    if (draw_area_out_bbox(xs, ys)) return;

    // A mod texture bank can only be drawn by a backend that holds the banks.
    const uint32_t bank = mod_texture_packet_bank(g_gpu.gp0_cmd_source_addr, buf, 9) & 0xFFFF;
    // Bank 0 means an ordinary triangle and goes straight on. For any other bank the triangle is
    // dropped unless the OpenGL backend is active and accepts the bank.
    if (bank != 0 && !(gr_backend() == GR_KIND_OPENGL && gl_renderer_select_texture_bank(bank))) return;
    gp0_semi(buf[0]);
    prepare_precise_triangle(1, 4, 7, xs, ys);
    prepare_texture_triangle(1, 4, 7);
    if (bank != 0) bank_precision_block();
    gr_draw_shaded_textured_triangle(xs[0], ys[0], texel_u(buf[2]), texel_v(buf[2]), rgb24(buf[0]), xs[1], ys[1],
                                     texel_u(buf[5]), texel_v(buf[5]), rgb24(buf[3]), xs[2], ys[2], texel_u(buf[8]),
                                     texel_v(buf[8]), rgb24(buf[6]), gp0_clut_x(buf[2]), gp0_clut_y(buf[2]),
                                     (buf[5] >> 16) & 0x1FF, static_cast<int32_t>((buf[0] >> 24) & 1));
    // The selection is backend state that outlives the draw, so it is put back to 0 before the
    // next command can inherit it.
    if (bank != 0) gl_renderer_select_texture_bank(0);
}

//---- shaded quads --------------------------------------------------------------------------------

// 38-3B.
static void exec_shaded_quad(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    int32_t xs[4], ys[4];
    for (int i = 0; i < 4; i++) parse_vertex(buf[1 + 2 * i], &xs[i], &ys[i]);
    // A quad is drawn as two triangles, 0-1-2 and 2-1-3, each with its own size verdict. One half
    // can be too large while the other is still drawn. The verdicts are taken now and kept,
    // because the coordinates change below.
    const bool a_bad = gpu_triangle_rejected(xs, ys, 0, 2) != 0;
    const bool b_bad = gpu_triangle_rejected(xs, ys, 2, 3) != 0;
    if (a_bad && b_bad) return;
    // When the radial mask transform takes the quad, its result is final and the other widescreen
    // adjustments are skipped, so that the quad is not adjusted twice.
    if (gp0_ws_on() && !ws_nw_radial_mask_transform(xs, ys)) {
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    offset_xy(xs, ys, 4);
    if (draw_area_out_quad(xs, ys)) return;
    // Placed after both tests, so it sees only quads that go on to be drawn, with the drawing
    // offset already added.
    gpu_shaded_quad_capture_note(xs, ys, buf);

    gp0_semi(buf[0]);
    if (!a_bad) {
        const int32_t tx[3] = {xs[0], xs[1], xs[2]}, ty[3] = {ys[0], ys[1], ys[2]};
        prepare_precise_triangle(1, 3, 5, tx, ty);
        gr_draw_gouraud_triangle(xs[0], ys[0], gp0_color15(buf[0]), xs[1], ys[1], gp0_color15(buf[2]), xs[2], ys[2],
                                 gp0_color15(buf[4]));
    }
    if (!b_bad) {
        // The second half lists its vertices as 2, 1, 3. The position words (5, 3, 7) and the
        // colour words (4, 2, 6) must follow the same order, or the precise data and colours would
        // land on the wrong corners.
        const int32_t tx[3] = {xs[2], xs[1], xs[3]}, ty[3] = {ys[2], ys[1], ys[3]};
        prepare_precise_triangle(5, 3, 7, tx, ty);
        gr_draw_gouraud_triangle(xs[2], ys[2], gp0_color15(buf[4]), xs[1], ys[1], gp0_color15(buf[2]), xs[3], ys[3],
                                 gp0_color15(buf[6]));
    }
}

// 3C-3F.
static void exec_shaded_textured_quad(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    if (gp0_ws_on() && native_wide_projective_draw()) return;
    int32_t xs[4], ys[4];
    for (int i = 0; i < 4; i++) parse_vertex(buf[1 + 3 * i], &xs[i], &ys[i]);
    // The page is loaded before the size tests, so a quad rejected as too large still changes it,
    // and before gp0_semi, which reads the blend mode from it.
    gp0_load_texpage(buf[5] >> 16);
    const bool a_bad = gpu_triangle_rejected(xs, ys, 0, 2) != 0;
    const bool b_bad = gpu_triangle_rejected(xs, ys, 2, 3) != 0;
    if (a_bad && b_bad) return;
    if (gp0_ws_on()) {
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    offset_xy(xs, ys, 4);
    if (draw_area_out_quad(xs, ys)) return;

    gp0_semi(buf[0]);
    const int32_t clut_x = gp0_clut_x(buf[2]), clut_y = gp0_clut_y(buf[2]);
    const uint32_t page = (buf[5] >> 16) & 0x1FF;
    const int32_t raw = static_cast<int32_t>((buf[0] >> 24) & 1);
    if (!a_bad) {
        const int32_t tx[3] = {xs[0], xs[1], xs[2]}, ty[3] = {ys[0], ys[1], ys[2]};
        prepare_precise_triangle(1, 4, 7, tx, ty);
        prepare_texture_triangle(1, 4, 7);
        gr_draw_shaded_textured_triangle(xs[0], ys[0], texel_u(buf[2]), texel_v(buf[2]), rgb24(buf[0]), xs[1], ys[1],
                                         texel_u(buf[5]), texel_v(buf[5]), rgb24(buf[3]), xs[2], ys[2],
                                         texel_u(buf[8]), texel_v(buf[8]), rgb24(buf[6]), clut_x, clut_y, page, raw);
    }
    if (!b_bad) {
        const int32_t tx[3] = {xs[2], xs[1], xs[3]}, ty[3] = {ys[2], ys[1], ys[3]};
        // Same 2, 1, 3 order as the arrays above, at three words per vertex: positions in words 7,
        // 4 and 10, texture words 8, 5 and 11, colours 6, 3 and 9.
        prepare_precise_triangle(7, 4, 10, tx, ty);
        prepare_texture_triangle(7, 4, 10);
        gr_draw_shaded_textured_triangle(xs[2], ys[2], texel_u(buf[8]), texel_v(buf[8]), rgb24(buf[6]), xs[1], ys[1],
                                         texel_u(buf[5]), texel_v(buf[5]), rgb24(buf[3]), xs[3], ys[3],
                                         texel_u(buf[11]), texel_v(buf[11]), rgb24(buf[9]), clut_x, clut_y, page, raw);
    }
}

//---- lines ----------------------------------------------------------------------------------------

// 40-47 and 50-57.
static void exec_line(uint32_t cmd)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const bool shaded = (cmd & 0x10) != 0;
    int32_t xs[2], ys[2];
    parse_vertex(buf[1], &xs[0], &ys[0]);
    // In a shaded line word 2 is the second colour, which moves the second position to word 3.
    parse_vertex(buf[shaded ? 3 : 2], &xs[1], &ys[1]);
    const int32_t dx = xs[1] - xs[0], dy = ys[1] - ys[0];
    // A line that spans exactly 1023 by 511 is still drawn. One step more in either direction
    // drops the whole line instead of clipping it.
    if (dx > 1023 || dx < -1023 || dy > 511 || dy < -511) return;
    const uint16_t c0 = gp0_color15(buf[0]);
    const uint16_t c1 = shaded ? gp0_color15(buf[2]) : c0;
    if (gp0_ws_on()) {
        // Only a vertical single-colour line can be the divider. It is offered as a rectangle one
        // pixel wide with exclusive right and bottom edges: x 160 from y 0 to 239 becomes 160, 0,
        // 161, 240.
        if (!shaded && xs[0] == xs[1]) {
            const int32_t y_lo = ys[0] < ys[1] ? ys[0] : ys[1], y_hi = ys[0] < ys[1] ? ys[1] : ys[0];
            if (ws_local_viewport_divider(xs[0], y_lo, xs[0] + 1, y_hi + 1, c0, (buf[0] >> 25) & 1)) {
                // The split-screen divider stays opaque and in the plain 4:3 target.
                gr_wide_disable_target();
                gr_set_semi_transparency(0, static_cast<int32_t>(g_gpu.semi_transparency));
                offset_xy(xs, ys, 2);
                gr_draw_line(xs[0], ys[0], xs[1], ys[1], c0);
                // Undoes the target change made for the divider; without it, later commands would
                // go on drawing with the wide target disabled.
                ws_nw_sync_target();
                return;
            }
        }
        ws_nw_hud_shift_vertices(xs, 2);
    }
    offset_xy(xs, ys, 2);
    if (draw_area_out_segment(xs[0], ys[0], xs[1], ys[1])) return;
    gp0_semi(buf[0]);
    if (shaded)
        gr_draw_shaded_line(xs[0], ys[0], c0, xs[1], ys[1], c1);
    else
        gr_draw_line(xs[0], ys[0], xs[1], ys[1], c0);
}

//---- rectangles -----------------------------------------------------------------------------------

// Scales x about an anchor by the stretch ratio, rounding half away from zero.
static int32_t stretch_about(int32_t x, int32_t anchor)
{
    // The product is formed in 64 bits. Integer division truncates towards zero, so half the
    // divisor is added with the sign of the product, which keeps both sides of the anchor
    // symmetric. At a ratio of 3/4 about 160, 162 (1.5 away) stays 162 and 158 stays 158.
    const int64_t num = static_cast<int64_t>(ws_xnum) * (x - anchor);
    const int64_t half = ws_xden / 2;
    return anchor + static_cast<int32_t>((num >= 0 ? num + half : num - half) / ws_xden);
}

static int32_t stretch_width(int32_t w)
{
    const int32_t s = static_cast<int32_t>((ws_xden / 2 + static_cast<int64_t>(w) * ws_xnum) / ws_xden);
    // Never less than one pixel, so a narrow rectangle cannot vanish when squeezed. At a ratio of
    // 3/4 a width of 16 gives (2 + 48) / 4 = 12, but a width of 0 would give 1, so callers must
    // keep empty rectangles away.
    return s > 1 ? s : 1;
}

// 60-63.
static void exec_mono_rect(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    int32_t x, y;
    parse_vertex(buf[1], &x, &y);
    int32_t w = static_cast<int32_t>(buf[2] & 0xFFFF);
    // Unlike polygons, oversized rectangles are limited and not dropped: a width with any of bits
    // 10-15 set becomes 1023, and a height above 511 becomes 511.
    if ((w & 0xFC00) != 0) w = 1023;
    int32_t h = static_cast<int32_t>(buf[2] >> 16);
    if (h > 511) h = 511;
    const uint16_t colour = gp0_color15(buf[0]);
    if (gp0_ws_on()) {
        if (ws_local_viewport_divider(x, y, x + w, y + h, colour, (buf[0] >> 25) & 1)) {
            gr_wide_disable_target();
            gr_set_semi_transparency(0, static_cast<int32_t>(g_gpu.semi_transparency));
            gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
            ws_nw_sync_target();
            return;
        }
        if (ws_mode == 2 && !gpu_ws_present_native_43()) {
            GpuDisplayInfo d;
            gpu_get_display_info(&d);
            const int32_t dh = d.height != 0 ? static_cast<int32_t>(d.height) : 240;
            // A rectangle covering the whole displayed area, such as a fade, is widened by the
            // side offset on both sides to cover the wide frame too. With an offset of 53, x 0 and
            // width 320 become x -53 and width 426.
            if (x <= ws_disp_x() && x + w >= ws_disp_x() + ws_disp_w() && y <= 0 && y + h >= dh) {
                const int32_t o = ws_nw_offset();
                x -= o;
                w += 2 * o;
            }
        }
        // The w > 0 test keeps an empty rectangle empty, since stretch_width returns at least 1.
        if (ws_xnum != ws_xden && w > 0 && !gpu_ws_present_native_43()) {
            int32_t anchor, period, width;
            if (ws_screen_tag(&anchor, &period, &width)) {
                x = stretch_about(x, anchor);
                w = stretch_width(w);
            } else {
                ws_auto_ui_transform_rect(&x, &y, &w, &h);
            }
        }
        x += ws_nw_hud_shift(x, w);
    }
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (draw_area_out_rect(x, y, w, h)) return;
    gp0_semi(buf[0]);
    gr_draw_flat_rect(x, y, w, h, colour);
}

// 68-7F: 1 x 1, 8 x 8 and 16 x 16, mono or textured.
static void exec_fixed_rect(uint32_t cmd)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    // 68-6F give 1, 70-77 give 8 and 78-7F give 16.
    const int32_t size = cmd < 0x70 ? 1 : (cmd < 0x78 ? 8 : 16);
    const bool textured = (cmd & 0x04) != 0;
    int32_t x, y;
    parse_vertex(buf[1], &x, &y);
    int32_t w = size, h = size;
    if (gp0_ws_on()) {
        // A zero result keeps the width. Position and height are passed by address, so the call
        // can change those as well.
        const int32_t nw = ws_sprt_fixed_transform(&x, &y, size, &h);
        if (nw != 0) w = nw;
        // The shift is worked out from the sprite's original size, not from the transformed width.
        x += ws_nw_hud_shift(x, size);
    }
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;

    // The console's own tests differ by command: the pixel and the 8 x 8 and
    // textured 16 x 16 sprites are tested, the textured pixel and the mono
    // 16 x 16 sprite are not.
    if (cmd <= 0x6B) {
        if (draw_area_out_segment(x, y, x, y)) return;
    } else if ((cmd >= 0x70 && cmd <= 0x77) || cmd >= 0x7C) {
        if (draw_area_out_rect(x, y, w, h)) return;
    }
    if (!textured) {
        gp0_semi(buf[0]);
        if (size == 1) w = h = 1;   // a moved pixel stays one pixel
        gr_draw_flat_rect(x, y, w, h, gp0_color15(buf[0]));
        return;
    }
    setup_textured_draw(rgb24(buf[0]), (buf[0] >> 25) & 1, (buf[0] >> 24) & 1);
    const int32_t u = texel_u(buf[2]), v = texel_v(buf[2]);
    const int32_t clut_x = gp0_clut_x(buf[2]), clut_y = gp0_clut_y(buf[2]);
    // The plain call fits only while one texel covers one pixel. If the transform changed the
    // size, the scaled call maps the original size x size texels onto the new w x h. A textured
    // pixel always takes the plain call as 1 x 1.
    if (size == 1 || (w == size && h == size))
        gr_draw_textured_rect(x, y, size == 1 ? 1 : w, size == 1 ? 1 : h, u, v, clut_x, clut_y, gp0_page_bits());
    else
        gr_draw_textured_rect_scaled(x, y, w, h, u, v, u + size, v + size, clut_x, clut_y, gp0_page_bits());
    if (gp0_ws_on()) ws_repeat_textured_rect_reveal(x, y, w, h, u, v, clut_x, clut_y);
}

//---- fills, copies and the environment ----------------------------------------------------------------

static void exec_fill(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    // Fills work in steps of 16 columns: x drops its low four bits (0..1008) and the width is
    // rounded up. A width of 1 fills 16 columns, 1009 fills 1024 and 0 stays 0. Neither the
    // drawing offset nor the draw area is applied here.
    const int32_t x = static_cast<int32_t>((buf[1] >> 4) & 0x3F) * 16;
    const int32_t y = static_cast<int32_t>((buf[1] >> 16) & 0x1FF);
    const int32_t w = static_cast<int32_t>(((buf[2] & 0x3FF) + 15) & ~15u);
    const int32_t h = static_cast<int32_t>((buf[2] >> 16) & 0x1FF);
    const uint16_t colour = gp0_color15(buf[0]);
    gr_fill_rect(x, y, w, h, colour);
    gpu_timeline_note(9, static_cast<int32_t>(buf[1] & 0x1FF03F0), static_cast<int32_t>(w | (buf[2] & 0x1FF0000)));
    if (gp0_ws_on() && ws_mode == 2 && !gpu_ws_present_native_43()) {
        bool wide = false;
        const uint32_t n = ws_fb_n < 4 ? ws_fb_n : 4;
        // The wide frame is cleared as well only if the fill starts at a known display start or,
        // failing that, at the local viewport's draw target. Only the first n entries of the list
        // hold valid starts, so fewer are compared early on.
        for (uint32_t i = 0; i < n; i++) wide = wide || static_cast<int32_t>(ws_fb_base[i]) == x;
        int32_t target_x;
        if (!wide && ws_local_viewport_draw_target(&target_x)) wide = target_x == x;
        if (wide) gr_wide_clear(x, y, h, colour);
    }
}

static void exec_copy(void)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    // A zero size means the full extent here, 1024 columns or 512 lines, whereas a fill of size 0
    // stays 0.
    const int32_t w = (buf[3] & 0x3FF) != 0 ? static_cast<int32_t>(buf[3] & 0x3FF) : 1024;
    const int32_t h = ((buf[3] >> 16) & 0x1FF) != 0 ? static_cast<int32_t>((buf[3] >> 16) & 0x1FF) : 512;
    gr_copy_rect(static_cast<int32_t>(buf[1] & 0x3FF), static_cast<int32_t>((buf[1] >> 16) & 0x1FF),
                 static_cast<int32_t>(buf[2] & 0x3FF), static_cast<int32_t>((buf[2] >> 16) & 0x1FF), w, h);
}

static void set_draw_area(void)
{
    const GpuRegs& g = g_gpu;
    split_trace_note_draw_area();
    // All four edges are sent for either corner command. Between an E3 and its E4 the backend
    // therefore holds the new top-left with the old bottom-right.
    gr_set_draw_area(static_cast<int32_t>(g.draw_area_left), static_cast<int32_t>(g.draw_area_top),
                     static_cast<int32_t>(g.draw_area_right), static_cast<int32_t>(g.draw_area_bottom));
    ws_nw_sync_target();
}

static void exec_environment(uint32_t cmd, uint32_t word)
{
    GpuRegs& g = g_gpu;
    switch (cmd) {
    case 0xE1:
        // This also replaces the blend mode, so it affects untextured semi-transparent primitives
        // that follow. The bits above 8 are taken separately below, and polygon page fields never
        // touch them.
        gp0_load_texpage(word);
        g.dither_enabled = (word >> 9) & 1;
        gr_set_dither(static_cast<int32_t>(g.dither_enabled));
        g.draw_to_display = (word >> 10) & 1;
        g.texture_disable = (word >> 11) & 1;
        break;
    case 0xE2:
        g.texture_window_value = word & 0xFFFFF;
        gr_set_texture_window(g.texture_window_value);
        break;
    case 0xE3:
        g.draw_area_left = word & 0x3FF;
        g.draw_area_top = (word >> 10) & 0x3FF;
        set_draw_area();
        gpu_timeline_note(3, static_cast<int32_t>(g.draw_area_left), static_cast<int32_t>(g.draw_area_top));
        break;
    case 0xE4:
        g.draw_area_right = word & 0x3FF;
        g.draw_area_bottom = (word >> 10) & 0x3FF;
        set_draw_area();
        break;
    case 0xE5: {
        g.draw_offset_x = sext11(word & 0x7FF);
        g.draw_offset_y = sext11((word >> 11) & 0x7FF);
        const int32_t y = g.draw_offset_y;
        // The first offset of the frame seeds both limits. Starting from 0 instead would make a
        // frame that only uses Y 240 report a minimum of 0.
        if (g.draw_offset_stat_count == 0) {
            g.draw_offset_stat_min = g.draw_offset_stat_max = y;
        } else {
            if (y < g.draw_offset_stat_min) g.draw_offset_stat_min = y;
            if (y > g.draw_offset_stat_max) g.draw_offset_stat_max = y;
        }
        ++g.draw_offset_stat_count;
        gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
        break;
    }
    case 0xE6:
        g.set_mask_bit = word & 1;
        g.check_mask_bit = (word >> 1) & 1;
        gr_set_mask_bits(static_cast<int32_t>(g.set_mask_bit), static_cast<int32_t>(g.check_mask_bit));
        break;
    default: break;   // E0, E7-EF: no effect
    }
}

[[noreturn]] static void unimplemented(uint32_t cmd)
{
    char msg[96];
    std::snprintf(msg, sizeof msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", cmd, g_gpu.gp0_cmd_buf[0]);
    fatal(msg);
}

//---- dispatch ---------------------------------------------------------------------------------------

void gp0_dispatch_command(uint32_t cmd)
{
    cmd &= 0xFF;
    const uint32_t word0 = g_gpu.gp0_cmd_buf[0];
    if (cmd < 0x20) {
        if (cmd == 0x02) exec_fill();
        else if (cmd == 0x1F) unimplemented(cmd);
        return;   // 00, 01, 03-1E: no effect
    }
    if (cmd < 0x40) {
        // Bits 2, 3 and 4 mean textured, four vertices and shaded, and together they form the case
        // number. 0x2D gives 3, a textured quad; its low two bits, semi-transparency and raw
        // texture, are read from word 0 by the handler.
        switch ((cmd >> 2) & 7) {
        case 0: exec_triangle(cmd); break;                 // 20-23
        case 1: exec_triangle(cmd); break;                 // 24-27
        case 2: gp0_exec_mono_quad(); break;               // 28-2B
        case 3: gp0_exec_textured_quad(); break;           // 2C-2F
        case 4: exec_triangle(cmd); break;                 // 30-33
        case 5: exec_shaded_textured_triangle(); break;    // 34-37
        case 6: exec_shaded_quad(); break;                 // 38-3B
        default: exec_shaded_textured_quad(); break;       // 3C-3F
        }
        return;
    }
    if (cmd < 0x60) {
        if ((cmd & 0x08) != 0) unimplemented(cmd);   // polylines never come here
        exec_line(cmd);
        return;
    }
    if (cmd < 0x80) {
        if (cmd < 0x64) exec_mono_rect();
        else if (cmd < 0x68) gp0_exec_textured_rect();
        else exec_fixed_rect(cmd);
        return;
    }
    if (cmd < 0xA0) exec_copy();
    else if (cmd < 0xC0) gp0_setup_cpu_to_vram();
    else if (cmd < 0xE0) gp0_setup_vram_to_cpu();
    else if (cmd < 0xF0) exec_environment(cmd, word0);
    // FF: no effect (F0-FE never get here: the port stops on them)
}
