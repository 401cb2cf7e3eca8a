// gl_rt_record.cpp - the recording side of the render thread: the recording
// table that stands in for the "opengl" table while a render thread runs, the
// rule that decides between writing a record and running at once, the
// take-back of the GL context, the emulation thread's mirrors and the
// present command with its overlays.
//
// Design notes
//  (1) A slot records only while the render thread owns the context. Once a
//      synchronous slot or any public operation has taken the context back,
//      every later slot runs directly on the emulation thread until the next
//      frame boundary hands the context over again.
//  (2) Recording copies arguments only: no GL call, no rasterisation, no wait
//      unless the ring is full. Queries answer from the mirrors so they never
//      force a take-back.
//  (3) A record the ring refuses is never lost: the slot takes the context
//      back and runs the operation directly, so the picture is the same as if
//      it had been recorded.
//  (4) The widescreen mode values are stored only once their record (opcode
//      33) is in the ring; a refused record leaves them unchanged, so the
//      next recording attempt sends them again.
// Sections: state, take-back, the rule, mirrors, slots, HD-texture notes, the table.
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_gl.h"
#include "psx_hd_textures.h"
#include "psx_render_thread.h"
#include "psx_widescreen.h"

//---- state ---------------------------------------------------------------------------------------------
int32_t  s_rthm_area[4];
int32_t  s_rthm_base[4] = {-1, -1, -1, -1};
int32_t  s_rthm_wide_off;
int32_t  s_rthm_wide_w;
int32_t  s_rthm_cur;
int32_t  s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
int32_t  s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;
int32_t  s_rthx_prim, s_rthx_tagged, s_rthx_backdrop;
uint64_t s_rth_presents;
GlRthOverlays s_rth_ov;

//---- take-back -----------------------------------------------------------------------------------------

// Only while a render thread runs, from another thread that does not hold the
// context yet: waits until every record so far has run, takes the context,
// and makes the GPU core's VRAM the one everything draws into. The render
// thread's copy is copied into it first: the recorded uploads reached only
// that copy (the GPU core writes VRAM through the table alone), and pixels
// drawn on the GPU are read back over it when the CPU needs them.
void gl_context_take(const char* name)
{
    if (!s_rth_on || !rt_running() || rt_on_render_thread() || rt_held()) return;
    rt_acquire(name);
    if (s_rth_vram_priv != nullptr && s_rth_vram_pub != nullptr)
        std::memcpy(s_rth_vram_pub, s_rth_vram_priv, static_cast<size_t>(GL_VRAM_W) * GL_VRAM_H * sizeof(uint16_t));
    if (s_rth_vram_pub != nullptr && s_vram != s_rth_vram_pub) rth_vram_point(s_rth_vram_pub);
}

bool gl_owner_ok(void) { return s_ctx == nullptr || SDL_GL_GetCurrentContext() == s_ctx; }

void gl_renderer_render_thread_sync(const char* name) { gl_context_take(name != nullptr ? name : "?"); }

//---- the rule ------------------------------------------------------------------------------------------

bool rth_owner_is_render_thread(void)
{
    return s_rth_on && rt_running() && !rt_on_render_thread() && !rt_held();
}

int32_t rth_record(int op, int16_t flags, const void* payload, uint32_t bytes)
{
    void* p = rt_cmd_begin(op, flags, bytes);
    if (p == nullptr) return 0;
    if (bytes != 0) std::memcpy(p, payload, bytes);
    rt_cmd_commit();
    return 1;
}

int32_t rth_record_mode(void)
{
    if (gpu_display_is_depth24()) {
        gl_context_take("depth24");   // 24-bit displays are drawn on the emulation thread
        return 0;
    }
    if (s_rthm_wide_w <= 0) return 1;
    const GlRthWsMode m = {gpu_ws_nw_flat_backdrop_enabled() != 0 ? 1 : 0, gpu_ws_netplay_local_viewport_width(),
                           gpu_ws_background_requires_full_composite() != 0 ? 1 : 0};
    if (m.flat_bd == s_rthe_flat_bd && m.vp_w == s_rthe_vp_w && m.bg_full == s_rthe_bg_full) return 1;
    if (!rth_record(GL_RTH_WS_MODE, 0, &m, sizeof m)) {
        gl_context_take("record_refused");   // see (3), (4)
        return 0;
    }
    s_rthe_flat_bd = m.flat_bd;
    s_rthe_vp_w = m.vp_w;
    s_rthe_bg_full = m.bg_full;
    return 1;
}

