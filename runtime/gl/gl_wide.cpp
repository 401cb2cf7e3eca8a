// gl_wide.cpp - native-wide surfaces: up to four surfaces g_wide_w columns
// wide at the output scale, each widening the VRAM frame buffer at its base;
// the current wide target that batch flushes draw into a second time; the
// stale-stencil tracking, the fast mode's centre composition, the
// read-backs, the ablation switch and the aspect fit.
//
// Design notes
//  (1) A VRAM column x of the frame buffer at base b lands in wide column
//      x - b + g_wide_off + view_shift; texels are wide columns times the
//      output scale.
//  (2) Slots are allocated lazily the first time a base is seen and freed
//      together when the width changes or native-wide is turned off; the
//      GPU-limit refusal prints once per width.
//  (3) Each slot keeps one rectangle whose stencil no longer mirrors its
//      alpha (wst_add); wst_rebuild makes it valid again before a batch
//      that checks the mask bit needs it.
//  (4) In fast mode the 4:3 centre is not drawn into the wide surface: it is
//      copied from the main surface (or the window tiles) when the surface
//      is read, by wide_blit_center.
// Sections: state, configuration and targets, drawing into the target,
// stencil tracking, centre and read-backs, switches.
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "psx_render_thread.h"
#include "psx_widescreen.h"

//---- state -------------------------------------------------------------------------------------------
int32_t  g_wide_w, g_wide_off;
// Holds a copy of one slot's framebuffer name, or 0 when batches have no wide target. Code that
// deletes or replaces a slot's framebuffer must update this copy too, or later flushes would bind
// a dead name.
uint32_t g_wide_cur;
// Set by glb_wide_set_target even when no surface could be had, so it means something only while
// g_wide_cur is nonzero.
int32_t  g_wide_cur_base;
int32_t  view_enabled, view_shift, view_pad_left, view_pad_right;
int32_t  s_wide_fast = 1;
int32_t  s_ws_ablate;
int32_t  s_wide_refused_logged;
uint64_t s_wide_triangle_recovery_count;
int32_t  s_wide_suppress;

// The arrays from here on are parallel, indexed by slot. A nonzero framebuffer entry is what marks
// a slot as in use.
uint32_t s_wide_fbo[GL_WIDE_SLOTS], s_wide_tex[GL_WIDE_SLOTS], s_wide_rb[GL_WIDE_SLOTS];
int32_t  s_wide_base[GL_WIDE_SLOTS] = {-1, -1, -1, -1};
int32_t  s_wide_as[GL_WIDE_SLOTS];
int32_t  s_dyn_wide_y0[GL_WIDE_SLOTS], s_dyn_wide_y1[GL_WIDE_SLOTS];
// Half-open rectangle in native units: wide columns x0 up to but not including x1, VRAM rows y0 to
// y1. It is empty when x0 >= x1 or y0 >= y1, so all zeros means the whole stencil mirrors the
// alpha.
int32_t  s_wst_x0[GL_WIDE_SLOTS], s_wst_y0[GL_WIDE_SLOTS], s_wst_x1[GL_WIDE_SLOTS], s_wst_y1[GL_WIDE_SLOTS];

enum : int32_t { GL_SITE_WIDE = 10700 };   // flushes before wide state changes

// Falls back to 1 so that sizes and scissors are never multiplied by zero or a negative scale.
static int32_t wide_scale(void) { return s_out_scale > 0 ? s_out_scale : 1; }
static bool    pipeline_up(void) { return s_ctx != nullptr && s_raster_ok; }

// With g_wide_off 54, no view shift and base 320 this gives -266, so VRAM column 330 lands in wide
// column 64.
int32_t wide_x_offset(void) { return g_wide_off + view_shift - g_wide_cur_base; }

int32_t wide_slot_of_fbo(uint32_t fbo)
{
    // Free slots hold 0, so without this test a lookup of 0 would return a free slot.
    if (fbo == 0) return -1;
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++)
        if (s_wide_fbo[i] == fbo) return i;
    return -1;
}

