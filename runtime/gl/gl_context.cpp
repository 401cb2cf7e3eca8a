// gl_context.cpp - bringing the OpenGL pipeline up on the host window and
// tearing it down, and the swap interval.
//
// Bring-up (gl_renderer_init_context) makes the context and makes it
// current; either failing logs "GL context creation failed (...)" or
// "MakeCurrent failed (...)" and returns 0. An adaptive swap interval the
// driver refuses becomes 1. With the base functions loaded it turns depth
// test and culling off and logs "OpenGL context created (version;
// renderer)", then needs the required entry points. It builds the present
// texture and the present and interpolation programs with their textures,
// decides the scales from the GPU's limits and the settings that bound them
// (PSX_GL_MAX_DIM, PSX_GL_VRAM_BUDGET_MB, PSX_GL_HIRES_WINDOW), builds the
// core programs (geometry, textured, blit, blit-window, pack, stencil), the
// conversion buffer with the staging and raw VRAM textures, the scaled
// surface (one scale lower on each failed try), the raw framebuffer and the
// window tiles' scratch, the uniforms with their initial values and the
// settings' appliers, and the vertex arrays; it clears the scaled surface to
// transparent black with stencil 0. The pipeline is then ready: the whole
// VRAM queued for upload, nothing stale, every present tile marked and no
// present yet, s_raster_ok set, no dynamic-resolution resources, and the
// "GL GPU pipeline ready (...)" line with the textured batching policy.
// Any failure after the context is current is a pipeline failure: its line
// (with an em dash), the context destroyed, every name forgotten, the
// conversion buffer freed, result 0 (the host then draws in software).
//
// Shutdown reads back what only the GPU copies hold, undoes all of it and is
// safe when bring-up failed or never ran.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_gte.h"
#include "psx_hd_textures.h"
#include "psx_host_frame.h"

void gl_log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

//---- names and teardown ------------------------------------------------------------------------------

// Deletes the textures, framebuffers, vertex arrays and programs bring-up
// made (only with the context current) and forgets every name either way.
static void delete_objects(bool with_gl)
{
    // The pass backup set's names and valid flag belong to this context
    // (gl_pass.cpp (2)): a later bring-up must not find them.
    pass_backup_release(with_gl);
    if (with_gl) {
        GLuint* const fbos[] = {&s_raw_fbo, &s_hiw_scratch_fbo};
        for (GLuint* f : fbos)
            if (*f != 0) p_glDeleteFramebuffers(1, f);
        GLuint* const texs[] = {&s_raw_tex,       &s_up_tex,        &s_present_tex,    &s_interp_tex[0],
                                &s_interp_tex[1], &s_interp_tex[2], &s_hiw_scratch_tex};
        for (GLuint* t : texs)
            if (*t != 0) p_glDeleteTextures(1, t);
        gl_free_scaled_surface();
        dyn_resources_release(true);
        postfx_release(true);
        interp_release(true);
        hiw_release(true);
        gl_wide_release(true);
        gl_wide_ops_release(true);
        gl_delete_vertex_arrays();
        gl_delete_programs();
    }
    GLuint* const names[] = {&s_raw_fbo,      &s_hiw_scratch_fbo, &s_raw_tex,        &s_up_tex,
                             &s_present_tex,  &s_interp_tex[0],   &s_interp_tex[1],  &s_interp_tex[2],
                             &s_hiw_scratch_tex, &s_hr_tex,       &s_hr_rb,          &s_hr_fbo,
                             &s_scratch_tex,  &s_scratch_fbo,     &s_present_vao,    &s_geo_vao,
                             &s_geo_vbo,      &s_tex_vao,         &s_tex_vbo,        &s_blit_vao,
                             &s_blit_vbo,     &s_empty_vao,       &s_present_prog,   &s_interp_prog,
                             &s_geo_prog,     &s_tex_prog,        &s_tex_plain_prog, &s_blit_prog,
                             &s_blit_hi_prog, &s_pack_prog,       &s_stencil_prog,   &s_tb_bank_tex,
                             &s_tb_hd_tex};
    for (GLuint* n : names) *n = 0;
    dyn_resources_release(false);
    postfx_release(false);
    interp_release(false);
    hiw_release(false);
    gl_wide_release(false);
    gl_wide_ops_release(false);
    gl_forget_uniforms();
    s_hr_alloc = s_scratch_w = s_scratch_h = 0;
    s_hiw_scratch_w = s_hiw_scratch_h = 0;
    s_fb_n = 0;
    s_tb_n = 0;
}

static void free_conv(void)
{
    std::free(s_conv);
    s_conv = nullptr;
}