int32_t rth_recording(void) { return rth_owner_is_render_thread() && rth_record_mode() ? 1 : 0; }

int16_t rth_draw_flags(void)
{
    if (s_rthm_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    if (g_ws_bd_phase_mode)
        return static_cast<int16_t>(((psx_ws_prim_in_backdrop() & 3) << GL_RTH_F_BACKDROP_SHIFT) | GL_RTH_F_CLASSIFIED);
    return psx_ws_prim_is_tagged() ? GL_RTH_F_CLASSIFIED | GL_RTH_F_TAGGED : GL_RTH_F_CLASSIFIED;
}

// Records one command when the rule allows: true when it went into the ring.
// A refused record takes the context back, see (3); the caller then runs the
// operation directly.
template <typename T>
static bool rec(int op, const T& payload, int16_t flags = 0)
{
    if (!rth_recording()) return false;
    if (rth_record(op, flags, &payload, sizeof payload)) return true;
    gl_context_take("record_refused");
    return false;
}

// The draw records carry the widescreen classification in their flags.
template <typename T>
static bool rec_draw(int op, const T& payload)
{
    if (!rth_recording()) return false;
    if (rth_record(op, rth_draw_flags(), &payload, sizeof payload)) return true;
    gl_context_take("record_refused");
    return false;
}

//---- mirrors -------------------------------------------------------------------------------------------

void rth_mirrors_seed(int32_t at_start)
{
    s_rthm_scale = s_out_scale;
    s_rthm_area[0] = s_area_x1;
    s_rthm_area[1] = s_area_y1;
    s_rthm_area[2] = s_area_x2;
    s_rthm_area[3] = s_area_y2;
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) s_rthm_base[i] = s_wide_fbo[i] != 0 ? s_wide_base[i] : -1;
    s_rthm_wide_off = g_wide_off;
    s_rthm_wide_w = g_wide_w;
    s_rthm_cur = g_wide_cur != 0 ? 1 : 0;
    if (at_start) s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
}

static int32_t mirror_slot_of(int32_t base)
{
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++)
        if (s_rthm_base[i] == base) return i;
    return -1;
}

// Whether the GL size limit allows a wide surface at the larger of the two scales.
static bool mirror_fits_limit(void)
{
    const int32_t m = s_alloc_scale > s_rthm_scale ? s_alloc_scale : s_rthm_scale;
    return s_gl_max_dim <= 0 || (s_gl_max_dim >= s_rthm_wide_w * m && s_gl_max_dim >= m * 512);
}

// Puts base into the first free mirror slot: 1, or 0 with all four taken.
static int32_t mirror_claim(int32_t base)
{
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) {
        if (s_rthm_base[i] < 0) {
            s_rthm_base[i] = base;
            return 1;
        }
    }
    return 0;
}

static void mirror_configure(int32_t width, int32_t offset)
{
    if (!s_raster_ok) return;
    if (width < 1) {
        s_rthm_cur = 0;
        s_rthm_wide_w = 0;
        for (int32_t& b : s_rthm_base) b = -1;
        s_rthm_wide_off = 0;
        return;
    }
    if (width != s_rthm_wide_w) {
        s_rthm_cur = 0;
        s_rthm_wide_w = width;
        for (int32_t& b : s_rthm_base) b = -1;
    }
    s_rthm_wide_off = offset;
}

static void mirror_set_target(int32_t base)
{
    if (!s_raster_ok || s_rthm_wide_w < 1) s_rthm_cur = 0;
    else if (mirror_slot_of(base) >= 0) s_rthm_cur = 1;
    else if (!mirror_fits_limit()) s_rthm_cur = 0;
    else s_rthm_cur = mirror_claim(base);
}

static void mirror_clear(int32_t base, bool margins)
{
    if (!s_raster_ok || s_ws_ablate == 1 || s_rthm_wide_w <= 0 || mirror_slot_of(base) >= 0) return;
    if (margins && s_rthm_wide_off <= 0) return;
    if (mirror_fits_limit()) mirror_claim(base);
}

//---- slots ---------------------------------------------------------------------------------------------

