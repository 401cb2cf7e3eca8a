// gl_backend.cpp - the "opengl" backend table, its state-setting slots, the
// blend state of the console's four semi-transparency modes, the uniform
// appliers, the public drawing settings and the textured-batching policy.
//
// Design notes
//  (1) Every change that alters how queued primitives would look flushes
//      what is queued first, counted at the change's own site number in the
//      flush-site table (gl_batch.cpp) so diagnostics can tell who flushed.
//  (2) The per-triangle groups (precise positions, perspective weights,
//      depths, projected texture coordinates) apply to the next triangle
//      only: every triangle slot clears their valid flags after drawing.
//  (3) The drawing slots draw on the GPU (gl_flat.cpp, gl_textured.cpp),
//      with the software rasteriser beside them wherever the CPU-visible
//      VRAM must stay exact; the transfer, fill, copy and scan-out slots
//      are gl_vram_ops.cpp's.
// Sections: slots, the table, blend state and appliers, public settings,
// batching policy.
#include <cstdio>

#include "gl_internal.h"
#include "gpu/gpu_sw_renderer.h"

//---- slots -----------------------------------------------------------------------------------------

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_DRAW_AREA = 5399,
    GL_SITE_DRAW_OFFSET = 5401,
    GL_SITE_TEXTURE_LOD = 5293,
    GL_SITE_ACCURATE = 5313,
    GL_SITE_DITHER = 5336,
};

static int32_t glb_init(uint16_t* vram)
{
    s_vram = vram;
    return sw_renderer_init(vram);
}

static int32_t glb_set_scale(int32_t factor)
{
    s_req_scale = factor < 1 ? 1 : (factor > GL_SCALE_MAX ? GL_SCALE_MAX : factor);
    sw_renderer_set_scale(1);   // the software copy stays at 1x; the GL surfaces carry the scale
    return s_req_scale;
}

static int32_t glb_scale(void) { return s_out_scale; }

static int32_t glb_set_texture_filter(int32_t mode)
{
    s_tex_filter = (mode >= 0 && mode <= 3) ? mode : 0;
    sw_set_texture_filter(s_tex_filter != 0);
    return s_tex_filter;
}

static int32_t glb_texture_filter(void) { return s_tex_filter; }

static void glb_set_semi_transparency(int32_t enabled, int32_t mode)
{
    s_semi_en = enabled;
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

static void glb_set_texture_window(uint32_t word)
{
    s_tw_mask_x = static_cast<int32_t>(word & 31);
    s_tw_mask_y = static_cast<int32_t>((word >> 5) & 31);
    s_tw_off_x = static_cast<int32_t>((word >> 10) & 31);
    s_tw_off_y = static_cast<int32_t>((word >> 15) & 31);
    sw_set_texture_window(word);
}

static void glb_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

static void glb_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2)
{
    s_pc_valid = enable != 0;
    if (s_pc_valid) {
        s_pc_x[0] = static_cast<float>(x0) / 65536.0f;
        s_pc_x[1] = static_cast<float>(x1) / 65536.0f;
        s_pc_x[2] = static_cast<float>(x2) / 65536.0f;
        s_pc_y[0] = static_cast<float>(y0) / 65536.0f;
        s_pc_y[1] = static_cast<float>(y1) / 65536.0f;
        s_pc_y[2] = static_cast<float>(y2) / 65536.0f;
    }
    sw_set_precise_triangle(enable, x0, y0, x1, y1, x2, y2);
}

static void glb_set_perspective_triangle(int32_t enable, float q0, float q1, float q2)
{
    s_pq_valid = enable != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    s_pq[0] = q0;
    s_pq[1] = q1;
    s_pq[2] = q2;
    sw_set_perspective_triangle(enable, q0, q1, q2);
}

static int32_t glb_set_depth_triangle(int32_t enable, float z0, float z1, float z2)
{
    s_pz_valid = enable != 0 && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f;
    s_pz[0] = z0;
    s_pz[1] = z1;
    s_pz[2] = z2;
    return s_pz_valid;
}

static void glb_set_dither(int32_t enable) { s_dither_bit = enable != 0; }

