// gl_surface.cpp - the scaled VRAM surface and the GL routines that make and
// grow surfaces: framebuffers, monotonic texture growth, the bring-up
// allocation with its one-lower retries, the set-up of draws into the
// full surface and of the full-screen copy passes, and the targets render
// passes save VRAM into.
//
// Design notes
//  (1) A native VRAM pixel (x, y) covers surface texels x*s..x*s+s-1 and
//      y*s..y*s+s-1 at scale s; VRAM row 0 is texture row 0 (GL's bottom),
//      so scissors and viewports are the VRAM rectangle times s.
//  (2) Nothing here leaves a GL object behind on failure: the caller either
//      gets a complete surface or all names back as 0.
// Sections: shared routines, the scaled surface, drawing into it,
// render-pass targets.
#include <cstdio>

#include "gl_internal.h"

//---- shared routines -----------------------------------------------------------------------------

void gl_tex_params(GLuint tex, GLint filter)
{
    // The texture stays bound on return, and callers such as make_surface_storage rely on that by
    // calling glTexImage2D straight afterwards.
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Returns 1 for a complete framebuffer, 0 otherwise. An incomplete one keeps its name in *out_fbo,
// so deleting it falls to the caller. Either way framebuffer 0 is bound afterwards, not the one
// bound before.
int make_fbo(GLuint* out_fbo, GLuint colour_tex, GLuint depth_stencil_rb)
{
    p_glGenFramebuffers(1, out_fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *out_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_tex, 0);
    // A renderbuffer of 0 makes a colour-only framebuffer, as the scratch surface uses.
    if (depth_stencil_rb != 0)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil_rb);
    s_last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_last_fbo_status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("vandrosel: GL FBO incomplete (0x%X)\n", static_cast<unsigned>(s_last_fbo_status));
        std::fflush(stdout);
        return 0;
    }
    return 1;
}