static int32_t rtb_init(uint16_t* vram)
{
    if (s_rth_on) {
        gl_context_take("init");
        s_rth_vram_pub = vram;
    }
    s_vram = vram;
    s_rth_a0_open = 0;
    sw_renderer_init(vram);
    if (s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
    return 0;
}

static int32_t rtb_set_scale(int32_t factor)
{
    gl_context_take("set_scale");
    return GL_BACKEND.set_scale(factor);
}

static int32_t rtb_scale(void) { return rth_owner_is_render_thread() ? s_rthm_scale : s_out_scale; }

static int32_t rtb_set_texture_filter(int32_t mode)
{
    gl_context_take("texture_filter");
    return GL_BACKEND.set_texture_filter(mode);
}

static int32_t rtb_texture_filter(void) { return s_tex_filter; }

static void rtb_set_semi_transparency(int32_t enabled, int32_t mode)
{
    if (!rec(GL_RTH_SEMI, GlRthSemi{enabled, mode})) GL_BACKEND.set_semi_transparency(enabled, mode);
}

static void rtb_set_mask_bits(int32_t set_mask, int32_t check_mask)
{
    if (!rec(GL_RTH_MASK, GlRthMask{set_mask, check_mask})) GL_BACKEND.set_mask_bits(set_mask, check_mask);
}

static void rtb_set_texture_window(uint32_t word)
{
    if (!rec(GL_RTH_TEXWIN, GlRthTexWin{word})) GL_BACKEND.set_texture_window(word);
}

static void rtb_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw)
{
    if (!rec(GL_RTH_MODULATION, GlRthModulation{r, g, b, raw})) GL_BACKEND.set_color_modulation(r, g, b, raw);
}

static void rtb_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2)
{
    if (!rec(GL_RTH_PRECISE, GlRthPrecise{enable, x0, y0, x1, y1, x2, y2}))
        GL_BACKEND.set_precise_triangle(enable, x0, y0, x1, y1, x2, y2);
}

static void rtb_set_perspective_triangle(int32_t enable, float q0, float q1, float q2)
{
    if (!rec(GL_RTH_PERSPECTIVE, GlRthPerspective{enable, q0, q1, q2}))
        GL_BACKEND.set_perspective_triangle(enable, q0, q1, q2);
}

static void rtb_set_dither(int32_t enable)
{
    if (!rec(GL_RTH_DITHER, GlRthWord{enable != 0 ? 1 : 0})) GL_BACKEND.set_dither(enable);
}

static void rtb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    if (!rec(GL_RTH_FILL, GlRthFill{x, y, w, h, colour})) GL_BACKEND.fill_rect(x, y, w, h, colour);
}

static void rtb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (!rec(GL_RTH_COPY, GlRthCopy{sx, sy, dx, dy, w, h})) GL_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
}

static void rtb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   uint16_t colour)
{
    if (!rec_draw(GL_RTH_FLAT_TRI, GlRthFlatTri{x0, y0, x1, y1, x2, y2, colour}))
        GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}

static void rtb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                                      int32_t x2, int32_t y2, uint16_t c2)
{
    if (!rec_draw(GL_RTH_GOURAUD_TRI, GlRthGouraudTri{x0, y0, c0, x1, y1, c1, x2, y2, c2}))
        GL_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

static void rtb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                       int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                       int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    const GlRthTexTri p = {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2,
                           static_cast<uint32_t>(clut_x) & 0xFFFFu, static_cast<uint32_t>(clut_y) & 0xFFFFu,
                           texpage & 0xFFFFu};
    if (!rec_draw(GL_RTH_TEX_TRI, p))
        GL_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}

static void rtb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                              int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                              int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                              int32_t clut_x, int32_t clut_y, uint32_t texpage, int32_t raw)
{
    const GlRthShadedTexTri p = {x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                 static_cast<uint32_t>(clut_x) & 0xFFFFu, static_cast<uint32_t>(clut_y) & 0xFFFFu,
                                 texpage & 0xFFFFu, raw};
    if (!rec_draw(GL_RTH_SHADED_TEX_TRI, p))
        GL_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                                 clut_y, texpage, raw);
}

static void rtb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    if (!rec_draw(GL_RTH_FLAT_RECT, GlRthFlatRect{x, y, w, h, colour})) GL_BACKEND.draw_flat_rect(x, y, w, h, colour);
}

