// gl_batch.cpp - the flush of pending draws: the flush-site table, and the
// draw of the flat and the textured batch into the scaled surface with the
// console's semi-transparency and the mask-bit stencil.
//
// Design notes
//  (1) At most one of the two batches holds vertices at a time (a primitive
//      of the other kind flushes first), so flushing flat before textured
//      keeps the primitives' order.
//  (2) The flush-site table has two halves of 128 entries, textured first;
//      a note for site s probes from entry s & 127 of its half, wrapping,
//      for at most 128 entries, and is dropped when the half is full.
//  (3) A flush leaves GL as it found it between draws: blending, stencil and
//      scissor off, nothing bound (gl_draw_state_restore).
//  (4) After its main draw a batch is handed to the current native-wide
//      target (queued, or drawn again at once with the wide offset) and, in
//      window mode, queued for the tiles its drawing area meets. Queued and
//      immediate wide draws never pass one another: an immediate one flushes
//      the queue's wide entries first.
// Sections: flush sites, diagnostics, the flat batch, hand-offs, the textured batch.
#include <cmath>
#include <cstdlib>

#include "gl_internal.h"
#include "psx_widescreen.h"

//---- flush sites -----------------------------------------------------------------------------------

void batch_site_note_half(int32_t flat, int32_t site)
{
    GlBatchSite* half = &s_batch_sites[flat ? GL_SITE_HALF : 0];
    const int32_t start = site & (GL_SITE_HALF - 1);
    for (int32_t i = 0; i < GL_SITE_HALF; i++) {
        GlBatchSite& e = half[(start + i) & (GL_SITE_HALF - 1)];
        if (e.site == site) {
            e.count++;
            return;
        }
        if (e.site == 0) {
            e.site = site;
            e.count = 1;
            return;
        }
    }
}

void flush_batches(int32_t site)
{
    if (s_fb_n != 0) {
        batch_site_note_half(1, site);
        flush_flat_batch_impl();
    }
    if (s_tb_n != 0) {
        batch_site_note_half(0, site);
        flush_tex_batch_impl();
    }
}

//---- diagnostics ------------------------------------------------------------------------------------

uint64_t gl_renderer_batch_diag(GlBatchDiag* out)
{
    gl_context_take("batch_diag");
    if (out != nullptr) {
        out->total = s_batch_total;
        for (int32_t i = 0; i < 8; i++) out->reason[i] = s_batch_reason[i];
    }
    return s_batch_total;
}

int32_t gl_renderer_batch_sites(int32_t flat, int32_t* site, uint64_t* count, int32_t capacity)
{
    gl_context_take("batch_sites");
    if (capacity < 1 || site == nullptr || count == nullptr) return 0;
    const GlBatchSite* half = &s_batch_sites[flat ? GL_SITE_HALF : 0];
    int32_t n = 0;
    for (int32_t i = 0; i < GL_SITE_HALF && n < capacity; i++) {
        if (half[i].site == 0) continue;
        site[n] = half[i].site;
        count[n] = half[i].count;
        n++;
    }
    return n;
}

uint64_t gl_renderer_perf_prim_split(double* share)
{
    gl_context_take("perf_prim_split");
    if (share != nullptr)
        *share = s_scene_prims != 0 ? static_cast<double>(s_scene_prims_tex) / static_cast<double>(s_scene_prims) : 0.0;
    return s_scene_prims;
}

void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured)
{
    gl_context_take("scene_prim_counts");
    if (all != nullptr) *all = s_scene_prims;
    if (textured != nullptr) *textured = s_scene_prims_tex;
}

int32_t gl_renderer_perf_aggregate(int32_t, double out[GL_PERF_AGGREGATE_FIELDS])
{
    if (out != nullptr)
        for (int32_t i = 0; i < GL_PERF_AGGREGATE_FIELDS; i++) out[i] = 0.0;
    return 0;
}

//---- the flat batch --------------------------------------------------------------------------------

