// gl_vram_ops.cpp - the OpenGL backend's VRAM operations: single-pixel
// write and read, CPU-to-VRAM and VRAM-to-CPU transfers, rectangle fill,
// VRAM-to-VRAM copy and the scan-out slots, with the two policies around
// them (the 24-bit display policy and the render-pass write guard), and the
// bridge that keeps software-drawn primitives coherent.
//
// Design notes
//  (1) Uploads land in the CPU copy at once and reach the GPU copies through
//      the upload queue; reads first bring the CPU copy up to date; fills
//      and copies run on the GPU, and also on the CPU while the CPU copy is
//      the authority (dual raster, HD-native, a 24-bit display).
//  (2) While a 24-bit display is shown (s_depth24_skip_up) the frames the
//      guest uploads into the displayed band stay on the CPU: the band is
//      recorded in s_d24_skip_fb instead. Leaving the 24-bit display queues
//      that band from the CPU copy, so the GPU copy ends with the last frame
//      shown. Entering it reads the GPU copy back and flushes the upload
//      queue, so nothing queued is lost.
//  (3) Fills and copies wrap at the VRAM edges as the software rasteriser's
//      do: a fill is cut into at most four segments; a copy into at most
//      nine pieces so that neither a source nor a destination piece crosses
//      an edge. The whole source of a copy is staged in the copy scratch
//      before anything is written, so an overlapping copy behaves as if its
//      source had been read completely first.
//  (4) The drawing slots draw through the software rasteriser until the GL
//      drawing paths exist: the CPU copy is brought up to date before the
//      draw and the drawn box is queued for upload after it, so both copies
//      stay exact under every authority.
//  (5) A running render pass journals (or refuses) every write outside its
//      rectangle; refusals are counted in s_pass_leaks and the first 8 are
//      reported on the standard error stream.
// Sections: 24-bit display policy, render-pass write guard, transfers, fill,
// copy, scan-out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gl_internal.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_passes.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_D24_LEAVE = 2211,
    GL_SITE_GUARD = 2213,
    GL_SITE_FILL = 2215,
    GL_SITE_COPY = 2217,
};

//---- 24-bit display policy -------------------------------------------------------------------------

void depth24_mark_scanout_band(void)
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    gl_dirty_grow(&s_d24_skip_fb, gl_d24_band(&d));
}

void depth24_upload_policy(void)
{
    if (gpu_display_is_depth24()) {
        if (!s_depth24_skip_up) {
            ensure_cpu();
            flush_uploads_if_any();   // see (2): with nothing to read back ensure_cpu flushes nothing
            s_d24_skip_fb.set = 0;
        }
        s_depth24_skip_up = 1;
        return;
    }
    if (!s_depth24_skip_up) return;
    s_depth24_skip_up = 0;
    if (!s_raster_ok) return;
    if (s_d24_skip_fb.set) {
        flush_batches(GL_SITE_D24_LEAVE);
        hiw_flush_queue();
        const GlDirtyRect b = s_d24_skip_fb;
        s_d24_skip_fb.set = 0;
        up_add(b.x0, b.y0, b.x1, b.y1);   // the frames shown reach the GPU copy, see (2)
        present_tiles_mark(b.x0, b.y0, b.x1, b.y1);
    }
    flush_uploads_if_any();
    gpu_depth24_upload_span_reset();
    present_tiles_mark_all();   // the presentation starts again from the whole VRAM
}

//---- render-pass write guard -----------------------------------------------------------------------

// Saves the CPU pixels and both GPU copies of (x, y, w, h) as the next
// journal entry; false when a target cannot be made or the journal refuses.
static bool journal_write(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t i = s_pj_cpu.count;
    GlPassJournalEntry& e = s_pj[i];
    const int32_t s = s_hr_scale;
    if (!pass_make_color_fbo(&e.hr_tex, &e.hr_rb, &e.hr_fbo, &e.hr_w, &e.hr_h, w * s, h * s, GL_RGBA8, GL_RGBA,
                             GL_UNSIGNED_BYTE, true))
        return false;
    if (!pass_make_color_fbo(&e.raw_tex, nullptr, &e.raw_fbo, &e.raw_w, &e.raw_h, w, h, GL_R16UI, GL_RED_INTEGER,
                             GL_UNSIGNED_SHORT, false))
        return false;
    flush_batches(GL_SITE_GUARD);
    flush_uploads_if_any();
    if (render_pass_journal_add(&s_pj_cpu, s_vram, GL_VRAM_W, x, y, w, h) != i) return false;
    pass_blit(s_hr_fbo, e.hr_fbo, x * s, y * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_raw_fbo, e.raw_fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    s_pj_total++;
    return true;
}

int32_t pass_refuse_write(const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!s_pass_active) return 0;
    int32_t cx = x, cy = y, cw = w, ch = h;
    const int32_t answer = render_pass_vram_policy(&s_pj_cpu, s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_VRAM_W,
                                                   GL_VRAM_H, 1, &cx, &cy, &cw, &ch);
    if (answer == 0) return 0;
    if (answer == 1 && s_pj_cpu.count < RENDER_PASS_JOURNAL_ENTRIES && journal_write(cx, cy, cw, ch)) return 0;
    if (s_pass_leaks < 8) {
        std::fprintf(stderr, "vandrosel: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", name, cx, cy, cw,
                     ch, s_pass_x, s_pass_y, s_pass_w, s_pass_h);
        std::fflush(stderr);
    }
    s_pass_leaks++;
    return 1;
}

