// gl_coherence.cpp - keeping the CPU-visible VRAM and the GPU surfaces
// coherent: the upload queue drained into the staging, raw and scaled
// surfaces, the scaled surface packed into the raw one, the raw surface read
// back into the CPU copy, and the marking of GPU writes.
//
// Design notes
//  (1) Which copy is the truth is decided by the authority flags:
//        flag                 uploads             packing              read-back
//        none (GPU)           queued, flushed     scaled -> raw        stale area, on demand
//        s_cpu_auth_dual      queued, flushed     scaled -> raw        never (CPU never stale)
//        s_hd_native_auth.    queued, flushed     CPU copy -> raw      never
//        s_depth24_skip_up    frames skipped      scaled -> raw        never
//        s_raster_ok = 0      queued, collapsing  none                 none
//  (2) An uploaded pixel is converted on the CPU: each 5-bit channel k
//      becomes the byte k << 3 (no bit replication) and alpha is 255 for
//      the mask bit; the blit program draws it into the scaled surface as
//      an S x S block in two stencil passes, so alpha and stencil bit 0
//      both equal its mask bit. The raw surface gets the words unconverted.
//  (3) Packing takes the top-left texel of each S x S block; with either
//      colour basis of the surface it recovers the 5-bit channels exactly.
//  (4) Packing is lazy (before a textured draw samples the area, before a
//      read-back), read-back lazier still (only when somebody reads the CPU
//      copy, and only of the bounding rectangle of what the GPU wrote).
// Sections: settings, conversion, the upload flush, packing, read-back,
// marking, life, public operations.
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <SDL3/SDL_timer.h>

#include "gl_internal.h"
#include "gpu/gpu_vram_dirty.h"
#include "psx_netplay.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_UPLOAD_FLUSH = 2201,
    GL_SITE_PACK_SAMPLE = 2203,
    GL_SITE_ENSURE = 2205,
    GL_SITE_FLUSH_UPLOADS = 2207,
};

//---- settings --------------------------------------------------------------------------------------

static int32_t s_perf_diag = -1;    // PSX_RUNTIME_PERF_DIAG, -1 until read
static int32_t s_pbo_upload = -1;   // PSX_GL_PBO_UPLOAD, -1 until read

// On when set to a non-empty value that does not begin with "0".
static int32_t env_switch(const char* name)
{
    const char* v = std::getenv(name);
    return (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
}

static bool perf_diag_on(void)
{
    if (s_perf_diag < 0) s_perf_diag = env_switch("PSX_RUNTIME_PERF_DIAG");
    return s_perf_diag != 0;
}

static bool pbo_upload_on(void)
{
    if (s_pbo_upload < 0) s_pbo_upload = env_switch("PSX_GL_PBO_UPLOAD");
    return s_pbo_upload != 0;
}

static uint64_t ticks(void) { return SDL_GetPerformanceCounter(); }

//---- conversion ------------------------------------------------------------------------------------

static inline uint32_t conv_pixel(uint32_t p)
{
    return ((p & 0x1Fu) << 3) | ((p & 0x3E0u) << 6) | ((p & 0x7C00u) << 9) | ((0u - (p >> 15)) << 24);
}

// One row of n VRAM words into RGBA8 words (R in the low byte), see (2).
static void convert_row(const uint16_t* src, uint32_t* dst, int32_t n)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i mr = _mm_set1_epi32(0x1F), mg = _mm_set1_epi32(0x3E0), mb = _mm_set1_epi32(0x7C00);
    for (; i + 8 <= n; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        for (int half = 0; half < 2; half++) {
            const __m128i v = half ? _mm_unpackhi_epi16(p, zero) : _mm_unpacklo_epi16(p, zero);
            __m128i o = _mm_slli_epi32(_mm_and_si128(v, mr), 3);
            o = _mm_or_si128(o, _mm_slli_epi32(_mm_and_si128(v, mg), 6));
            o = _mm_or_si128(o, _mm_slli_epi32(_mm_and_si128(v, mb), 9));
            o = _mm_or_si128(o, _mm_slli_epi32(_mm_srai_epi32(_mm_slli_epi32(v, 16), 31), 24));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4 * half), o);
        }
    }