// The end of every failed bring-up after the context exists.
static int32_t pipeline_failure(void)
{
    gl_log("vandrosel: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    delete_objects(false);   // the context takes its objects with it
    gl_present_release(false);
    fg_release(false);
    gl_banks_release(false);
    gl_hd_cache_release(false);
    if (s_ctx != nullptr) SDL_GL_DestroyContext(s_ctx);
    s_ctx = nullptr;
    s_raster_ok = 0;
    free_conv();
    gl_procs_clear();
    return 0;
}

//---- bring-up ----------------------------------------------------------------------------------------

// Clamp-to-edge texture of the given size and format, no data.
static GLuint new_texture(GLint filter, GLint internal, int32_t w, int32_t h, GLenum format, GLenum type)
{
    GLuint tex = 0;
    p_glGenTextures(1, &tex);
    gl_tex_params(tex, filter);
    if (w > 0 && h > 0) p_glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    return tex;
}

static const char* gl_text(GLenum name)
{
    const GLubyte* s = p_glGetString(name);
    return s != nullptr ? reinterpret_cast<const char*>(s) : "?";
}

// The smallest positive of the GPU's texture, renderbuffer and viewport limits.
static int32_t query_gpu_dim(void)
{
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    p_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    p_glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    p_glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    gl_drain_errors();
    int32_t dim = 0;
    for (GLint v : {tex, rb, vp[0], vp[1]})
        if (v > 0 && (dim == 0 || v < dim)) dim = v;
    return dim;
}

// The limits, the settings that bound the scale, the scales and the
// high-resolution window.
static void decide_scales(void)
{
    int32_t rejected = 0;
    const char* max_dim_text = std::getenv("PSX_GL_MAX_DIM");
    s_gl_max_dim = gl_scale_parse_max_dim(max_dim_text, query_gpu_dim(), &rejected);
    if (rejected)
        gl_log("vandrosel: PSX_GL_MAX_DIM=\"%s\" ignored (accepted: a positive number of pixels)\n", max_dim_text);
    const char* budget_text = std::getenv("PSX_GL_VRAM_BUDGET_MB");
    s_vram_budget = gl_scale_parse_budget(budget_text, &rejected);
    if (rejected)
        gl_log("vandrosel: PSX_GL_VRAM_BUDGET_MB=\"%s\" ignored (accepted: whole MiB, 0 for no limit)\n",
               budget_text);
    const int32_t hiw_mode = gl_scale_parse_hires_window(std::getenv("PSX_GL_HIRES_WINDOW"));

    const GlScaleDecision d = gl_scale_decide(s_req_scale, s_gl_max_dim, s_vram_budget, hiw_mode);
    s_hr_scale = d.hr_scale;
    s_out_scale = d.out_scale;
    s_hiw = d.hiw;
    s_scale_clamp_reason = d.clamp_reason;
    hiw_release(false);   // the window starts without tiles
    char line[512];
    if (gl_scale_decision_line(&d, s_req_scale, s_gl_max_dim, s_vram_budget, line, sizeof line)) gl_log("%s", line);
}

// Up to the scaled surface: the buffers and textures VRAM goes through.
static bool make_vram_textures(void)
{
    free_conv();
    s_conv = static_cast<uint8_t*>(std::malloc(GL_CONV_BYTES));
    if (s_conv == nullptr) return false;
    s_up_tex = new_texture(GL_NEAREST, GL_RGBA8, GL_VRAM_W, GL_VRAM_H, GL_RGBA, GL_UNSIGNED_BYTE);
    s_raw_tex = new_texture(GL_NEAREST, GL_R16UI, GL_VRAM_W, GL_VRAM_H, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    const uint32_t zero_rgba = 0;
    const uint16_t zero_word = 0;
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero_rgba);
    p_glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_word);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glFinish();
    gl_drain_errors();
    return true;
}

// After the scaled surface: the raw framebuffer and, under the
// window, the tiles' 64 x 64 scratch (not a failure when incomplete).
static bool make_vram_targets(void)
{
    if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return false;
    if (s_hiw) {
        s_hiw_scratch_tex = new_texture(GL_NEAREST, GL_RGBA8, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE);
        if (make_fbo(&s_hiw_scratch_fbo, s_hiw_scratch_tex, 0)) {
            s_hiw_scratch_w = s_hiw_scratch_h = 64;
        } else {
            p_glDeleteFramebuffers(1, &s_hiw_scratch_fbo);
            p_glDeleteTextures(1, &s_hiw_scratch_tex);
            s_hiw_scratch_fbo = s_hiw_scratch_tex = 0;
            s_hiw_scratch_w = s_hiw_scratch_h = 0;
        }
    }
    return true;
}