// Respecifying level 0 discards the old texels, and unit 0 is left active with tex bound.
static void tex_storage_rgba8(GLuint tex, int32_t w, int32_t h)
{
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// Makes the texture at least want_w by want_h. Each side takes the larger of held and wanted, so
// it never shrinks: 512x256 asked for 300x400 becomes 512x400. Growing loses the contents. On
// refusal it returns 0 and *w and *h keep their values.
int stage_tex_grow(GLuint tex, int32_t* w, int32_t* h, int32_t want_w, int32_t want_h, const char* name,
                   int32_t* refusal_logged)
{
    if (*w >= want_w && *h >= want_h) return 1;
    const int32_t nw = *w > want_w ? *w : want_w;
    const int32_t nh = *h > want_h ? *h : want_h;
    const int32_t larger = nw > nh ? nw : nh;
    // A limit of 0 or less turns the size check off and leaves the decision to the driver.
    bool refused = nw <= 0 || nh <= 0 || (s_gl_max_dim > 0 && larger > s_gl_max_dim);
    if (!refused) {
        // Errors left by earlier calls would otherwise be taken for a failure of this allocation.
        gl_drain_errors();
        tex_storage_rgba8(tex, nw, nh);
        if (p_glGetError() == GL_NO_ERROR) {
            *w = nw;
            *h = nh;
            return 1;
        }
        // The failed call may have left the storage undefined, so it is specified again at the
        // held size to match *w and *h; the old texels do not come back. The drain after it keeps
        // any error from reaching a later check.
        if (*w > 0 && *h > 0) tex_storage_rgba8(tex, *w, *h);
        gl_drain_errors();
        refused = true;
    }
    // With a flag the refusal is printed once, until the caller clears the flag; with a null
    // pointer it is printed each time.
    if (refusal_logged == nullptr || !*refusal_logged) {
        std::printf("vandrosel: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", name ? name : "texture", nw, nh,
                    s_gl_max_dim, *w, *h);
        std::fflush(stdout);
        if (refusal_logged) *refusal_logged = 1;
    }
    return 0;
}

//---- the scaled surface --------------------------------------------------------------------------

// Creates colour and depth-stencil storage at scale s; false on a GL error
// (the names are created either way, for the caller to delete).
static bool make_surface_storage(int32_t s, GLuint* tex, GLuint* rb)
{
    p_glGenTextures(1, tex);
    gl_tex_params(*tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GL_VRAM_W * s, GL_VRAM_H * s, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_VRAM_W * s, GL_VRAM_H * s);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // One check covers both allocations, which holds only because callers drain old errors first.
    return p_glGetError() == GL_NO_ERROR;
}

// Zeroing the name makes a second call do nothing, so the cleanup paths can run over partly built
// sets. The two routines below work the same way.
static void delete_fbo(GLuint* fbo)
{
    if (*fbo != 0) p_glDeleteFramebuffers(1, fbo);
    *fbo = 0;
}
static void delete_tex(GLuint* tex)
{
    if (*tex != 0) p_glDeleteTextures(1, tex);
    *tex = 0;
}
static void delete_rb(GLuint* rb)
{
    if (*rb != 0) p_glDeleteRenderbuffers(1, rb);
    *rb = 0;
}

// Builds a surface apart from the s_hr_ globals, so the one in use is untouched whether this
// succeeds or not. The colour texels are left undefined; only depth and stencil are cleared.
int hr_alloc_surface(int32_t scale, GLuint* out_tex, GLuint* out_rb, GLuint* out_fbo)
{
    GLuint tex = 0, rb = 0, fbo = 0;
    gl_drain_errors();
    // The order matters: a scale below 1 allocates nothing, and the framebuffer is tried only once
    // both attachments have storage.
    bool ok = scale >= 1 && make_surface_storage(scale, &tex, &rb) && make_fbo(&fbo, tex, rb);
    if (ok) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // glClear obeys the scissor and the stencil write mask, so both are opened up first or
        // part of the buffer would keep undefined values.
        p_glDisable(GL_SCISSOR_TEST);
        p_glStencilMask(0xFF);
        p_glClearStencil(0);
        p_glClearDepth(1.0);
        p_glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = p_glGetError() == GL_NO_ERROR;
    }
    if (!ok) {
        delete_fbo(&fbo);
        delete_rb(&rb);
        delete_tex(&tex);
    }
    *out_tex = tex;
    *out_rb = rb;
    *out_fbo = fbo;
    return ok ? 1 : 0;
}

void gl_free_scaled_surface(void)
{
    delete_fbo(&s_hr_fbo);
    delete_fbo(&s_scratch_fbo);
    delete_rb(&s_hr_rb);
    delete_tex(&s_hr_tex);
    delete_tex(&s_scratch_tex);
    s_scratch_w = s_scratch_h = 0;
    s_hr_alloc = 0;
}

// Allocates at s_hr_scale and steps down by one after each failure. If 4 fails and 3 fits,
// s_hr_scale and s_out_scale both end at 3 with one retry counted. It returns 0 only when the last
// try, at scale 1 or below, fails too. Shifts computed before such a step no longer match the
// scales.
int gl_alloc_scaled_surface(void)
{
    s_scale_alloc_retries = 0;
    for (;;) {
        const int32_t s = s_hr_scale;
        gl_drain_errors();
        // Up to scale 2 the scratch texture covers the whole surface; above that its width is 2048
        // and its height at most 2048.
        s_scratch_w = s <= 2 ? GL_VRAM_W * s : 2048;
        s_scratch_h = s <= 2 ? GL_VRAM_H * s : (GL_VRAM_H * s < 2048 ? GL_VRAM_H * s : 2048);
        bool ok = make_surface_storage(s, &s_hr_tex, &s_hr_rb);
        p_glGenTextures(1, &s_scratch_tex);
        gl_tex_params(s_scratch_tex, GL_NEAREST);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s_scratch_w, s_scratch_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // glGetError stands on the left so that it runs even when the surface storage has already
        // failed.
        ok = p_glGetError() == GL_NO_ERROR && ok;
        ok = ok && make_fbo(&s_hr_fbo, s_hr_tex, s_hr_rb);
        ok = ok && make_fbo(&s_scratch_fbo, s_scratch_tex, 0);
        ok = ok && p_glGetError() == GL_NO_ERROR;
        if (ok) {
            s_hr_alloc = s;
            return 1;
        }
        // Everything from this attempt must go before the next one, which overwrites the same
        // globals with new names.
        gl_free_scaled_surface();
        if (s <= 1) return 0;
        std::printf("vandrosel: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", GL_VRAM_W * s,
                    GL_VRAM_H * s, s, s - 1);
        std::fflush(stdout);
        s_scale_alloc_retries++;
        s_hr_scale = s_out_scale = s - 1;
    }
}