int32_t wide_slot_of_base(int32_t base)
{
    // The framebuffer test keeps a lookup of base -1 from matching a free slot, whose base is also
    // -1.
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++)
        if (s_wide_fbo[i] != 0 && s_wide_base[i] == base) return i;
    return -1;
}

// Clears the records only and makes no GL call. While the context lives, slot_delete must run
// first, or the object names are lost and the memory leaks.
static void slot_forget(int32_t i)
{
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
    s_wide_as[i] = 0;
    s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
    s_wst_x0[i] = s_wst_y0[i] = s_wst_x1[i] = s_wst_y1[i] = 0;
}

// Deletes the GL objects but leaves their names in the arrays. The caller must overwrite them at
// once, with slot_forget or with new names.
static void slot_delete(int32_t i)
{
    if (s_wide_fbo[i] != 0) p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
    if (s_wide_tex[i] != 0) p_glDeleteTextures(1, &s_wide_tex[i]);
    if (s_wide_rb[i] != 0) p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
}

void wide_slot_drop(int32_t slot)
{
    if (slot < 0 || slot >= GL_WIDE_SLOTS) return;
    // Compared before the slot is cleared, while its name is still there to match. The test for 0
    // keeps an empty slot from being taken for the current target.
    if (g_wide_cur != 0 && g_wide_cur == s_wide_fbo[slot]) g_wide_cur = 0;
    slot_delete(slot);
    slot_forget(slot);
}

void wide_slot_replace(int32_t slot, uint32_t tex, uint32_t rb, uint32_t fbo, int32_t scale)
{
    if (slot < 0 || slot >= GL_WIDE_SLOTS) return;
    // Must run before the old name is overwritten below, since that name is how the current target
    // is recognised.
    if (g_wide_cur != 0 && g_wide_cur == s_wide_fbo[slot]) g_wide_cur = fbo;
    slot_delete(slot);
    s_wide_tex[slot] = tex;
    s_wide_rb[slot] = rb;
    s_wide_fbo[slot] = fbo;
    s_wide_as[slot] = scale;
}

void wide_free_all(void)
{
    const bool with_gl = s_ctx != nullptr && s_raster_ok;
    // Queued draws can carry the name of a wide framebuffer, so they are drawn before those
    // framebuffers are deleted.
    if (with_gl) hiw_flush_queue();
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) {
        if (with_gl) slot_delete(i);
        slot_forget(i);
    }
    g_wide_cur = 0;
}

// Bring-up and shutdown: every slot forgotten (deleted with GL), native-wide
// off, the switches kept.
void gl_wide_release(bool with_gl)
{
    // Unlike wide_free_all, this does not run the deferred queue, and the caller decides whether
    // GL may be called.
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) {
        if (with_gl) slot_delete(i);
        slot_forget(i);
    }
    g_wide_cur = 0;
    g_wide_cur_base = 0;
    g_wide_w = g_wide_off = 0;
    view_enabled = view_shift = view_pad_left = view_pad_right = 0;
    s_wide_refused_logged = 0;
    s_wide_suppress = 0;
}

//---- configuration and targets -------------------------------------------------------------------------

int32_t wide_fits_limit(int32_t w, int32_t out_scale, int32_t alloc_scale, int32_t max_dim)
{
    // The larger of the two scales is tested, so an accepted width fits at both. For example 428
    // columns at scales 4 and 8 count as 3424 texels, within a limit of 4096 if the rows fit too.
    int32_t e = out_scale > alloc_scale ? out_scale : alloc_scale;
    if (e < 1) e = 1;
    // An unknown limit accepts every width; wide_alloc_surface then finds out by checking for a GL
    // error.
    if (max_dim <= 0) return 1;
    return (int64_t{w} * e <= max_dim && int64_t{GL_VRAM_H} * e <= max_dim) ? 1 : 0;
}