// Bloom-source classification on stencil bit 1 (colour writes off): an
// opaque class -1 draw clears then marks, class 0 only clears, a semi draw
// or class 1 only marks. Repeats the bound draw of n vertices in mode.
void geo_bloom_passes(GLenum mode, int32_t n, int32_t semi, int32_t mask, int32_t cls)
{
    if (!s_bcls_on || s_fg_drawing) return;
    s_stencil_valid = 0;   // the stencil buffer is borrowed: bit 0 is rebuilt before it is trusted again
    const GLint bcls = gl_uniform_lookup(s_geo_prog, &s_geo_uBcls, "u_bcls");
    const GLint badd = gl_uniform_lookup(s_geo_prog, &s_geo_uBadd, "u_badd");
    p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glDisable(GL_BLEND);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(2);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    const bool opaque = semi < 0;
    if (opaque && cls <= 0) {
        p_glUniform1i(badd, 0);
        p_glStencilFunc(GL_ALWAYS, 0, 255);
        p_glUniform1i(bcls, 2);
        p_glDrawArrays(mode, 0, n);
    }
    if (!opaque || cls != 0) {
        p_glUniform1i(badd, (semi == 1 || semi == 3) ? 1 : 0);
        p_glStencilFunc(GL_ALWAYS, 2, 255);
        p_glUniform1i(bcls, 1);
        p_glDrawArrays(mode, 0, n);
    }
    bcls_end_geo(semi, mask, s_mask_check);
}

//---- the native-wide and window hand-offs ---------------------------------------------------------

static int32_t wide_queue_on(void)
{
    static int32_t cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_QUEUE");
        cached = (v == nullptr || v[0] != '0') ? 1 : 0;
    }
    return cached;
}

// The x extent of n vertices of stride floats starting at p (x first, y second).
static void batch_extent(const float* p, int32_t n, int32_t stride, float* x0, float* x1, float* y0, float* y1)
{
    *x0 = *x1 = p[0];
    *y0 = *y1 = p[1];
    for (int32_t i = 1; i < n; i++) {
        const float x = p[i * stride], y = p[i * stride + 1];
        *x0 = x < *x0 ? x : *x0;
        *x1 = x > *x1 ? x : *x1;
        *y0 = y < *y0 ? y : *y0;
        *y1 = y > *y1 ? y : *y1;
    }
}

// Whether the fast path leaves this batch's x extent to the centre copy.
static bool centre_only_extent(float x0, float x1)
{
    if (!wide_centre_only() || g_ws_bd_stretch_on) return false;
    const int32_t vw = g_wide_w - 2 * g_wide_off;
    return vw > 0 && static_cast<float>(g_wide_cur_base) <= std::floor(x0) &&
           std::ceil(x1) < static_cast<float>(g_wide_cur_base + vw);
}

static void note_wide_stale(float x0, float x1, float y0, float y1)
{
    if (s_mask_check) return;
    const int32_t off = wide_x_offset();
    wst_add(wide_slot_of_fbo(g_wide_cur), static_cast<int32_t>(std::floor(x0)) - 2 + off,
            static_cast<int32_t>(std::floor(y0)) - 2, static_cast<int32_t>(std::ceil(x1)) + 3 + off,
            static_cast<int32_t>(std::ceil(y1)) + 3);
}