void gl_shifts_update(void)
{
    // Half a surface texel in native pixels, less 1/64: 0.484375 at scale 1, 0.109375 at scale 4.
    // It reaches 0 at scale 32.
    s_shift_hr = 0.5f / static_cast<float>(s_hr_scale) - 0.015625f;
    s_shift_hi = 0.5f / static_cast<float>(s_out_scale) - 0.015625f;
    const struct {
        GLuint prog;
        GLint loc;
    } k_targets[] = {{s_geo_prog, s_geo_uShift}, {s_tex_prog, s_tex_uShift}, {s_blit_prog, s_uBlitShift}};
    // glUniform1f writes to the current program, so each target is made current in turn and the
    // caller's program is put back at the end.
    GLint cur = 0;
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    for (const auto& t : k_targets) {
        // Skips programs not built yet and uniforms that have no location.
        if (t.prog == 0 || t.loc < 0) continue;
        p_glUseProgram(t.prog);
        p_glUniform1f(t.loc, s_shift_hr);
    }
    p_glUseProgram(static_cast<GLuint>(cur));
}

//---- drawing into the surface --------------------------------------------------------------------

void hr_scissor_area(void)
{
    // The corners are inclusive native pixels. An area of 0..319 with a pass at x 100, 64 wide,
    // becomes 100..163, which at scale 2 gives a scissor at 200, 128 wide.
    int32_t x1 = s_area_x1, y1 = s_area_y1, x2 = s_area_x2, y2 = s_area_y2;
    if (s_pass_active) {
        if (x1 < s_pass_x) x1 = s_pass_x;
        if (x2 > s_pass_x + s_pass_w - 1) x2 = s_pass_x + s_pass_w - 1;
        if (y1 < s_pass_y) y1 = s_pass_y;
        if (y2 > s_pass_y + s_pass_h - 1) y2 = s_pass_y + s_pass_h - 1;
    }
    // An empty intersection must become 0: glScissor rejects a negative size and would leave the
    // previous rectangle in force.
    const int32_t w = x2 - x1 + 1 > 0 ? x2 - x1 + 1 : 0;
    const int32_t h = y2 - y1 + 1 > 0 ? y2 - y1 + 1 : 0;
    const int32_t s = s_hr_scale;
    p_glScissor(x1 * s, y1 * s, w * s, h * s);
}

// The viewport spans all of VRAM, so only the scissor confines a draw. The framebuffer stays bound
// for the draws that follow.
void hr_begin(void)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glViewport(0, 0, GL_VRAM_W * s_hr_scale, GL_VRAM_H * s_hr_scale);
    p_glEnable(GL_SCISSOR_TEST);
    hr_scissor_area();
}

// With the scissor off, the viewport alone bounds the pass. None of the state changed here is
// restored, so later draws must set their own.
void dyn_pass_begin(GLuint program, GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, GLuint tex)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(x, y, w, h);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(program);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glBindVertexArray(s_empty_vao);
}