void pass_journal_release(bool with_gl)
{
    for (GlPassJournalEntry& e : s_pj) {
        if (with_gl) {
            if (e.hr_fbo != 0) p_glDeleteFramebuffers(1, &e.hr_fbo);
            if (e.raw_fbo != 0) p_glDeleteFramebuffers(1, &e.raw_fbo);
            if (e.hr_rb != 0) p_glDeleteRenderbuffers(1, &e.hr_rb);
            if (e.hr_tex != 0) p_glDeleteTextures(1, &e.hr_tex);
            if (e.raw_tex != 0) p_glDeleteTextures(1, &e.raw_tex);
        }
        e = GlPassJournalEntry{};
    }
}

void pass_backup_release(bool with_gl)
{
    GlPassBackup& b = s_pb;
    if (with_gl) {
        for (GLuint* fbo : {&b.hr_fbo, &b.raw_fbo, &b.wide_fbo})
            if (*fbo != 0) p_glDeleteFramebuffers(1, fbo);
        for (GLuint* rb : {&b.hr_rb, &b.wide_rb})
            if (*rb != 0) p_glDeleteRenderbuffers(1, rb);
        for (GLuint* tex : {&b.hr_tex, &b.raw_tex, &b.wide_tex})
            if (*tex != 0) p_glDeleteTextures(1, tex);
    }
    pass_gen_release(with_gl);
    std::free(b.cpu);
    std::free(b.pv_hr);
    std::free(b.pv_raw);
    const uint64_t reused = b.reused;
    b = GlPassBackup{};
    b.reused = reused;
    s_pass_active = 0;
}

//---- transfers ---------------------------------------------------------------------------------------

void glb_vram_write(int32_t x, int32_t y, uint16_t pixel)
{
    const int32_t px = x & (GL_VRAM_W - 1), py = y & (GL_VRAM_H - 1);
    if (pass_refuse_write("poke", px, py, 1, 1)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_write(x, y, pixel);
    up_add(px, py, px, py);
}

uint16_t glb_vram_read(int32_t x, int32_t y)
{
    if (s_raster_ok) {
        depth24_upload_policy();
        ensure_cpu();
    }
    return sw_vram_read(x, y);
}

// The last pixel of a run of n from start, without overflow (for events).
static int32_t run_end(int32_t start, int32_t n)
{
    const int64_t e = static_cast<int64_t>(start) + n - 1;
    return e > 32767 ? 32767 : static_cast<int32_t>(e);
}

void glb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels)
{
    if (pass_refuse_write("upload", x, y, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (w <= 0 || h <= 0) return;
    bool queued = false;
    if (s_depth24_skip_up && gpu_display_is_depth24()) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        if (gl_d24_is_video_frame(&d, x, y, w, h)) {
            if (w >= GL_VRAM_W && h >= GL_VRAM_H) {
                up_add_transfer(x, y, w, h);
                s_d24_skip_fb.set = 0;
            } else {
                depth24_mark_scanout_band();   // the frame stays on the CPU, see (2)
            }
            queued = true;
        }
    }
    if (!queued) up_add_transfer(x, y, w, h);
    coh_record(GL_COH_UPLOAD, x, y, run_end(x, w), run_end(y, h));
}

void glb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out)
{
    if (s_raster_ok) {
        depth24_upload_policy();
        ensure_cpu();
    }
    sw_vram_transfer_out(x, y, w, h, out);
}

//---- fill ------------------------------------------------------------------------------------------

// Where a fill or copy runs: on the CPU copy, on the GPU copies, or both.
struct OpSides {
    bool sw, gpu;
};

static OpSides op_sides(void)
{
    if (!s_raster_ok) return OpSides{true, false};
    depth24_upload_policy();
    if (s_depth24_skip_up) return OpSides{true, true};
    if (!s_cpu_auth_dual && !s_hd_native_authority) return OpSides{false, true};
    return OpSides{!(s_pass_active || s_fg_drawing), true};
}

