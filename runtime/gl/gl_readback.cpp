// gl_readback.cpp - the displayed area read back at the internal scale as
// 32-bit pixels, for diagnostics: a checked read of the GPU surface, and a
// capture that falls back to the software scan-out whenever the GPU copy
// cannot answer.
//
// Both restore every pixel-store and binding state they touch, so they can
// run between the draws of a frame, and refuse (0, output untouched) any
// rectangle outside VRAM or an output too small for it.
#include "gl_internal.h"
#include "gpu/gpu_sw_renderer.h"

enum : int32_t {
    GL_SITE_READ_FLAT = 6447,
    GL_SITE_READ_TEX = 6448,
};

static void flush_for_read(void)
{
    if (s_fb_n != 0) {
        batch_site_note_half(1, GL_SITE_READ_FLAT);
        flush_flat_batch_impl();
    }
    if (s_tb_n != 0) {
        batch_site_note_half(0, GL_SITE_READ_TEX);
        flush_tex_batch_impl();
    }
    flush_uploads_if_any();
}

// The framebuffer holding columns x..x + w at the output scale and the first
// column it holds; 0 when none does (the window's tiles do not cover it, or
// no scaled surface exists).
static GLuint read_source(int32_t x, int32_t w, int32_t* origin)
{
    *origin = 0;
    if (!s_hiw) return s_hr_fbo;
    hiw_flush_queue();
    if (!s_hiw) return 0;   // the flush gave the tiles up
    for (int32_t i = 0; i < s_hiw_n; i++) {
        const HiresWindowTile& t = s_hiw_t[i];
        if (t.fbo != 0 && t.x0 <= x && x + w <= t.x1) {
            *origin = t.x0;
            return t.fbo;
        }
    }
    return 0;
}

// Reads (x, y, w, h) native pixels of fbo at scale s into out, row_px pixels apart.
static void read_scaled(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t s, uint32_t* out,
                        int32_t row_px)
{
    GLint read_fb = 0, pack_buf = 0, row_len = 0, align = 4;
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    p_glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    p_glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    p_glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, row_px);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glReadPixels(s * x, s * y, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, out);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    p_glPixelStorei(GL_PACK_ALIGNMENT, align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buf));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
}

static void force_alpha(uint32_t* out, int32_t w, int32_t h, int32_t row_px)
{
    for (int32_t r = 0; r < h; r++) {
        uint32_t* row = out + static_cast<size_t>(r) * row_px;
        for (int32_t c = 0; c < w; c++) row[c] |= 0xFF000000u;
    }
}

static bool inside_vram(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return x >= 0 && y >= 0 && w > 0 && h > 0 && static_cast<int64_t>(x) + w <= GL_VRAM_W &&
           static_cast<int64_t>(y) + h <= GL_VRAM_H;
}

int32_t gl_renderer_read_display_hires(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out,
                                       int32_t capacity, int32_t* out_w, int32_t* out_h)
{
    gl_context_take("read_display_hires");
    if (!s_raster_ok || s_ctx == nullptr || out == nullptr || !inside_vram(x, y, width, height)) return 0;
    const int32_t s = s_out_scale < 1 ? 1 : s_out_scale;
    const int64_t sw = static_cast<int64_t>(width) * s, sh = static_cast<int64_t>(height) * s;
    if (capacity < 0 || sw * sh > capacity) return 0;
    flush_for_read();
    int32_t origin = 0;
    const GLuint src = read_source(x, width, &origin);
    if (src == 0) return 0;
    read_scaled(src, x - origin, y, width, height, s, out, static_cast<int32_t>(sw));
    force_alpha(out, static_cast<int32_t>(sw), static_cast<int32_t>(sh), static_cast<int32_t>(sw));
    if (out_w != nullptr) *out_w = static_cast<int32_t>(sw);
    if (out_h != nullptr) *out_h = static_cast<int32_t>(sh);
    return static_cast<int32_t>(sw * sh);
}

int32_t gl_renderer_capture_display_hires(uint32_t* out, int32_t pitch, int32_t x, int32_t y, int32_t width,
                                          int32_t height)
{
    gl_context_take("capture_display_hires");
    const int32_t s = s_out_scale < 1 ? 1 : s_out_scale;
    if (out == nullptr || width < 1 || height < 1 || static_cast<int64_t>(pitch) < static_cast<int64_t>(width) * s * 4)
        return 0;
    if (s_raster_ok) depth24_upload_policy();
    const int64_t px = static_cast<int64_t>(width) * s * height * s;
    if (s_raster_ok && pitch > 0 && pitch % 4 == 0 && !s_depth24_skip_up && s_ctx != nullptr &&
        inside_vram(x, y, width, height) && px <= 0x7FFFFFFF) {
        flush_for_read();
        int32_t origin = 0;
        const GLuint src = read_source(x, width, &origin);
        if (src != 0) {
            read_scaled(src, x - origin, y, width, height, s, out, pitch / 4);
            force_alpha(out, width * s, height * s, pitch / 4);
            return static_cast<int32_t>(px);
        }
    }
    ensure_cpu();
    return sw_render_display_hires(out, pitch, x, y, width, height);
}