// The rescale program's uniform locations, looked up on first use.
static GLuint s_dyn_rs_seen;   // the program the cached locations belong to
static GLint  s_dyn_rs_uSrc = -1, s_dyn_rs_uOld = -1, s_dyn_rs_uNew = -1, s_dyn_rs_uOff = -1, s_dyn_rs_uSrcOff = -1;

// The target rectangle is in native pixels and is multiplied by new_scale: x 10, w 16 at scale 3
// fills texels 30 to 77. sx and sy go to the shader unscaled.
void dyn_rescale_rect(GLuint src_tex, int32_t sx, int32_t sy, int32_t old_scale, GLuint dst_fbo, int32_t x, int32_t y,
                      int32_t w, int32_t h, int32_t new_scale)
{
    if (s_dyn_rs_prog == 0 || w <= 0 || h <= 0) return;
    // Locations belong to one program, so a new program name sends them all back to -1 to be
    // looked up again.
    if (s_dyn_rs_seen != s_dyn_rs_prog) {
        s_dyn_rs_seen = s_dyn_rs_prog;
        s_dyn_rs_uSrc = s_dyn_rs_uOld = s_dyn_rs_uNew = s_dyn_rs_uOff = s_dyn_rs_uSrcOff = -1;
    }
    const int32_t n = new_scale;
    dyn_pass_begin(s_dyn_rs_prog, dst_fbo, x * n, y * n, w * n, h * n, src_tex);
    // The value 0 is the texture unit, the one dyn_pass_begin bound src_tex to.
    p_glUniform1i(gl_uniform_lookup(s_dyn_rs_prog, &s_dyn_rs_uSrc, "u_src"), 0);
    p_glUniform1i(gl_uniform_lookup(s_dyn_rs_prog, &s_dyn_rs_uOld, "u_old"), old_scale);
    p_glUniform1i(gl_uniform_lookup(s_dyn_rs_prog, &s_dyn_rs_uNew, "u_new"), n);
    p_glUniform2i(gl_uniform_lookup(s_dyn_rs_prog, &s_dyn_rs_uOff, "u_off"), x * n, y * n);
    p_glUniform2i(gl_uniform_lookup(s_dyn_rs_prog, &s_dyn_rs_uSrcOff, "u_src_off"), sx, sy);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

//---- render-pass targets -------------------------------------------------------------------------

int pass_make_color_fbo(GLuint* tex, GLuint* rb, GLuint* fbo, int32_t* cur_w, int32_t* cur_h, int32_t w, int32_t h,
                        GLint internal, GLenum format, GLenum type, bool with_rb)
{
    // Reuse needs an exact match, so a smaller request reallocates as well. The contents survive
    // only on this path.
    if (*fbo != 0 && *cur_w == w && *cur_h == h) return 1;
    gl_drain_errors();
    delete_fbo(fbo);
    delete_tex(tex);
    // An old renderbuffer goes even when with_rb is now false, since its size would no longer
    // match.
    if (rb != nullptr) delete_rb(rb);
    s_pass_allocs++;
    p_glGenTextures(1, tex);
    gl_tex_params(*tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    GLuint depth_stencil = 0;
    if (with_rb && rb != nullptr) {
        p_glGenRenderbuffers(1, rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
        depth_stencil = *rb;
    }
    // A failure records the size as 0x0, so the next call with a real size cannot take the reuse
    // path and builds the target again.
    const bool ok = w > 0 && h > 0 && make_fbo(fbo, *tex, depth_stencil) && p_glGetError() == GL_NO_ERROR;
    *cur_w = ok ? w : 0;
    *cur_h = ok ? h : 0;
    return ok ? 1 : 0;
}

// Copies texel for texel, with equal sizes on both sides. GL_NEAREST is the only filter GL accepts
// once mask includes depth or stencil.
void pass_blit(GLuint src_fbo, GLuint dst_fbo, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
               GLbitfield mask)
{
    // The flush comes before the bindings, so nothing it binds can disturb the copy.
    hiw_flush_queue();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
    // The scissor would clip the blit's destination. It stays off afterwards; hr_begin turns it on
    // again.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}