static void rtb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                                   int32_t clut_y, uint32_t texpage)
{
    const GlRthTexRect p = {x, y, w, h, u, v, static_cast<uint32_t>(clut_x) & 0xFFFFu,
                            static_cast<uint32_t>(clut_y) & 0xFFFFu, texpage & 0xFFFFu};
    if (!rec_draw(GL_RTH_TEX_RECT, p)) GL_BACKEND.draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

static void rtb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                                          int32_t u1, int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    const GlRthTexRectScaled p = {x, y, w, h, u0, v0, u1, v1, static_cast<uint32_t>(clut_x) & 0xFFFFu,
                                  static_cast<uint32_t>(clut_y) & 0xFFFFu, texpage & 0xFFFFu};
    if (!rec_draw(GL_RTH_TEX_RECT_SCALED, p))
        GL_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

static void rtb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    if (!rec_draw(GL_RTH_LINE, GlRthLine{x0, y0, x1, y1, colour})) GL_BACKEND.draw_line(x0, y0, x1, y1, colour);
}

static void rtb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    if (!rec_draw(GL_RTH_SHADED_LINE, GlRthShadedLine{x0, y0, c0, x1, y1, c1}))
        GL_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

static int32_t rtb_render_display(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h)
{
    gl_context_take("render_display");
    return GL_BACKEND.render_display(out, stride_bytes, x, y, w, h);
}

static int32_t rtb_render_display_hires(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                                        int32_t h)
{
    gl_context_take("render_display_hires");
    return GL_BACKEND.render_display_hires(out, stride_bytes, x, y, w, h);
}

static void rtb_vram_write(int32_t x, int32_t y, uint16_t pixel)
{
    if (!rec(GL_RTH_VRAM_WRITE, GlRthVramWrite{x, y, pixel})) GL_BACKEND.vram_write(x, y, pixel);
}

static uint16_t rtb_vram_read(int32_t x, int32_t y)
{
    gl_context_take("vram_read");
    return GL_BACKEND.vram_read(x, y);
}

// The pixels go into the record itself, so the caller may reuse its buffer
// at once. A record the ring refuses (more than half the ring) takes the
// context back and uploads directly.
static void rtb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels)
{
    if (rth_recording()) {
        const bool with_pixels = w > 0 && h > 0 && pixels != nullptr;
        const uint64_t px_bytes = with_pixels ? 2ull * static_cast<uint64_t>(w) * static_cast<uint64_t>(h) : 0;
        void* p = nullptr;
        if (sizeof(GlRthVramIn) + px_bytes <= UINT32_MAX)
            p = rt_cmd_begin(GL_RTH_VRAM_IN, 0, static_cast<uint32_t>(sizeof(GlRthVramIn) + px_bytes));
        if (p != nullptr) {
            const GlRthVramIn head = {x, y, w, h};
            std::memcpy(p, &head, sizeof head);
            if (px_bytes != 0) std::memcpy(static_cast<uint8_t*>(p) + sizeof head, pixels, px_bytes);
            rt_cmd_commit();
            return;
        }
        gl_context_take("oversize_upload");
    }
    GL_BACKEND.vram_transfer_in(x, y, w, h, pixels);
}

static void rtb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out)
{
    gl_context_take("vram_transfer_out");
    GL_BACKEND.vram_transfer_out(x, y, w, h, out);
}

static void rtb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (rth_recording()) {
        const int32_t keep[4] = {s_rthm_area[0], s_rthm_area[1], s_rthm_area[2], s_rthm_area[3]};
        s_rthm_area[0] = x1;
        s_rthm_area[1] = y1;
        s_rthm_area[2] = x2;
        s_rthm_area[3] = y2;
        const GlRthDrawArea p = {x1, y1, x2, y2};
        if (rth_record(GL_RTH_DRAW_AREA, 0, &p, sizeof p)) return;
        std::memcpy(s_rthm_area, keep, sizeof keep);
        gl_context_take("record_refused");
    }
    GL_BACKEND.set_draw_area(x1, y1, x2, y2);
}

static void rtb_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2)
{
    if (!rth_owner_is_render_thread()) {
        GL_BACKEND.get_draw_area(x1, y1, x2, y2);
        return;
    }
    if (x1 != nullptr) *x1 = s_rthm_area[0];
    if (y1 != nullptr) *y1 = s_rthm_area[1];
    if (x2 != nullptr) *x2 = s_rthm_area[2];
    if (y2 != nullptr) *y2 = s_rthm_area[3];
}