// After the flat batch reached the main surface: the second draw into the
// current wide target (queued or at once) and the window tiles' copy.
void flat_handoff(const GlGeoVertex* v, GLenum mode, int32_t n, int32_t semi, int32_t mask, int32_t depth,
                  int32_t gate)
{
    const bool tiles = s_hiw && s_hiw_n > 0;
    if (g_wide_cur != 0 && !s_wide_suppress && s_ws_ablate != 1) {
        float x0, x1, y0, y1;
        batch_extent(&v[0].x, n, 6, &x0, &x1, &y0, &y1);
        if (!centre_only_extent(x0, x1)) {
            note_wide_stale(x0, x1, y0, y1);
            if (mode == GL_TRIANGLES && (tiles || (wide_queue_on() && !s_hiw && s_ws_ablate == 0))) {
                s_hq_depth_cur = depth;
                if (hiw_enqueue_geo(v, n, semi, mask, 1, gate)) return;
            }
            if (s_hq_n > 0) hiw_flush_tail();   // queued wide draws go first
            float sc = 1.0f, ce = 0.0f;
            wide_bd_scale(gate, &sc, &ce);
            p_glUseProgram(s_geo_prog);
            p_glBindVertexArray(s_geo_vao);
            p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
            p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(GlGeoVertex)),
                           v, GL_STREAM_DRAW);
            wide_target_begin(wide_x_offset(), s_geo_uXoff, s_geo_uXhalf);
            p_glUniform1f(s_geo_uXscale, sc);
            p_glUniform1f(s_geo_uXcenter, ce);
            if (semi < 0) p_glDisable(GL_BLEND);
            else apply_psx_blend(semi);
            mask_stencil_apply(mask, s_mask_check);
            if (mode == GL_LINES) p_glLineWidth(static_cast<float>(s_out_scale));
            depth_apply_ex(depth, 0);
            if (s_ws_ablate != 2) {
                p_glDrawArrays(mode, 0, n);
                if (depth != 2) geo_bloom_passes(mode, n, semi, mask, -1);
            }
            if (depth != 0) depth_restore_ex(depth, 0, n);
            p_glUniform1f(s_geo_uXscale, 1.0f);
            p_glUniform1f(s_geo_uXcenter, 0.0f);
            wide_target_end(s_geo_uXoff, s_geo_uXhalf);
        }
    }
    if (tiles && mode == GL_TRIANGLES) {
        s_hq_depth_cur = depth;
        hiw_enqueue_geo(v, n, semi, mask, 0, gate);
    }
}

// The textured batch's n vertices queued for the window tiles or the wide
// target with its blend, mask and textures; null when the queue cannot take
// them even after a flush.
static HiresQueuedDraw* queue_textured(int32_t n, GLuint src, GLuint pal)
{
    s_hq_depth_cur = s_tb_depth;
    HiresQueuedDraw* e = hiw_enqueue_or_flush(HIQ_KIND_TEX, s_tb, n, static_cast<int32_t>(sizeof(GlTexVertex) / 4));
    if (e != nullptr) {
        e->blend = static_cast<int8_t>(s_tb_semi);
        e->mask_set = static_cast<uint8_t>(s_tb_mask);
        e->tex[0] = src;
        e->tex[1] = pal;
        e->tex[2] = s_tb_hd_tex;
    }
    return e;
}

// After the textured batch reached the main surface: the same for it.
static void tex_handoff(int32_t n, GLuint src, GLuint pal)
{
    const bool tiles = s_hiw && s_hiw_n > 0;
    bool queued_wide = false;
    if (g_wide_cur != 0 && !s_wide_suppress && s_ws_ablate != 1) {
        float x0, x1, y0, y1;
        batch_extent(&s_tb[0].x, n, 27, &x0, &x1, &y0, &y1);
        if (!centre_only_extent(x0, x1)) {
            note_wide_stale(x0, x1, y0, y1);
            if (s_ws_ablate == 0 && (tiles || s_hq_n > 0)) {
                if (HiresQueuedDraw* e = queue_textured(n, src, pal)) {
                    hiw_wide_set(e, s_tb_gate);
                    queued_wide = true;
                }
            }
            if (!queued_wide) {
                if (s_hq_n > 0) hiw_flush_tail();
                p_glUseProgram(s_tex_prog);
                p_glBindVertexArray(s_tex_vao);
                p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
                p_glBufferData(GL_ARRAY_BUFFER,
                               static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(GlTexVertex)), s_tb,
                               GL_STREAM_DRAW);
                bind_textured_resources(src, pal, s_tb_hd_tex);
                wide_target_begin(wide_x_offset(), s_tex_uXoff, s_tex_uXhalf);
                s_bd_gate = s_tb_gate;
                wide_set_bd_scale(s_tex_uXscale, s_tex_uXcenter);
                depth_apply_ex(s_tb_depth, 1);
                if (s_ws_ablate != 2) tex_draw_passes_ex(n, s_tb_semi, s_tb_mask, s_mask_check, 0, -1);
                if (s_tb_depth != 0) depth_restore_ex(s_tb_depth, 1, n);
                p_glUniform1f(s_tex_uXscale, 1.0f);
                p_glUniform1f(s_tex_uXcenter, 0.0f);
                wide_target_end(s_tex_uXoff, s_tex_uXhalf);
                s_bd_gate = 0;
            }
        }
    }
    if (tiles && !queued_wide && hiw_area_meets_tile()) queue_textured(n, src, pal);
}