// Returns 1 with three new objects owned by the caller, or 0 with all three outputs zero and
// nothing left allocated. It leaves framebuffer 0 bound, so callers must bind their own
// afterwards.
int32_t wide_alloc_surface(int32_t scale, uint32_t* out_tex, uint32_t* out_rb, uint32_t* out_fbo)
{
    const int32_t w = g_wide_w * scale, h = GL_VRAM_H * scale;
    *out_tex = *out_rb = *out_fbo = 0;
    if (w <= 0 || h <= 0) return 0;
    // Errors left by earlier calls are discarded, so the glGetError below reports only on this
    // allocation.
    gl_drain_errors();
    GLuint tex = 0, rb = 0, fbo = 0;
    p_glGenTextures(1, &tex);
    gl_tex_params(tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (p_glGetError() != GL_NO_ERROR || !make_fbo(&fbo, tex, rb)) {
        if (fbo != 0) p_glDeleteFramebuffers(1, &fbo);
        p_glDeleteTextures(1, &tex);
        p_glDeleteRenderbuffers(1, &rb);
        return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // glClear obeys the scissor, the colour mask and the stencil mask, so all are opened first;
    // otherwise parts of the new storage would stay undefined. Alpha and stencil both start at
    // zero and so agree, which is why a new slot has an empty stale rectangle.
    p_glDisable(GL_SCISSOR_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    p_glStencilMask(0xFF);
    p_glClearStencil(0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    *out_tex = tex;
    *out_rb = rb;
    *out_fbo = fbo;
    return 1;
}

// Returns the surface for base, allocating one on first use. The result is 0 when native-wide is
// off, the size exceeds the limit, allocation fails or all slots are taken, so callers must handle
// 0.
uint32_t wide_fbo_for(int32_t base)
{
    const int32_t have = wide_slot_of_base(base);
    if (have >= 0) return s_wide_fbo[have];
    if (g_wide_w <= 0) return 0;
    if (!wide_fits_limit(g_wide_w, s_out_scale, s_alloc_scale, s_gl_max_dim)) {
        if (!s_wide_refused_logged) {
            int32_t e = s_out_scale > s_alloc_scale ? s_out_scale : s_alloc_scale;
            if (e < 1) e = 1;
            gl_log("vandrosel: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                   g_wide_w * e, GL_VRAM_H * e, e, s_gl_max_dim);
        }
        s_wide_refused_logged = 1;
        return 0;
    }
    for (int32_t i = 0; i < GL_WIDE_SLOTS; i++) {
        if (s_wide_fbo[i] != 0) continue;
        // The outputs go straight into the slot's entries. A failed allocation writes zeros there,
        // which leaves the slot free.
        if (!wide_alloc_surface(wide_scale(), &s_wide_tex[i], &s_wide_rb[i], &s_wide_fbo[i])) return 0;
        s_wide_as[i] = wide_scale();
        s_wide_base[i] = base;
        s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
        s_wst_x0[i] = s_wst_y0[i] = s_wst_x1[i] = s_wst_y1[i] = 0;
        return s_wide_fbo[i];
    }
    return 0;   // four bases in use
}

void glb_wide_configure(int32_t width, int32_t margin)
{
    if (!pipeline_up()) return;
    if (s_tb_n != 0) {
        batch_site_note_half(0, GL_SITE_WIDE);
        flush_tex_batch_impl();
    }
    if (s_fb_n != 0 && s_fb_mode == GL_LINES) {
        batch_site_note_half(1, GL_SITE_WIDE);
        flush_flat_batch_impl();
    }
    // Wide entries in the queue hold a framebuffer and scissor made for the old width, so they
    // must be drawn before the width changes.
    hiw_flush_queue();
    if (width < 1) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    // Storage is sized by the width, so a new width drops every surface and also clears the
    // current target, which must then be set again. A change of margin alone keeps the surfaces.
    if (width != g_wide_w) {
        wide_free_all();
        s_wide_refused_logged = 0;
    }
    g_wide_w = width;
    g_wide_off = margin;
}

// The handle returned is the address of the slot's entry in s_wide_fbo, not an object to free. It
// stays a valid address after the slot is dropped, but the entry then reads 0.
GpuWideSurface* glb_wide_set_target(int32_t base)
{
    if (!pipeline_up()) {
        g_wide_cur = 0;
        return nullptr;
    }
    // Pending batches belong to the previous target and its base, so they are drawn before either
    // changes.
    flush_batches(GL_SITE_WIDE);
    g_wide_cur = wide_fbo_for(base);
    g_wide_cur_base = base;
    const int32_t slot = wide_slot_of_fbo(g_wide_cur);
    return slot >= 0 ? reinterpret_cast<GpuWideSurface*>(&s_wide_fbo[slot]) : nullptr;
}

void glb_wide_disable_target(void)
{
    if (pipeline_up()) flush_batches(GL_SITE_WIDE);
    g_wide_cur = 0;
}

int32_t glb_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right)
{
    // Turning the view off zeroes the other values, so a call with enabled 0 and shift 12 returns
    // 0, and repeating it changes nothing and causes no flush.
    if (!enabled) shift = pad_left = pad_right = 0;
    const int32_t en = enabled ? 1 : 0;
    // The shift and pads are read when a batch is drawn, not when it is collected. Pending batches
    // are therefore flushed under the old values, and only when something really changes.
    if (en != view_enabled || shift != view_shift || pad_left != view_pad_left || pad_right != view_pad_right) {
        if (pipeline_up()) flush_batches(GL_SITE_WIDE);
        view_enabled = en;
        view_shift = shift;
        view_pad_left = pad_left;
        view_pad_right = pad_right;
    }
    return view_shift;
}

//---- drawing into the target -----------------------------------------------------------------------------

void wide_band_scissor_x(int32_t x, int32_t w)
{
    // The drawing area's rows are inclusive at both ends. While a pass is active they are also cut
    // to the pass's rows, s_pass_y to s_pass_y + s_pass_h - 1.
    int32_t y1 = s_area_y1, y2 = s_area_y2;
    if (s_pass_active) {
        if (y1 < s_pass_y) y1 = s_pass_y;
        if (y2 > s_pass_y + s_pass_h - 1) y2 = s_pass_y + s_pass_h - 1;
    }
    const int32_t y = y1 > 0 ? y1 : 0;
    // Rows 10 to 19 give y 10 and height 10; rows -4 to 9 give y 0 and height 10, as the part
    // above the surface is dropped. An area wholly outside gives a negative height, which is
    // raised to 0 because glScissor rejects negative sizes and would keep the old box.
    int32_t h = y2 >= GL_VRAM_H ? GL_VRAM_H - y : (y1 >= 0 ? y2 - y + 1 : y2 + 1);
    if (h < 0) h = 0;
    if (w < 0) w = 0;
    const int32_t s = wide_scale();
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x * s, y * s, w * s, h * s);
}

// Points the program in use at the wide surface. That program must be the one the locations belong
// to, because glUniform writes to the current program. Pair each call with wide_target_end.
void wide_target_begin(int32_t xoff, int32_t loc_xoff, int32_t loc_xhalf)
{
    const int32_t s = wide_scale();
    // In ablation mode 3 the framebuffer binding is left alone here and in wide_target_end, while
    // the rest of the setup still runs.
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    // The offset's location tells which program is in use, and so which shift uniform to write.
    if (s_hiw) p_glUniform1f(loc_xoff == s_tex_uXoff ? s_tex_uShift : s_geo_uShift, s_shift_hi);
    p_glViewport(0, 0, g_wide_w * s, GL_VRAM_H * s);
    // Leaves the view's padding undrawn: 428 columns with pads of 10 and 6 allow columns 10 to
    // 421.
    wide_band_scissor_x(view_pad_left, g_wide_w - view_pad_left - view_pad_right);
    p_glUniform1f(loc_xoff, static_cast<float>(xoff));
    p_glUniform1f(loc_xhalf, static_cast<float>(g_wide_w) * 0.5f);
}

// Restores the uniforms for the main surface, where 512 is half of the 1024 VRAM columns. The
// viewport and scissor stay as the wide draw set them, so the next draw must set its own.
void wide_target_end(int32_t loc_xoff, int32_t loc_xhalf)
{
    if (s_hiw) p_glUniform1f(loc_xoff == s_tex_uXoff ? s_tex_uShift : s_geo_uShift, s_shift_hr);
    p_glUniform1f(loc_xoff, 0.0f);
    p_glUniform1f(loc_xhalf, 512.0f);
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

//---- stencil tracking -------------------------------------------------------------------------------------

void wst_add(int32_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Accepts the -1 that wide_slot_of_fbo returns for a framebuffer that is no slot's, and does
    // nothing.
    if (slot < 0 || slot >= GL_WIDE_SLOTS) return;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > g_wide_w) x1 = g_wide_w;
    if (y1 > GL_VRAM_H) y1 = GL_VRAM_H;
    if (x0 >= x1 || y0 >= y1) return;
    // Grows the record to the box around both rectangles: columns 0 to 50 joined with 300 to 350
    // become 0 to 350. Covering too much only costs extra rebuilding. An empty record is not
    // joined, since its zeros would pull the box to the corner.
    if (s_wst_x0[slot] < s_wst_x1[slot] && s_wst_y0[slot] < s_wst_y1[slot]) {
        if (s_wst_x0[slot] < x0) x0 = s_wst_x0[slot];
        if (s_wst_y0[slot] < y0) y0 = s_wst_y0[slot];
        if (s_wst_x1[slot] > x1) x1 = s_wst_x1[slot];
        if (s_wst_y1[slot] > y1) y1 = s_wst_y1[slot];
    }
    s_wst_x0[slot] = x0;
    s_wst_y0[slot] = y0;
    s_wst_x1[slot] = x1;
    s_wst_y1[slot] = y1;
}

// Takes both x values before the y values, unlike wst_add. Input is in native units and is scaled
// to texels here; an empty rectangle is ignored.
static void wst_rebuild_rect(int32_t slot, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    if (x0 >= x1 || y0 >= y1) return;
    const int32_t s = wide_scale();
    rebuild_target_stencil_tiled(s_wide_fbo[slot], g_wide_w * s, GL_VRAM_H * s, x0 * s, y0 * s, (x1 - x0) * s,
                                 (y1 - y0) * s);
}

void wst_rebuild(int32_t slot, int32_t margins_only)
{
    if (slot < 0 || slot >= GL_WIDE_SLOTS || s_wide_fbo[slot] == 0) return;
    const int32_t x0 = s_wst_x0[slot], x1 = s_wst_x1[slot], y0 = s_wst_y0[slot], y1 = s_wst_y1[slot];
    if (!(x0 < x1 && y0 < y1)) return;
    const int32_t l = g_wide_off, r = g_wide_w - g_wide_off;
    // With margins_only the centre may stay stale. For width 428 and offset 54, a stale range of
    // 20 to 400 has 20 to 54 and 374 to 400 rebuilt, and 54 to 374 stays on record with its rows
    // unchanged. Without a real margin and centre the whole rectangle is rebuilt.
    if (margins_only && 0 < l && l < r) {
        wst_rebuild_rect(slot, x0, x1 < l ? x1 : l, y0, y1);
        wst_rebuild_rect(slot, x0 > r ? x0 : r, x1, y0, y1);
        const int32_t c0 = x0 > l ? x0 : l, c1 = x1 < r ? x1 : r;
        // When no centre columns were stale, control falls through and the record is emptied.
        if (c0 < c1) {
            s_wst_x0[slot] = c0;
            s_wst_x1[slot] = c1;
            return;
        }
    } else {
        wst_rebuild_rect(slot, x0, x1, y0, y1);
    }
    s_wst_x0[slot] = s_wst_y0[slot] = s_wst_x1[slot] = s_wst_y1[slot] = 0;
}

// The environment is read on the first call and the answer kept for the life of the process. Only
// a value starting with 1 turns it on, and wide_stencil_ready then does nothing.
static int32_t stencil_full(void)
{
    static int32_t cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        cached = (v != nullptr && v[0] == '1') ? 1 : 0;
    }
    return cached;
}

// The fast path may leave the centre to wide_blit_center: no local
// viewport, no full backdrop composite, no local view.
int32_t wide_centre_only(void)
{
    return s_wide_fast && gpu_ws_netplay_local_viewport_width() <= 0 && !gpu_ws_background_requires_full_composite() &&
                   !view_enabled
               ? 1
               : 0;
}

void wide_stencil_ready(void)
{
    if (g_wide_cur == 0 || !s_mask_check || s_out_scale <= 1 || stencil_full()) return;
    const int32_t slot = wide_slot_of_fbo(g_wide_cur);
    if (slot < 0 || !(s_wst_x0[slot] < s_wst_x1[slot] && s_wst_y0[slot] < s_wst_y1[slot])) return;
    if (wide_centre_only()) return;   // the centre is copied later, see (4)
    // Queued draws can still change the alpha that the stencil is rebuilt from, so they must land
    // first.
    hiw_flush_queue();
    wst_rebuild(slot, 0);
}

//---- centre and read-backs --------------------------------------------------------------------------------

void wide_blit_center(uint32_t fbo, int32_t base)
{
    const int32_t inner = g_wide_w - 2 * g_wide_off;
    if (!wide_centre_only() || g_wide_w < 1 || inner < 1 || fbo == 0) return;
    const int32_t s = wide_scale();
    const GLbitfield mask = GL_COLOR_BUFFER_BIT | ((s_bcls_on && s_hiw) ? GL_STENCIL_BUFFER_BIT : 0);
    const int32_t slot = wide_slot_of_fbo(fbo);
    // The whole centre is recorded as stale because the copy may bring colour and alpha without
    // the stencil. This holds even when the mask includes stencil.
    if (slot >= 0) wst_add(slot, g_wide_off, 0, g_wide_w - g_wide_off, GL_VRAM_H);
    const int32_t dx0 = g_wide_off * s, dx1 = (g_wide_off + inner) * s, th = GL_VRAM_H * s;
    // A blit is clipped by the scissor of its draw framebuffer, so a box left by an earlier draw
    // would cut the centre. The test stays off on return.
    p_glDisable(GL_SCISSOR_TEST);
    if (!s_hiw) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        const int32_t h = s_hr_scale;
        p_glBlitFramebuffer(base * h, 0, (base + inner) * h, GL_VRAM_H * h, dx0, 0, dx1, th, mask, GL_NEAREST);
    } else {
        // The draw framebuffer is bound after this call, so whatever hiw_ensure binds cannot
        // redirect the blits.
        HiresWindowTile* t = pipeline_up() ? hiw_ensure(base, base + inner) : nullptr;
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // With no single tile covering the centre, the native-scale main surface is stretched over
        // it first, and then every tile that overlaps is copied on top for the sharper parts.
        if (t == nullptr) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            p_glBlitFramebuffer(base, 0, base + inner, GL_VRAM_H, dx0, 0, dx1, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        for (int32_t i = 0; i < s_hiw_n; i++) {
            const HiresWindowTile& o = s_hiw_t[i];
            if (t != nullptr && &o != t) continue;
            // The tile is cut to the centre. With base 320, inner 320 and offset 54, a tile of
            // columns 384 to 704 supplies 384 to 640, which lands in wide columns 118 to 374.
            const int32_t c0 = o.x0 > base ? o.x0 : base, c1 = o.x1 < base + inner ? o.x1 : base + inner;
            if (c0 >= c1) continue;
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
            // Nearest filtering is required here, as GL rejects a linear blit whose mask includes
            // stencil.
            p_glBlitFramebuffer((c0 - o.x0) * s, 0, (c1 - o.x0) * s, th, (g_wide_off + c0 - base) * s, 0,
                                (g_wide_off + c1 - base) * s, th, t != nullptr ? mask : GL_COLOR_BUFFER_BIT,
                                GL_NEAREST);
        }
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Everything that must reach a slot before it is read: both batches (a
// pending flat batch would otherwise be missing from the picture), queued
// CPU uploads, the deferred queue, the centre.
static void wide_settle(int32_t slot, int32_t base)
{
    flush_batches(GL_SITE_WIDE);
    flush_uploads_if_any();
    hiw_flush_queue();
    // Copied last, because its source is the main surface or the tiles that the flushes above
    // bring up to date.
    wide_blit_center(s_wide_fbo[slot], base);
    p_glFinish();
}

// Writes rows from the top of the surface, tightly packed, and returns the number of texels, or 0
// with the outputs untouched. Alpha is passed on as stored, unlike in glb_render_wide_display.
int32_t glb_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* out_w, int32_t* out_h, int32_t base)
{
    if (!pipeline_up() || g_wide_w <= 0 || out == nullptr || capacity <= 0) return 0;
    const int32_t slot = wide_slot_of_base(base);
    if (slot < 0) return 0;
    wide_settle(slot, base);
    const int32_t s = wide_scale();
    const int32_t w = g_wide_w * s;
    int32_t rows = GL_VRAM_H * s;
    // Cuts the dump to whole rows: a capacity of 5000 texels with rows of 1712 gives 2 rows.
    if (int64_t{capacity} / w < rows) rows = static_cast<int32_t>(int64_t{capacity} / w);
    if (rows <= 0) return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // A row length left over from another read would space the rows out and run past the buffer.
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(0, 0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, out);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (out_w != nullptr) *out_w = w;
    if (out_h != nullptr) *out_h = rows;
    return w * rows;
}

int32_t glb_render_wide_display(uint32_t* dst, int32_t pitch_bytes, int32_t base, int32_t y, int32_t height)
{
    if (!pipeline_up() || g_wide_w <= 0 || dst == nullptr || height <= 0) return 0;
    const int32_t slot = wide_slot_of_base(base);
    if (slot < 0) return 0;
    const int32_t s = wide_scale();
    const int32_t w = g_wide_w * s;
    // A pitch below one wide row would make the rows overlap and the last
    // run past the caller's buffer: refused, nothing written.
    if (pitch_bytes <= 0 || int64_t{pitch_bytes} < int64_t{w} * 4) return 0;
    // The row range is scaled, then clipped: y -8 with height 16 at scale 2 gives rows 0 to 16.
    // The first row kept goes to the start of dst, so the return value, not height, tells how much
    // was written.
    int32_t y0 = y * s, y1 = (y + height) * s;
    if (y0 < 0) y0 = 0;
    if (y1 > GL_VRAM_H * s) y1 = GL_VRAM_H * s;
    if (y0 >= y1) return 0;
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    // Rows are read into a tight buffer because the caller's pitch is in bytes, while GL's row
    // length counts whole pixels. Allocating before wide_settle means a failure costs no GL work.
    uint32_t* rows = static_cast<uint32_t*>(std::malloc(row_bytes * static_cast<size_t>(y1 - y0)));
    if (rows == nullptr) return 0;
    wide_settle(slot, base);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(0, y0, w, y1 - y0, GL_BGRA, GL_UNSIGNED_BYTE, rows);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint8_t* d = reinterpret_cast<uint8_t*>(dst);
    for (int32_t r = 0; r < y1 - y0; r++) {
        uint32_t* row = rows + static_cast<size_t>(r) * static_cast<size_t>(w);
        // The surface's alpha carries drawing state rather than opacity, so the picture is made
        // opaque for the caller.
        for (int32_t i = 0; i < w; i++) row[i] |= 0xFF000000u;
        std::memcpy(d + static_cast<size_t>(r) * static_cast<size_t>(pitch_bytes), row, row_bytes);
    }
    std::free(rows);
    return w * (y1 - y0);
}

//---- switches ----------------------------------------------------------------------------------------------

void gl_renderer_set_wide_fast(int32_t on)
{
    gl_context_take("set_wide_fast");
    s_wide_fast = on ? 1 : 0;
}

int32_t gl_renderer_get_wide_fast(void) { return s_wide_fast; }

void gl_renderer_set_ws_ablate(int32_t mode)
{
    gl_context_take("set_ws_ablate");
    const uint32_t m = static_cast<uint32_t>(mode);
    // As unsigned, a negative mode becomes a huge number, so one test turns everything outside 0
    // to 3 into 0.
    s_ws_ablate = m <= 3 ? static_cast<int32_t>(m) : 0;
}

int32_t gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

void gl_renderer_note_wide_triangle_recovery(int32_t flag)
{
    // While calls are being recorded, the note is stored for later and not counted now. If
    // recording is refused, it falls through and is counted directly.
    if (rth_recording()) {
        const GlRthWord p = {flag};
        if (rth_record(GL_RTH_WIDE_RECOVERY, 0, &p, sizeof p)) return;
        gl_context_take("record_refused");   // counted here, not lost
    }
    if (flag != 0 && pipeline_up() && g_wide_cur != 0) s_wide_triangle_recovery_count++;
}

uint64_t gl_renderer_wide_triangle_recovery_count(void)
{
    gl_context_take("wide_triangle_recovery_count");
    return s_wide_triangle_recovery_count;
}

// Narrows the aspect num:den until the wide surface for a 4:3 width of a columns fits the GPU
// limit at scale e. Returns 1 when it rewrote num and den, 0 when they already fit or the input is
// unusable.
int32_t wide_fit_aspect(int32_t a, int32_t max_dim, int32_t e, int32_t* num, int32_t* den)
{
    if (max_dim <= 0 || a <= 0 || num == nullptr || den == nullptr) return 0;
    if (e < 1) e = 1;
    // The limit in native columns. When even the VRAM rows exceed the limit no wide surface can
    // exist, so 1 is used, which leads to 4:3 below.
    const int64_t m = int64_t{GL_VRAM_H} * e > max_dim ? 1 : max_dim / e;
    const int64_t n = *num, d = *den;
    int64_t h = a;
    // The wide width is a plus two equal margins, each rounded to nearest: a 320 at 16:9 gives
    // margins of 53 and a width of 426. An aspect of 4:3 or narrower, or one with a zero or
    // negative term, keeps a.
    if (n > 0 && d > 0 && 3 * n > 4 * d) h = a + 2 * ((4 * d + a * (3 * n - 4 * d)) / (8 * d));
    if (m >= h) return 0;
    if (a >= m - 1) {
        *num = 4;
        *den = 3;
        return 1;
    }
    // Aims one column below the limit, because rounding the margins can add one. With a 320, limit
    // 4096 and e 8, m is 512 and 32:9 would need 854 columns; 2044:960 reduces to 511:240, which
    // gives margins of 96 and exactly 512 columns.
    int64_t p = 4 * (m - 1), q = int64_t{3} * a;
    int64_t x = p, y = q;
    while (y != 0) {
        const int64_t t = x % y;
        x = y;
        y = t;
    }
    *num = static_cast<int32_t>(p / x);
    *den = static_cast<int32_t>(q / x);
    return 1;
}

int32_t gl_renderer_fit_wide_aspect(int32_t width_43, int32_t* num, int32_t* den)
{
    gl_context_take("fit_wide_aspect");
    if (!pipeline_up()) return 0;
    // Uses the larger scale, as wide_fits_limit does, so an aspect fitted here is not refused when
    // the surface is allocated.
    int32_t e = s_out_scale > s_alloc_scale ? s_out_scale : s_alloc_scale;
    return wide_fit_aspect(width_43, s_gl_max_dim, e, num, den);
}