static void rtb_set_draw_offset(int32_t x, int32_t y)
{
    if (!rec(GL_RTH_DRAW_OFFSET, GlRthDrawOffset{x, y})) GL_BACKEND.set_draw_offset(x, y);
}

// The wide operations keep the mirrors only for what went into the ring: a
// refused record leaves them as the render thread has them.
static void rtb_wide_configure(int32_t width, int32_t offset)
{
    if (rth_recording()) {
        const GlRthWideConfigure p = {width, offset};
        if (rth_record(GL_RTH_WIDE_CONFIGURE, 0, &p, sizeof p)) {
            mirror_configure(width, offset);
            return;
        }
        gl_context_take("record_refused");
    }
    GL_BACKEND.wide_configure(width, offset);
}

static int32_t rtb_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right)
{
    if (rec(GL_RTH_WIDE_VIEW, GlRthWideView{enabled, shift, pad_left, pad_right})) return enabled ? shift : 0;
    return GL_BACKEND.wide_set_view(enabled, shift, pad_left, pad_right);
}

static GpuWideSurface* rtb_wide_set_target(int32_t base)
{
    if (rth_recording()) {
        const GlRthWideTarget p = {base};
        if (rth_record(GL_RTH_WIDE_TARGET, 0, &p, sizeof p)) {
            mirror_set_target(base);
            return nullptr;   // the surface lives on the render thread
        }
        gl_context_take("record_refused");
    }
    return GL_BACKEND.wide_set_target(base);
}

static void rtb_wide_disable_target(void)
{
    if (rth_recording()) {
        const GlRthWideDisable p = {0};
        if (rth_record(GL_RTH_WIDE_DISABLE, 0, &p, sizeof p)) {
            s_rthm_cur = 0;
            return;
        }
        gl_context_take("record_refused");
    }
    GL_BACKEND.wide_disable_target();
}

static int32_t rtb_wide_clear(int32_t base, int32_t y, int32_t height, uint16_t colour)
{
    if (rth_recording()) {
        const GlRthWideClear p = {base, y, height, colour};
        if (rth_record(GL_RTH_WIDE_CLEAR, 0, &p, sizeof p)) {
            mirror_clear(base, false);
            return 0;
        }
        gl_context_take("record_refused");
    }
    return GL_BACKEND.wide_clear(base, y, height, colour);
}

static int32_t rtb_wide_clear_margins(int32_t base, int32_t y, int32_t height, uint16_t colour, int32_t sides)
{
    if (rth_recording()) {
        const GlRthWideMargins p = {base, y, height, colour, sides};
        if (rth_record(GL_RTH_WIDE_MARGINS, 0, &p, sizeof p)) {
            mirror_clear(base, true);
            return 0;
        }
        gl_context_take("record_refused");
    }
    return GL_BACKEND.wide_clear_margins(base, y, height, colour, sides);
}

static int32_t rtb_render_wide_display(uint32_t* out, int32_t stride_bytes, int32_t base, int32_t y, int32_t h)
{
    gl_context_take("render_wide_display");
    return GL_BACKEND.render_wide_display(out, stride_bytes, base, y, h);
}

static int32_t rtb_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* width, int32_t* height, int32_t base)
{
    gl_context_take("wide_dump_full");
    return GL_BACKEND.wide_dump_full(out, capacity, width, height, base);
}

static int32_t rtb_set_depth_triangle(int32_t enable, float z0, float z1, float z2)
{
    if (rec(GL_RTH_DEPTH_TRI, GlRthDepth{enable, z0, z1, z2}))
        return enable != 0 && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f ? 1 : 0;
    return GL_BACKEND.set_depth_triangle(enable, z0, z1, z2);
}

// Recorded, the note reaches the HD-texture module in order with the draws;
// run directly it goes there at once, as it does without the slot.
static void rtb_hd_texture_note(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    if (!rec(GL_RTH_HD_NOTE, GlRthHdNote{kind, a, b, c, d, e, f})) rth_hd_note_apply(kind, a, b, c, d, e, f);
}