#endif
    for (; i < n; i++) dst[i] = conv_pixel(src[i]);
}

static void convert_rect(const GlRect& r, uint32_t* out)
{
    const int32_t w = r.x1 - r.x0 + 1;
    for (int32_t y = r.y0; y <= r.y1; y++, out += w) convert_row(s_vram + y * GL_VRAM_W + r.x0, out, w);
}

// The rectangle of the CPU copy into the raw surface, unconverted.
static void raw_upload_direct(const GlRect& r)
{
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, GL_VRAM_W);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER,
                      GL_UNSIGNED_SHORT, s_vram + r.y0 * GL_VRAM_W + r.x0);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

//---- the upload flush ------------------------------------------------------------------------------

void blit_two_passes_at(GLint pass_loc, const float verts[12], GLenum func, GLint ref1, GLenum op1, GLint ref2,
                        GLenum op2)
{
    p_glBufferData(GL_ARRAY_BUFFER, 12 * sizeof(float), verts, GL_STREAM_DRAW);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    p_glStencilFunc(func, ref1, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, op1);
    p_glUniform1i(pass_loc, 1);
    p_glDrawArrays(GL_TRIANGLES, 0, 6);
    p_glStencilFunc(func, ref2, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, op2);
    p_glUniform1i(pass_loc, 2);
    p_glDrawArrays(GL_TRIANGLES, 0, 6);
}

void blit_two_passes(const float verts[12], GLenum func, GLint ref1, GLenum op1, GLint ref2, GLenum op2)
{
    blit_two_passes_at(s_uBlitStpPass, verts, func, ref1, op1, ref2, op2);
}

// Two triangles over the VRAM pixels x0..x1, y0..y1 (inclusive).
static void quad_verts(const GlRect& r, float v[12])
{
    const float x0 = static_cast<float>(r.x0), y0 = static_cast<float>(r.y0);
    const float x1 = static_cast<float>(r.x1 + 1), y1 = static_cast<float>(r.y1 + 1);
    const float q[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    std::memcpy(v, q, sizeof q);
}

void flush_cpu_upload(void)
{
    const bool diag = perf_diag_on();
    if (diag) {
        s_rt_up_diag[0]++;
        s_rt_up_diag[1] += static_cast<uint64_t>(s_up_nrects);
    }
    flush_batches(GL_SITE_UPLOAD_FLUSH);
    hiw_flush_queue();
    GlRect rects[GL_UP_MAX];
    const int32_t n = s_up_nrects;
    std::memcpy(rects, s_up_rects, sizeof(GlRect) * static_cast<size_t>(n));
    s_up_nrects = 0;

    uint64_t conv_ticks = 0, tex_ticks = 0;
    uint32_t* const conv = reinterpret_cast<uint32_t*>(s_conv);
    for (int32_t i = 0; i < n; i++) {
        const GlRect& r = rects[i];
        coh_record(GL_COH_FLUSH, r.x0, r.y0, r.x1, r.y1);
        const uint64_t t0 = diag ? ticks() : 0;
        convert_rect(r, conv);
        const uint64_t t1 = diag ? ticks() : 0;
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, s_up_tex);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RGBA, GL_UNSIGNED_BYTE,
                          conv);
        raw_upload_direct(r);
        if (diag) {
            conv_ticks += t1 - t0;
            tex_ticks += ticks() - t1;
        }
    }

    const uint64_t t2 = diag ? ticks() : 0;
    const int32_t s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glViewport(0, 0, GL_VRAM_W * s, GL_VRAM_H * s);
    p_glEnable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_blit_prog);
    p_glUniform1i(s_uBlitSrc, 0);
    p_glUniform1i(s_uBlitMaskset, 0);
    p_glUniform1i(s_uBlitSrcDiv, s);
    p_glUniform2i(s_uBlitSrcOff, 0, 0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    for (int32_t i = 0; i < n; i++) {
        const GlRect& r = rects[i];
        p_glScissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
        float v[12];
        quad_verts(r, v);
        blit_two_passes(v, GL_ALWAYS, 0, GL_REPLACE, 1, GL_REPLACE);
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_draw_state_restore();
    if (n > 0) hiw_tiles_upload(&rects[0].x0, n);

    if (diag) {
        for (int32_t i = 0; i < n; i++)
            s_rt_up_diag[2] += static_cast<uint64_t>(rects[i].x1 - rects[i].x0 + 1) *
                               static_cast<uint64_t>(rects[i].y1 - rects[i].y0 + 1);
        s_rt_up_diag[3] += conv_ticks;
        s_rt_up_diag[4] += tex_ticks;
        s_rt_up_diag[5] += ticks() - t2;
    }
}

void flush_uploads_if_any(void)
{
    if (s_raster_ok && s_up_nrects > 0) flush_cpu_upload();
}

void up_add(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (gl_upq_add(s_up_rects, &s_up_nrects, x0, y0, x1, y1, s_raster_ok) == 0) return;
    flush_cpu_upload();
    gl_upq_add(s_up_rects, &s_up_nrects, x0, y0, x1, y1, s_raster_ok);
}

void up_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h)
{
    GlRect parts[4];
    const int32_t n = gl_wrap_split(x, y, w, h, parts);
    for (int32_t i = 0; i < n; i++) up_add(parts[i].x0, parts[i].y0, parts[i].x1, parts[i].y1);
}