static void glb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (s_depth_used && (x1 != s_area_x1 || y1 != s_area_y1 || x2 != s_area_x2 || y2 != s_area_y2)) {
        s_depth_need_clear = 1;
        s_depth_need_reason = 1;
    }
    flush_batches(GL_SITE_DRAW_AREA);   // also when the area is unchanged
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

static void glb_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) { sw_get_draw_area(x1, y1, x2, y2); }

static void glb_set_draw_offset(int32_t x, int32_t y)
{
    flush_batches(GL_SITE_DRAW_OFFSET);
    s_off_x = x;
    s_off_y = y;
    sw_set_draw_offset(x, y);
}


//---- the table -------------------------------------------------------------------------------------

const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,                           // 1
    glb_set_scale,                      // 2
    glb_scale,                          // 3
    glb_set_texture_filter,             // 4
    glb_texture_filter,                 // 5
    glb_set_semi_transparency,          // 6
    glb_set_mask_bits,                  // 7
    glb_set_texture_window,             // 8
    glb_set_color_modulation,           // 9
    glb_set_precise_triangle,           // 10
    glb_set_perspective_triangle,       // 11
    glb_set_dither,                     // 12
    glb_fill_rect,                      // 13
    glb_copy_rect,                      // 14
    glb_draw_flat_triangle,             // 15
    glb_draw_gouraud_triangle,          // 16
    glb_draw_textured_triangle,         // 17
    glb_draw_shaded_textured_triangle,  // 18
    glb_draw_flat_rect,                 // 19
    glb_draw_textured_rect,             // 20
    glb_draw_textured_rect_scaled,      // 21
    glb_draw_line,                      // 22
    glb_draw_shaded_line,               // 23
    glb_render_display,                 // 24
    glb_render_display_hires,           // 25
    glb_vram_write,                     // 26
    glb_vram_read,                      // 27
    glb_vram_transfer_in,               // 28
    glb_vram_transfer_out,              // 29
    glb_set_draw_area,                  // 30
    glb_get_draw_area,                  // 31
    glb_set_draw_offset,                // 32
    glb_wide_configure,                 // 33
    glb_wide_set_view,                  // 34
    glb_wide_set_target,                // 35
    glb_wide_disable_target,            // 36
    glb_wide_clear,                     // 37
    glb_wide_clear_margins,             // 38
    glb_render_wide_display,            // 39
    glb_wide_dump_full,                 // 40
    glb_set_depth_triangle,             // 41
    nullptr,                            // 42 HD-texture note: only the recording table has it
    nullptr,                            // 43 VRAM upload open: likewise
    glb_wide_feedback_rect,             // 44
};

//---- blend state and appliers ----------------------------------------------------------------------

// Source is the fragment F, destination the surface B; alpha is always
// F x 1 + B x 0. Mode 0 B/2 + F/2, 1 B + F, 2 B - F, 3 B + F/4, with
// h = 128/255 and q = 64/255 while accurate blending keeps colours in the
// 8k/255 basis.
void apply_psx_blend(int32_t mode)
{
    const float h = s_accurate_blend ? 128.0f / 255.0f : 0.5f;
    const float q = s_accurate_blend ? 64.0f / 255.0f : 0.25f;
    p_glEnable(GL_BLEND);
    switch (mode & 3) {
    case 0:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
        p_glBlendColor(h, h, h, h);
        break;
    case 1:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
        p_glBlendColor(q, q, q, q);
        break;
    }
}