int32_t gl_renderer_init_context(SDL_Window* window)
{
    s_present_w = s_present_h = 0;
    s_win = window;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = SDL_GL_CreateContext(window);
    if (s_ctx == nullptr) {
        gl_log("vandrosel: GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    if (!SDL_GL_MakeCurrent(window, s_ctx)) {
        gl_log("vandrosel: MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DestroyContext(s_ctx);
        s_ctx = nullptr;
        return 0;
    }
    if (!SDL_GL_SetSwapInterval(s_swap_interval) && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }

    if (!gl_procs_load_base()) return pipeline_failure();
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_CULL_FACE);
    gl_log("vandrosel: OpenGL context created (%s; %s)\n", gl_text(GL_VERSION), gl_text(GL_RENDERER));
    s_vendor_nvidia = std::strstr(gl_text(GL_VENDOR), "NVIDIA") != nullptr;

    if (!gl_procs_load_required()) return pipeline_failure();
    gl_procs_load_optional();

    s_present_tex = new_texture(GL_LINEAR, GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!gl_build_present_programs()) return pipeline_failure();
    p_glGenVertexArrays(1, &s_present_vao);
    for (GLuint& t : s_interp_tex) t = new_texture(GL_LINEAR, GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);

    decide_scales();
    if (!gl_build_core_programs()) return pipeline_failure();
    if (!make_vram_textures()) return pipeline_failure();
    if (!gl_alloc_scaled_surface()) return pipeline_failure();
    if (!make_vram_targets()) return pipeline_failure();

    gl_shifts_update();
    gl_cache_core_uniforms();
    gl_make_vertex_arrays();

    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    p_glStencilMask(0xFF);
    p_glClearStencil(0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    gl_coherence_reset();
    gl_present_reset();
    s_raster_ok = 1;
    s_dyn_pending = 0;
    dyn_bring_up();

    const char* windowed = s_hiw ? " windowed" : "";
    if (s_cpu_auth_dual)
        gl_log("vandrosel: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
               "readback)\n",
               s_out_scale, windowed);
    else
        gl_log("vandrosel: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
               "copy/upload)\n",
               s_out_scale, windowed);
    gl_log("vandrosel: GL textured batching = %s\n", gl_batch_policy_name());
    return 1;
}

int32_t gl_renderer_move_to_window(SDL_Window* window)
{
    if (s_ctx == nullptr || window == nullptr || s_pt_on.load(std::memory_order_acquire) != 0) return 0;
    gl_context_take("move_to_window");   // the render thread, if any, picks the window up when it takes it again
    if (!SDL_GL_MakeCurrent(window, s_ctx)) {
        gl_log("vandrosel: the GL context cannot move to the new window (%s)\n", SDL_GetError());
        SDL_GL_MakeCurrent(s_win, s_ctx);
        return 0;
    }
    s_win = window;
    SDL_GL_SetSwapInterval(s_swap_interval);   // the interval belongs to the drawable
    return 1;
}

//---- shutdown ----------------------------------------------------------------------------------------

void gl_renderer_shutdown(void)
{
    gl_rth_stop();
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    psx_openxr_shutdown();

    const bool with_gl = s_ctx != nullptr && SDL_GL_MakeCurrent(s_win, s_ctx);
    gl_openxr_release(with_gl);
    gl_stereo_release(with_gl);
    pass_journal_release(with_gl);
    pass_backup_release(with_gl);   // before the CPU copy is brought up to date: no pass stays open
    rp_release(with_gl);
    render_pass_journal_free(&s_pj_cpu);
    gl_banks_release(with_gl);
    gl_hd_cache_release(with_gl);
    if (with_gl) ensure_cpu();   // what only the GPU copy holds reaches the CPU-visible VRAM
    gl_coherence_release(with_gl);
    gl_present_release(with_gl);
    fg_release(with_gl);
    rthf_release();
    delete_objects(with_gl);
    if (s_ctx != nullptr) {
        SDL_GL_DestroyContext(s_ctx);
        s_ctx = nullptr;
    }
    gl_procs_clear();

    free_conv();
    s_raster_ok = 0;
    s_present_w = s_present_h = 0;
    gte_postfx_projection_enable(0);
}

//---- swap interval -----------------------------------------------------------------------------------

void gl_renderer_set_swap_interval(int32_t interval)
{
    gl_context_take("set_swap_interval");
    s_pt_interval_gen++;
    s_swap_interval = interval;
    if (s_ctx != nullptr && !SDL_GL_SetSwapInterval(interval) && interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

int32_t gl_renderer_get_swap_interval(void)
{
    gl_context_take("get_swap_interval");
    if (s_ctx == nullptr) return -2;
    int v = 0;
    if (!SDL_GL_GetSwapInterval(&v)) return -2;
    return v;
}

int32_t gl_renderer_vendor_is_nvidia(void) { return s_vendor_nvidia; }