//---- packing ---------------------------------------------------------------------------------------

// The CPU copy's rectangle into the raw surface, through the pixel-unpack
// buffer when PSX_GL_PBO_UPLOAD asks for it and the buffer can be made.
static void raw_upload_from_cpu(const GlRect& r)
{
    if (pbo_upload_on()) {
        if (s_raw_pbo == 0) p_glGenBuffers(1, &s_raw_pbo);
        if (s_raw_pbo != 0) {
            const int32_t w = r.x1 - r.x0 + 1;
            const size_t bytes = (static_cast<size_t>(r.y1 - r.y0) * GL_VRAM_W + static_cast<size_t>(w)) * 2;
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_raw_pbo);
            p_glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes), s_vram + r.y0 * GL_VRAM_W + r.x0,
                           GL_STREAM_DRAW);
            p_glActiveTexture(GL_TEXTURE0);
            p_glBindTexture(GL_TEXTURE_2D, s_raw_tex);
            p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
            p_glPixelStorei(GL_UNPACK_ROW_LENGTH, GL_VRAM_W);
            p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                              nullptr);
            p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            p_glBindTexture(GL_TEXTURE_2D, 0);
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            return;
        }
    }
    raw_upload_direct(r);
}

void pack_flush(void)
{
    hiw_flush_queue();
    const GlRect r{s_pack_dirty.x0, s_pack_dirty.y0, s_pack_dirty.x1, s_pack_dirty.y1};
    s_pack_dirty.set = 0;
    coh_record(GL_COH_PACK, r.x0, r.y0, r.x1, r.y1);
    if (s_hd_native_authority) {
        raw_upload_from_cpu(r);   // the CPU copy is the truth, see (1)
        return;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    p_glViewport(0, 0, GL_VRAM_W, GL_VRAM_H);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_pack_prog);
    p_glUniform1i(s_uPackHr, 0);
    p_glUniform1i(s_uPackScale, s_hr_scale);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    p_glBindVertexArray(s_empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_draw_state_restore();
}

static bool spans_overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 <= b1 && b0 <= a1; }