static int32_t rtb_wide_feedback_rect(int32_t src_base, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                      int32_t h, int32_t r, int32_t g, int32_t b, int32_t raw, int32_t blend)
{
    if (rec(GL_RTH_WIDE_FEEDBACK, GlRthWideFeedback{src_base, sx, sy, dx, dy, w, h, r, g, b, raw, blend})) return 0;
    return GL_BACKEND.wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, blend);
}

//---- frame-generation sources --------------------------------------------------------------------------

// The projection sources of the next precise triangle, recorded (opcode 38)
// only while frame generation's lists record and commands are being
// recorded; a refused record only costs the triangle its sources.
void gl_renderer_fg_source(const uint32_t ids[3], const uint32_t positions[3][3], const float weights[3],
                           const int32_t xs[3], const int32_t ys[3])
{
    if (!s_fg_on || ids == nullptr || positions == nullptr ||
        weights == nullptr || xs == nullptr || ys == nullptr || !rth_recording())
        return;
    GlRthFgSource p;
    for (int v = 0; v < 3; v++) {
        p.ids[v] = ids[v];
        p.xy[v * 2] = xs[v];
        p.xy[v * 2 + 1] = ys[v];
        p.weights[v] = weights[v];
        for (int k = 0; k < 3; k++) p.positions[v * 3 + k] = positions[v][k];
    }
    rth_record(GL_RTH_FG_SOURCE, 0, &p, sizeof p);
}

//---- HD-texture notes ----------------------------------------------------------------------------------

void rth_hd_note_apply(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    switch (kind) {
    case GR_HD_NOTE_UPLOAD_LANDED: gpu_hd_textures_track_upload(a, b, c, d, nullptr); break;
    case GR_HD_NOTE_UPLOAD_BEGIN: gpu_hd_textures_begin_upload(a, b, c, d); break;
    case GR_HD_NOTE_COPY_BEGIN: gpu_hd_textures_begin_copy(e, f, a, b, c, d); break;
    case GR_HD_NOTE_COPY_END: gpu_hd_textures_end_copy(); break;
    default: gpu_hd_textures_invalidate(a, b, c, d); break;
    }
}

//---- the table -----------------------------------------------------------------------------------------

const GpuRenderBackend GL_RT_BACKEND = {
    "opengl",
    rtb_init,                           // 1
    rtb_set_scale,                      // 2
    rtb_scale,                          // 3
    rtb_set_texture_filter,             // 4
    rtb_texture_filter,                 // 5
    rtb_set_semi_transparency,          // 6
    rtb_set_mask_bits,                  // 7
    rtb_set_texture_window,             // 8
    rtb_set_color_modulation,           // 9
    rtb_set_precise_triangle,           // 10
    rtb_set_perspective_triangle,       // 11
    rtb_set_dither,                     // 12
    rtb_fill_rect,                      // 13
    rtb_copy_rect,                      // 14
    rtb_draw_flat_triangle,             // 15
    rtb_draw_gouraud_triangle,          // 16
    rtb_draw_textured_triangle,         // 17
    rtb_draw_shaded_textured_triangle,  // 18
    rtb_draw_flat_rect,                 // 19
    rtb_draw_textured_rect,             // 20
    rtb_draw_textured_rect_scaled,      // 21
    rtb_draw_line,                      // 22
    rtb_draw_shaded_line,               // 23
    rtb_render_display,                 // 24
    rtb_render_display_hires,           // 25
    rtb_vram_write,                     // 26
    rtb_vram_read,                      // 27
    rtb_vram_transfer_in,               // 28
    rtb_vram_transfer_out,              // 29
    rtb_set_draw_area,                  // 30
    rtb_get_draw_area,                  // 31
    rtb_set_draw_offset,                // 32
    rtb_wide_configure,                 // 33
    rtb_wide_set_view,                  // 34
    rtb_wide_set_target,                // 35
    rtb_wide_disable_target,            // 36
    rtb_wide_clear,                     // 37
    rtb_wide_clear_margins,             // 38
    rtb_render_wide_display,            // 39
    rtb_wide_dump_full,                 // 40
    rtb_set_depth_triangle,             // 41
    rtb_hd_texture_note,                // 42
    rtb_vram_upload_open,               // 43
    rtb_wide_feedback_rect,             // 44
};

const GpuRenderBackend* gl_backend_get(void) { return s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND; }
