// gl_mask.cpp - the mask bit on the GPU: the set-mask and check-mask state of
// the backend table, and the rebuild of the stencil's bit 0 from the colour
// surface's alpha when it can no longer be trusted.
//
// Design notes
//  (1) Every GPU colour target keeps the mask bit twice: in alpha (>= 0.5 is
//      set) and in stencil bit 0. Check-mask is a stencil test on bit 0,
//      set-mask a stencil write; alpha is the copy that is always right.
//  (2) s_stencil_valid is 1 exactly when bit 0 equals alpha everywhere. The
//      stencil is rebuilt lazily, only when check-mask is switched on while
//      it is untrusted; while check-mask stays on every writer keeps it.
//  (3) A rebuild that could not run (the copy scratch cannot grow) leaves the
//      stencil untrusted and the stale rectangle as it was, so the next
//      switch of check-mask tries again instead of trusting a stale stencil.
// Sections: rebuilds, the setter.
#include "gl_internal.h"
#include "gpu/gpu_sw_renderer.h"

inline constexpr int32_t GL_STENCIL_TILE = 2048;   // largest side of one tile of a tiled rebuild

uint64_t s_stencil_rebuilds;           // rebuild_mask_stencils runs that completed
static int32_t s_stencil_scratch_refused;

//---- rebuilds --------------------------------------------------------------------------------------

// The stencil state of a rebuild pass: bit 0 becomes 1 where the program
// does not discard (alpha >= 0.5), colour writes off.
static void stencil_pass_state(void)
{
    p_glDisable(GL_BLEND);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    p_glClearStencil(0);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    p_glStencilFunc(GL_ALWAYS, 1, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

static void stencil_program_bind(int32_t off_x, int32_t off_y)
{
    p_glUseProgram(s_stencil_prog);
    p_glUniform1i(s_uStencilSrc, 0);
    p_glUniform2i(s_uStencilOff, off_x, off_y);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glBindVertexArray(s_empty_vao);
}

static void stencil_done(void)
{
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The scratch grown (it only grows) to w x h; 0 when it cannot be.
static int32_t scratch_grow(int32_t w, int32_t h)
{
    return stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, w, h, "copy/stencil scratch",
                          &s_stencil_scratch_refused);
}

int32_t rebuild_target_stencil(GLuint fbo, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || !scratch_grow(w, h)) return 0;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(0, 0, w, h);
    stencil_pass_state();
    stencil_program_bind(0, 0);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    stencil_done();
    return 1;
}

int32_t rebuild_target_stencil_tiled(GLuint fbo, int32_t tw, int32_t th, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > tw) w = tw - x;
    if (y + h > th) h = th - y;
    if (w <= 0 || h <= 0) return 1;   // nothing to rebuild is a rebuild done
    const int32_t tile_w = w < GL_STENCIL_TILE ? w : GL_STENCIL_TILE;
    const int32_t tile_h = h < GL_STENCIL_TILE ? h : GL_STENCIL_TILE;
    if (!scratch_grow(tile_w, tile_h)) return 0;
    for (int32_t ty = y; ty < y + h; ty += tile_h) {
        const int32_t ch = (y + h - ty) < tile_h ? (y + h - ty) : tile_h;
        for (int32_t tx = x; tx < x + w; tx += tile_w) {
            const int32_t cw = (x + w - tx) < tile_w ? (x + w - tx) : tile_w;
            p_glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            p_glBlitFramebuffer(tx, ty, tx + cw, ty + ch, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            p_glViewport(0, 0, tw, th);
            p_glEnable(GL_SCISSOR_TEST);
            p_glScissor(tx, ty, cw, ch);
            stencil_pass_state();   // the clear is limited to the tile by the scissor
            stencil_program_bind(tx, ty);
            p_glDrawArrays(GL_TRIANGLES, 0, 3);
            p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    p_glUseProgram(s_stencil_prog);
    p_glUniform2i(s_uStencilOff, 0, 0);
    stencil_done();
    return 1;
}

void rebuild_mask_stencils(void)
{
    const int32_t s = s_hr_scale;
    int32_t ok = 1;
    if (s_out_scale < 2) {
        ok = rebuild_target_stencil(s_hr_fbo, GL_VRAM_W * s, GL_VRAM_H * s);
    } else if (s_stencil_stale.set) {
        const GlDirtyRect& r = s_stencil_stale;
        ok = rebuild_target_stencil_tiled(s_hr_fbo, GL_VRAM_W * s, GL_VRAM_H * s, r.x0 * s, r.y0 * s,
                                          (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
    }
    if (!ok) return;   // see (3): still untrusted, the stale rectangle kept
    s_stencil_stale.set = 0;
    s_stencil_valid = 1;
    s_stencil_rebuilds++;
}

//---- the setter ------------------------------------------------------------------------------------

// A check-mask change splits both batches: a batch is always drawn with the
// check-mask it was built under (the set-mask bit is a batch key). Switching
// it on makes the stencil trustworthy first.
void glb_set_mask_bits(int32_t set_mask, int32_t check_mask)
{
    const int32_t check = check_mask != 0;
    if (check != s_mask_check) {
        if (s_fb_n != 0) flush_flat_batch_impl();
        if (s_tb_n != 0) flush_tex_batch_impl();
        if (check && s_raster_ok) {
            if (s_up_nrects != 0) flush_cpu_upload();
            if (!s_stencil_valid && s_raster_ok) rebuild_mask_stencils();
        }
    }
    s_mask_check = check;
    s_mask_set = set_mask != 0;
    sw_set_mask_bits(set_mask, check_mask);
}