void flush_pack_if_sampling(int32_t tpage_x, int32_t tpage_y, int32_t depth, int32_t clut_x, int32_t clut_y)
{
    if (!s_pack_dirty.set) return;
    const GlDirtyRect& d = s_pack_dirty;
    bool hit = false;
    if (tpage_x != -1) {
        const int32_t w = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
        const int32_t y1 = tpage_y == 0 ? 255 : 511;
        hit = spans_overlap(tpage_x, tpage_x + w - 1, d.x0, d.x1) && spans_overlap(tpage_y, y1, d.y0, d.y1);
    }
    if (!hit && (depth == 0 || depth == 1)) {
        const int32_t last = clut_x + (depth == 0 ? 15 : 255);
        hit = spans_overlap(clut_x, last, d.x0, d.x1) && clut_y >= d.y0 && clut_y <= d.y1;
    }
    if (!hit) return;
    flush_batches(GL_SITE_PACK_SAMPLE);
    if (s_raster_ok && s_pack_dirty.set && !s_fg_drawing) pack_flush();
}

//---- read-back -------------------------------------------------------------------------------------

void ensure_cpu(void)
{
    if (!s_raster_ok || !s_gpu_dirty) return;
    if (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up || psx_netplay_active() != 0) {
        s_gpu_dirty = 0;   // the CPU copy is the authority, see (1)
        s_cpu_dirty.set = 0;
        return;
    }
    flush_batches(GL_SITE_ENSURE);
    flush_uploads_if_any();   // queued CPU writes must reach the raw surface before it is read
    if (s_pack_dirty.set && !s_fg_drawing) pack_flush();
    GlRect r{0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1};
    if (s_cpu_dirty.set) r = GlRect{s_cpu_dirty.x0, s_cpu_dirty.y0, s_cpu_dirty.x1, s_cpu_dirty.y1};
    const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, GL_VRAM_W);
    p_glReadPixels(r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_vram + r.y0 * GL_VRAM_W + r.x0);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    s_gpu_dirty = 0;
    s_cpu_dirty.set = 0;
    gpu_vram_dirty_mark_rect(r.x0, static_cast<uint32_t>(r.y0), w, h);   // the rows changed under the snapshot mirror
    coh_record(GL_COH_ENSURE, r.x0, r.y0, r.x1, r.y1);
}

//---- marking ---------------------------------------------------------------------------------------

void mark_gpu_write(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    GlRect r{x0, y0, x1, y1};
    if (!gl_rect_clamp(&r)) return;
    gl_dirty_grow(&s_pack_dirty, r);
    if (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up) return;
    gl_dirty_grow(&s_cpu_dirty, r);
    s_gpu_dirty = 1;
}

//---- life ------------------------------------------------------------------------------------------

void gl_coherence_reset(void)
{
    s_up_nrects = 0;
    up_add(0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);   // the first GPU use uploads everything
    s_pack_dirty.set = 0;
    s_cpu_dirty.set = 0;
    s_gpu_dirty = 0;
    present_tiles_mark_all();
}

void gl_coherence_release(bool with_gl)
{
    if (with_gl && s_raw_pbo != 0) p_glDeleteBuffers(1, &s_raw_pbo);
    s_raw_pbo = 0;
    s_up_nrects = 0;
}

//---- public operations -----------------------------------------------------------------------------

void gl_renderer_sync_cpu(void)
{
    gl_context_take("sync_cpu");
    ensure_cpu();
}

void gl_renderer_flush_cpu_uploads(void)
{
    if (!s_raster_ok) return;
    flush_batches(GL_SITE_FLUSH_UPLOADS);
    flush_uploads_if_any();
}

void gl_renderer_runtime_diag(GlRuntimeDiag* out)
{
    gl_context_take("runtime_diag");
    if (out == nullptr) return;
    *out = GlRuntimeDiag{s_rt_up_diag[0], s_rt_up_diag[1], s_rt_up_diag[2],
                         s_rt_up_diag[3], s_rt_up_diag[4], s_rt_up_diag[5]};
}