void flush_flat_batch_impl(void)
{
    wide_stencil_ready();
    if (s_fb_mode == GL_LINES && s_hq_n > 0 && !(s_hiw && s_hiw_n > 0)) {
        s_hq_flushes++;
        hiw_flush_tail();
    }
    const int32_t n = s_fb_n;
    s_fb_n = 0;
    if (n <= 0 || s_geo_prog == 0) return;
    GL_OWNER_CHECK();
    hr_begin();
    if (s_fb_semi < 0) p_glDisable(GL_BLEND);
    else apply_psx_blend(s_fb_semi);
    mask_stencil_apply(s_fb_mask > 0, s_mask_check);
    if (s_fb_mode == GL_LINES) p_glLineWidth(static_cast<float>(s_hr_scale));
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(GlGeoVertex)), s_fb,
                   GL_STREAM_DRAW);
    depth_apply_ex(s_fb_depth, 0);
    p_glDrawArrays(static_cast<GLenum>(s_fb_mode), 0, n);
    if (s_fb_depth != 2) geo_bloom_passes(static_cast<GLenum>(s_fb_mode), n, s_fb_semi, s_fb_mask > 0, s_fb_b3d);
    if (s_fb_depth != 0) depth_restore_ex(s_fb_depth, 0, n);
    flat_handoff(s_fb, static_cast<GLenum>(s_fb_mode), n, s_fb_semi, s_fb_mask > 0, s_fb_depth, s_fb_gate);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_draw_state_restore();
}

//---- the textured batch ----------------------------------------------------------------------------

// Unit 0 the texel source, unit 1 the palette source, unit 2 the HD image
// (the staging texture when none, so the sampler is never left unbound).
void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex)
{
    p_glActiveTexture(GL_TEXTURE2);
    p_glBindTexture(GL_TEXTURE_2D, hd_tex != 0 ? hd_tex : s_up_tex);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, palette_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, vram_tex);
    p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uVram, "u_vram"), 0);
    p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uPalette, "u_palette"), 1);
    p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uHdTexture, "u_hd_texture"), 2);
}

static void semipass(int32_t pass)
{
    p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uSemipass, "u_semipass"), pass);
}