// Stencil bit 0 mirrors the mask bit: check-mask passes only where it is
// clear (and set-mask then sets it), otherwise the draw writes set-mask.
void mask_stencil_apply(int32_t mask_set, int32_t mask_check)
{
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        p_glStencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void bcls_end_geo(int32_t semi_mode, int32_t mask_set, int32_t mask_check)
{
    GLint cur = 0;
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    p_glUseProgram(s_geo_prog);
    p_glUniform1i(gl_uniform_lookup(s_geo_prog, &s_geo_uBcls, "u_bcls"), 0);
    p_glUniform1i(gl_uniform_lookup(s_geo_prog, &s_geo_uBadd, "u_badd"), 0);
    p_glUseProgram(static_cast<GLuint>(cur));
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (semi_mode < 0) p_glDisable(GL_BLEND);
    else apply_psx_blend(semi_mode);
    mask_stencil_apply(mask_set, mask_check);
}

void gl_draw_state_restore(void)
{
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Sets one int uniform of a program, leaving the current program as it was.
static void set_uniform_1i(GLuint program, GLint* cached, const char* name, GLint value)
{
    if (program == 0) return;
    GLint cur = 0;
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    p_glUseProgram(program);
    p_glUniform1i(gl_uniform_lookup(program, cached, name), value);
    p_glUseProgram(static_cast<GLuint>(cur));
}

void lod_apply_uniforms(void) { set_uniform_1i(s_tex_prog, &s_tex_uAniso, "u_aniso", s_tex_aniso); }

void accurate_apply_uniforms(void)
{
    set_uniform_1i(s_tex_prog, &s_tex_uAccurate, "u_accurate", s_accurate_blend);
    set_uniform_1i(s_geo_prog, &s_geo_uAccurate, "u_accurate", s_accurate_blend);
}

void dither_apply_uniforms(void)
{
    set_uniform_1i(s_geo_prog, &s_geo_uDither, "u_dither", s_dither_mode);
    set_uniform_1i(s_tex_prog, &s_tex_uDither, "u_dither", s_dither_mode);
}

//---- public settings -------------------------------------------------------------------------------

void gl_renderer_set_texture_lod(int32_t enable, int32_t anisotropy)
{
    gl_context_take("texture_lod");
    const int32_t aniso = anisotropy <= 0 ? 1 : (anisotropy > 16 ? 16 : anisotropy);
    if (s_ctx != nullptr) flush_batches(GL_SITE_TEXTURE_LOD);
    s_tex_lod = enable != 0;
    s_tex_aniso = aniso;
    if (s_ctx != nullptr && s_tex_prog != 0) lod_apply_uniforms();
}

int32_t gl_renderer_texture_lod(void) { return s_tex_lod; }
int32_t gl_renderer_anisotropy(void) { return s_tex_aniso; }

void gl_renderer_set_accurate_blending(int32_t on)
{
    gl_context_take("accurate_blending");
    if (s_ctx != nullptr) flush_batches(GL_SITE_ACCURATE);
    s_accurate_blend = on != 0;
    if (s_ctx != nullptr && s_tex_prog != 0) accurate_apply_uniforms();
}

int32_t gl_renderer_accurate_blending(void) { return s_accurate_blend; }

void gl_renderer_set_dithering(int32_t mode)
{
    gl_context_take("dithering");
    const int32_t m = (mode == 1 || mode == 2) ? mode : 0;
    if (m == s_dither_mode) return;
    if (s_ctx != nullptr) flush_batches(GL_SITE_DITHER);
    s_dither_mode = m;
    if (s_ctx != nullptr && s_geo_prog != 0 && s_tex_prog != 0) dither_apply_uniforms();
}

int32_t gl_renderer_dithering(void) { return s_dither_mode; }

int32_t gl_renderer_set_texture_window_batching(int32_t flag)
{
    s_twin_batching = flag != 0;
    return s_twin_batching;
}

int32_t gl_renderer_get_texture_window_batching(void) { return s_twin_batching; }

//---- batching policy -------------------------------------------------------------------------------

// Modes 0, 1 and 3 share one dual-source draw (class 4) unless mask check
// asks for the two-pass stencil path; mode 2 (B - F) has no dual-source form.
GlBatchClass gl_batch_classify(int32_t semi_mode, int32_t mask_check, int32_t bank_batchable)
{
    GlBatchClass c{};
    if (semi_mode < 0) c.cls = -1;
    else if (mask_check || semi_mode == 2) c.cls = semi_mode;
    else c.cls = 4;
    c.unbatchable = (semi_mode >= 0 && !bank_batchable) ? 1 : 0;
    return c;
}

GlBatchClass gl_batch_policy_hle(int32_t semi_mode, int32_t mask_check, int32_t bank_batchable)
{
    if (mask_check || semi_mode == 2) return gl_batch_classify(semi_mode, mask_check, bank_batchable);
    return GlBatchClass{4, 0};
}

const char* gl_batch_policy_name(void) { return "LLE"; }