// Runs a software VRAM operation in faithful mode under HD-native authority.
int32_t faithful_begin(void)
{
    const int32_t prev = sw_faithful_authority();
    if (s_hd_native_authority) sw_set_faithful_authority(1);
    return prev;
}

void faithful_end(int32_t prev)
{
    if (s_hd_native_authority) sw_set_faithful_authority(prev);
}

// One segment on the bound scaled surface: colour (r, g, b), alpha and
// stencil 0, the area marked pack-dirty and CPU-dirty.
static void fill_segment(const GlRect& seg, float r, float g, float b)
{
    const int32_t s = s_hr_scale;
    p_glScissor(seg.x0 * s, seg.y0 * s, (seg.x1 - seg.x0 + 1) * s, (seg.y1 - seg.y0 + 1) * s);
    p_glClearColor(r, g, b, 0.0f);
    p_glStencilMask(0xFF);
    p_glClearStencil(0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    mark_gpu_write(seg.x0, seg.y0, seg.x1, seg.y1);
}

static float channel(uint32_t c)
{
    return s_accurate_blend ? static_cast<float>((c << 3) & 0xF8) / 255.0f : static_cast<float>(c) / 31.0f;
}

static void gpu_fill(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    if (w < 1 || h < 1) return;
    flush_batches(GL_SITE_FILL);
    flush_uploads_if_any();
    const float r = channel(colour & 31u), g = channel((colour >> 5) & 31u), b = channel((colour >> 10) & 31u);
    GlRect seg[4];
    const int32_t n = gl_wrap_split(x, y, w, h, seg);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glViewport(0, 0, GL_VRAM_W * s_hr_scale, GL_VRAM_H * s_hr_scale);
    p_glEnable(GL_SCISSOR_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (int32_t i = 0; i < n; i++) fill_segment(seg[i], r, g, b);
    for (int32_t i = 0; i < n; i++) hiw_tiles_clear(seg[i].x0, seg[i].y0, seg[i].x1, seg[i].y1, r, g, b);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up) s_gpu_dirty = 1;
    // One event per segment, so wrapped segments mark their present tiles too.
    for (int32_t i = 0; i < n; i++) coh_record(GL_COH_FILL, seg[i].x0, seg[i].y0, seg[i].x1, seg[i].y1);
}

void glb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    if (pass_refuse_write("fill", x, y, w, h)) return;
    if (s_depth_used) {
        s_depth_need_clear = 1;
        s_depth_need_reason = 2;
    }
    const OpSides sides = op_sides();
    if (sides.sw) {
        const int32_t prev = faithful_begin();
        sw_fill_rect(x, y, w, h, colour);
        faithful_end(prev);
    }
    if (sides.gpu) gpu_fill(x, y, w, h, colour);
}

//---- copy --------------------------------------------------------------------------------------------

static int32_t s_copy_scratch_refused;   // the scratch's refusal line was printed

// A piece of a wrapping copy: offset and size inside the copy rectangle.
struct CopyPiece {
    int32_t ox, oy, w, h;
};

// Cuts 0..n at the points where start_a + i or start_b + i reaches limit.
static int32_t copy_cuts(int32_t start_a, int32_t start_b, int32_t n, int32_t limit, int32_t cuts[4])
{
    int32_t k = 0;
    cuts[k++] = 0;
    int32_t ca = limit - start_a, cb = limit - start_b;
    if (ca > cb) {
        const int32_t t = ca;
        ca = cb;
        cb = t;
    }
    if (ca > 0 && ca < n) cuts[k++] = ca;
    if (cb > 0 && cb < n && cb != ca) cuts[k++] = cb;
    cuts[k++] = n;
    return k;
}

static int32_t copy_pieces(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, CopyPiece out[9])
{
    int32_t cx[4], cy[4];
    const int32_t nx = copy_cuts(sx, dx, w, GL_VRAM_W, cx), ny = copy_cuts(sy, dy, h, GL_VRAM_H, cy);
    int32_t n = 0;
    for (int32_t j = 0; j + 1 < ny; j++)
        for (int32_t i = 0; i + 1 < nx; i++) out[n++] = CopyPiece{cx[i], cy[j], cx[i + 1] - cx[i], cy[j + 1] - cy[j]};
    return n;
}

// The stencil of the copy's two passes (source pixels without, then with,
// the mask bit): every written pixel gets the source bit OR the set-mask
// bit; with check-mask on, pixels whose mask bit is set are left alone.
static void copy_passes(const float verts[12])
{
    if (s_mask_check)
        blit_two_passes(verts, GL_EQUAL, 0, s_mask_set ? GL_INVERT : GL_KEEP, 0, GL_INVERT);
    else
        blit_two_passes(verts, GL_ALWAYS, s_mask_set ? 1 : 0, GL_REPLACE, 1, GL_REPLACE);
}