// The bloom-source passes of a textured batch (u_bcls 2 clears, 1 marks on
// stencil bit 1), then the blend and stencil state of its last colour pass.
static void tex_bloom_passes(int32_t n, int32_t cls, int32_t mark3d)
{
    if (!s_bcls_on || s_fg_drawing) return;
    s_stencil_valid = 0;   // the stencil buffer is borrowed: bit 0 is rebuilt before it is trusted again
    const GLint bcls = gl_uniform_lookup(s_tex_prog, &s_tex_uBcls, "u_bcls");
    p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glDisable(GL_BLEND);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(2);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    const bool clear = cls < 0 && mark3d != 1, mark = cls >= 0 || mark3d != 0;
    if (clear) {
        p_glStencilFunc(GL_ALWAYS, 0, 255);
        p_glUniform1i(bcls, 2);
        p_glDrawArrays(GL_TRIANGLES, 0, n);
    }
    if (mark) {
        p_glStencilFunc(GL_ALWAYS, 2, 255);
        p_glUniform1i(bcls, 1);
        p_glDrawArrays(GL_TRIANGLES, 0, n);
    }
    p_glUniform1i(bcls, 0);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The draw calls of one textured batch with the blend and stencil state of
// its class. A texel's bit 15 (STP) marks it semi-transparent. With
// mark_stale, a draw that may leave STP texels' mask bits in alpha only
// (no set-mask, no check-mask) leaves the stencil untrusted.
void tex_draw_passes_ex(int32_t n, int32_t cls, int32_t mask_set, int32_t mask_check, int32_t mark_stale,
                        int32_t mark3d)
{
    p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uSemimode, "u_semimode"), cls >= 0 ? cls : 0);
    p_glStencilMask(1);
    if (cls < 0) {
        p_glDisable(GL_BLEND);
        mask_stencil_apply(mask_set, mask_check);
        semipass(0);
        p_glDrawArrays(GL_TRIANGLES, 0, n);
        if (mask_check) {
            // STP texels set the mask bit of what they cover.
            p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            p_glStencilFunc(GL_EQUAL, 0, 1);
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            semipass(2);
            p_glDrawArrays(GL_TRIANGLES, 0, n);
            p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!mask_set && mark_stale) {
            s_stencil_valid = 0;
        }
        tex_bloom_passes(n, cls, mark3d);
        if (mask_check) semipass(2);
        else {
            semipass(0);
            mask_stencil_apply(mask_set, mask_check);
        }
        return;
    }
    if (cls == 4 && !mask_check) {
        // One pass: the second output's alpha is the destination factor.
        p_glEnable(GL_BLEND);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (mask_set) {
            p_glEnable(GL_STENCIL_TEST);
            p_glStencilMask(1);
            p_glStencilFunc(GL_ALWAYS, 1, 1);
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            p_glDisable(GL_STENCIL_TEST);
            if (mark_stale) s_stencil_valid = 0;
        }
        semipass(0);
        p_glDrawArrays(GL_TRIANGLES, 0, n);
        tex_bloom_passes(n, cls, mark3d);
        return;
    }
    // Two passes: opaque texels as they are, then STP texels with the
    // console's blend of the class.
    p_glDisable(GL_BLEND);
    mask_stencil_apply(mask_set, mask_check);
    semipass(1);
    p_glDrawArrays(GL_TRIANGLES, 0, n);
    apply_psx_blend(cls);
    p_glStencilFunc(mask_check ? GL_EQUAL : GL_ALWAYS, mask_check ? 0 : 1, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, mask_check ? GL_INVERT : GL_REPLACE);
    semipass(2);
    p_glDrawArrays(GL_TRIANGLES, 0, n);
    tex_bloom_passes(n, cls, mark3d);
}

void flush_tex_batch_impl(void)
{
    wide_stencil_ready();
    const int32_t n = s_tb_n;
    s_tb_n = 0;
    if (n <= 0 || s_tex_prog == 0) return;
    GL_OWNER_CHECK();
    s_batch_total++;
    hr_begin();
    gl_use_textured_program(s_tb_filter, s_tb_hd_tex);
    const GLuint src = s_tb_bank_tex != 0 ? s_tb_bank_tex : s_raw_tex;
    const GLuint pal = (s_tb_bank_tex != 0 && !s_tb_bank_live_clut) ? s_tb_bank_tex : s_raw_tex;
    bind_textured_resources(src, pal, s_tb_hd_tex);
    p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uMaskset, "u_maskset"), s_tb_mask);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(GlTexVertex)), s_tb,
                   GL_STREAM_DRAW);
    depth_apply_ex(s_tb_depth, 1);
    tex_draw_passes_ex(n, s_tb_semi, s_tb_mask, s_mask_check, 1, s_tb_b3d);
    if (s_tb_depth != 0) depth_restore_ex(s_tb_depth, 1, n);
    tex_handoff(n, src, pal);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_draw_state_restore();
}