// The GPU side of a copy; 0 when the scratch cannot hold the source (nothing done).
static int32_t gpu_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    sx &= GL_VRAM_W - 1;
    sy &= GL_VRAM_H - 1;
    dx &= GL_VRAM_W - 1;
    dy &= GL_VRAM_H - 1;
    if (w > GL_VRAM_W) w = GL_VRAM_W;
    if (h > GL_VRAM_H) h = GL_VRAM_H;
    const int32_t s = s_hr_scale;
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, w * s, h * s, "copy/stencil scratch",
                        &s_copy_scratch_refused))
        return 0;
    CopyPiece pieces[9];
    const int32_t n = copy_pieces(sx, sy, dx, dy, w, h, pieces);

    // Stage the whole source, see (3).
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    for (int32_t i = 0; i < n; i++) {
        const CopyPiece& p = pieces[i];
        const int32_t px = (sx + p.ox) & (GL_VRAM_W - 1), py = (sy + p.oy) & (GL_VRAM_H - 1);
        p_glBlitFramebuffer(px * s, py * s, (px + p.w) * s, (py + p.h) * s, p.ox * s, p.oy * s, (p.ox + p.w) * s,
                            (p.oy + p.h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);

    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glViewport(0, 0, GL_VRAM_W * s, GL_VRAM_H * s);
    p_glEnable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_blit_prog);
    p_glUniform1i(s_uBlitSrc, 0);
    p_glUniform1i(s_uBlitMaskset, s_mask_set ? 1 : 0);
    p_glUniform1i(s_uBlitSrcDiv, 1);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    for (int32_t i = 0; i < n; i++) {
        const CopyPiece& p = pieces[i];
        const int32_t qx = (dx + p.ox) & (GL_VRAM_W - 1), qy = (dy + p.oy) & (GL_VRAM_H - 1);
        p_glUniform2i(s_uBlitSrcOff, (p.ox - qx) * s, (p.oy - qy) * s);
        p_glScissor(qx * s, qy * s, p.w * s, p.h * s);
        const float x0 = static_cast<float>(qx), y0 = static_cast<float>(qy);
        const float x1 = static_cast<float>(qx + p.w), y1 = static_cast<float>(qy + p.h);
        const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
        copy_passes(v);
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_draw_state_restore();
    hiw_tiles_copy(sx, sy, dx, dy, w, h);

    for (int32_t i = 0; i < n; i++) {
        const CopyPiece& p = pieces[i];
        const int32_t px = (sx + p.ox) & (GL_VRAM_W - 1), py = (sy + p.oy) & (GL_VRAM_H - 1);
        const int32_t qx = (dx + p.ox) & (GL_VRAM_W - 1), qy = (dy + p.oy) & (GL_VRAM_H - 1);
        mark_gpu_write(qx, qy, qx + p.w - 1, qy + p.h - 1);
        coh_record(GL_COH_COPY_SRC, px, py, px + p.w - 1, py + p.h - 1);
        coh_record(GL_COH_COPY, qx, qy, qx + p.w - 1, qy + p.h - 1);
    }
    return 1;
}

int32_t gpu_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (w < 1 || h < 1) return 1;
    flush_batches(GL_SITE_COPY);
    flush_uploads_if_any();
    return gpu_copy(sx, sy, dx, dy, w, h);
}

static void soft_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    const int32_t prev = faithful_begin();
    sw_copy_rect(sx, sy, dx, dy, w, h);
    faithful_end(prev);
}

void glb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (pass_refuse_write("copy", dx, dy, w, h)) return;
    const OpSides sides = op_sides();
    if (sides.sw) soft_copy(sx, sy, dx, dy, w, h);
    if (sides.gpu && !gpu_copy_rect(sx, sy, dx, dy, w, h)) {
        // No scratch for the source: the CPU copy does the copy and its
        // destination reaches the GPU copies as an upload.
        if (!sides.sw) {
            ensure_cpu();
            soft_copy(sx, sy, dx, dy, w, h);
        }
        up_add_transfer(dx, dy, w, h);
    }
}

//---- scan-out ----------------------------------------------------------------------------------------

int32_t glb_render_display(uint32_t* out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (s_raster_ok) {
        depth24_upload_policy();
        if (!rt_on_render_thread()) ensure_cpu();   // the render thread's copy is its own
    }
    return sw_render_display(out, pitch, x, y, w, h);
}

int32_t glb_render_display_hires(uint32_t* out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (s_raster_ok) {
        depth24_upload_policy();
        if (!rt_on_render_thread()) ensure_cpu();   // the render thread's copy is its own
    }
    return sw_render_display_hires(out, pitch, x, y, w, h);
}
