// gl_internal.h - the OpenGL backend's module-wide state, its GL entry-point
// table and the routines the module's files share.
//
// The backend keeps its whole state in these variables (the s_ prefix marks
// them as private to runtime/gl; they are not static only because the
// module's files share them). They belong to whichever thread holds the GL
// context, which in this build is always the emulation thread; nothing here
// is locked. Defaults are those of a process that has not brought the
// pipeline up; gl_state.cpp defines every variable in the same order.
//
// Sections: entry points, window and context, VRAM copies and surfaces,
// scales, authority flags, programs, draw state, batches, flush sites,
// VRAM coherence, render passes, texture banks, shared routines, authority
// switches and the HD-texture cache, presenting.
#pragma once
#include <GL/glcorearb.h>
#include <SDL3/SDL_video.h>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_gl_renderer.h"
#include "psx_frame_interp.h"
#include "psx_framegen.h"
#include "psx_passes.h"

extern const GpuRenderBackend GL_BACKEND;   // "opengl", the table that executes at once

//---- entry points ------------------------------------------------------------------------------------
// Every function is fetched through g_gl_proc_resolver at bring-up into a
// pointer named p_ plus its GL name. GL_PROCS_BASE are the OpenGL 1.x
// functions the bring-up needs before anything else (fetched right after the
// context is current); GL_PROCS_REQUIRED are the rest of what the pipeline
// cannot work without; GL_PROCS_OPTIONAL are tested by their callers.
#define GL_PROCS_BASE(X)                                                                                   \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                 \
    X(PFNGLCLEARPROC, glClear)                                                                             \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                                   \
    X(PFNGLCLEARDEPTHPROC, glClearDepth)                                                                   \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)                                                               \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                                     \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                           \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                     \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                     \
    X(PFNGLDISABLEPROC, glDisable)                                                                         \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                   \
    X(PFNGLENABLEPROC, glEnable)                                                                           \
    X(PFNGLFINISHPROC, glFinish)                                                                           \
    X(PFNGLFLUSHPROC, glFlush)                                                                             \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                 \
    X(PFNGLGETERRORPROC, glGetError)                                                                       \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                 \
    X(PFNGLGETSTRINGPROC, glGetString)                                                                     \
    X(PFNGLLINEWIDTHPROC, glLineWidth)                                                                     \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                 \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                                                   \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                                   \
    X(PFNGLSCISSORPROC, glScissor)                                                                         \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                                                 \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                                                 \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                                                     \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                   \
    X(PFNGLGETTEXPARAMETERIVPROC, glGetTexParameteriv)                                                     \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                             \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                             \
    X(PFNGLVIEWPORTPROC, glViewport)

#define GL_PROCS_REQUIRED(X)                                                                               \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                               \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                               \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                             \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                 \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                               \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                             \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                               \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                 \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                   \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                   \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                     \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                     \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                                     \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                                     \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                     \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                     \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                                     \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                                   \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                     \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                         \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                             \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                   \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                           \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                   \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                   \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                   \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                         \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                                 \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                         \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                   \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                               \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                           \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                         \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                       \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                 \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

#define GL_PROCS_OPTIONAL(X)                                                                               \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                                   \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                   \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                                       \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                 \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                               \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                             \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                     \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                                       \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                   \
    X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform)                                                       \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv)                                                               \
    X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)

#define GL_PROC_DECLARE(type, name) extern type p_##name;
GL_PROCS_BASE(GL_PROC_DECLARE)
GL_PROCS_REQUIRED(GL_PROC_DECLARE)
GL_PROCS_OPTIONAL(GL_PROC_DECLARE)
#undef GL_PROC_DECLARE

// The driver's own framebuffer bind; p_glBindFramebuffer is gl_bind_fb_redirect.
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

// Fetches one group; 1 when every name resolved.
int  gl_procs_load_base(void);
int  gl_procs_load_required(void);
void gl_procs_load_optional(void);
void gl_procs_clear(void);                       // every pointer back to null
void gl_bind_fb_redirect(GLenum target, GLuint framebuffer);
void gl_drain_errors(void);                      // empties the GL error queue; safe without a context

//---- window and context ------------------------------------------------------------------------------
extern SDL_Window*   s_win;             // the window init was given
extern SDL_GLContext s_ctx;             // null before init, after a failed init and after shutdown
extern int32_t       s_vendor_nvidia;
extern std::atomic<int32_t>  s_swap_interval;     // last requested interval (negative = adaptive), default 1
extern std::atomic<uint32_t> s_pt_interval_gen;   // bumped by every swap-interval request
extern int32_t       s_present_w, s_present_h;

//---- VRAM copies and surfaces ------------------------------------------------------------------------
inline constexpr int32_t GL_VRAM_W = 1024;
inline constexpr int32_t GL_VRAM_H = 512;
inline constexpr size_t  GL_CONV_BYTES = 2097152;   // the upload conversion buffer

extern uint16_t* s_vram;               // the CPU-visible VRAM the software rasteriser draws into
extern uint16_t* s_rth_vram_pub;       // the GPU core's VRAM while a render thread owns a private copy
extern uint16_t* s_rth_vram_priv;      // the render thread's private 1 MiB copy, null while none
extern GLuint    s_raw_tex, s_raw_fbo; // R16UI 1024 x 512: exact 16-bit words at 1x
extern GLuint    s_up_tex;             // RGBA8 1024 x 512 staging texture for uploads
extern uint8_t*  s_conv;               // GL_CONV_BYTES, owned from bring-up to shutdown
extern GLuint    s_hr_tex, s_hr_rb, s_hr_fbo;   // the scaled VRAM surface (colour, depth-stencil)
extern int32_t   s_hr_alloc;           // the scale s_hr_tex was allocated at, 0 = none
extern GLuint    s_scratch_tex, s_scratch_fbo;
extern int32_t   s_scratch_w, s_scratch_h;
extern GLenum    s_last_fbo_status;    // completeness status of the last make_fbo

//---- scales --------------------------------------------------------------------------------------------
// One tile of the high-resolution window: VRAM columns x0 (inclusive) to x1
// (exclusive) at the output scale.
struct HiresWindowTile {
    int32_t x0, x1;
    GLuint  tex, fbo, rb;
};
inline constexpr int32_t GL_HIW_TILES = 4;

extern int32_t  s_req_scale;            // 1..32, default 1
extern int32_t  s_out_scale;            // the displayed picture, default 1
extern int32_t  s_hr_scale;             // the full-VRAM surface, default 1
extern int32_t  s_alloc_scale;          // dynamic-resolution ceiling, 0 = unavailable
extern int32_t  s_dyn_pending;          // a scale to switch to after the next present, 0 = none
extern int32_t  s_rthm_scale;           // the scale last sent to a render thread
extern int32_t  s_gl_max_dim;           // 0 = unknown
extern uint64_t s_vram_budget;          // bytes, 0 = none
extern int32_t  s_scale_clamp_reason;   // GL_SCALE_CLAMP_* bits
extern int32_t  s_scale_alloc_retries;
extern int32_t  s_hiw;                  // the high-resolution window is in force
extern HiresWindowTile s_hiw_t[GL_HIW_TILES];
extern int32_t  s_hiw_n;                // tiles in use, packed in slot order
extern int32_t  s_hiw_last_x0, s_hiw_last_x1;   // the columns the last present asked for
extern int32_t  s_hiw_grows;
extern GLuint   s_hiw_scratch_tex, s_hiw_scratch_fbo;
extern int32_t  s_hiw_scratch_w, s_hiw_scratch_h;
extern float    s_shift_hr, s_shift_hi; // 0.5 / scale - 1/64 for the full surface and the window

// What the scale record is computed from (gl_scale_info_fill is pure).
struct GlScaleState {
    int32_t req_scale, out_scale, hr_scale, hr_alloc;
    int32_t max_dim, clamp_reason, alloc_retries;
    uint64_t budget;
    int32_t window_w, window_h;
    int32_t raster_ok, hiw;
    const HiresWindowTile* tiles;
    int32_t hiw_n, last_x0, last_x1, hiw_grows;
    int32_t alloc_scale;
};
void gl_scale_info_fill(const GlScaleState* st, GlScaleInfo* out);

//---- authority flags ---------------------------------------------------------------------------------
extern int32_t s_raster_ok;             // 1 from a successful init until shutdown
extern int32_t s_cpu_auth_dual;         // the software rasteriser's VRAM is the authority
extern int32_t s_hd_native_authority;
// A render thread runs and records the GPU core's calls; set and cleared on
// the emulation thread, read by the render and present threads as well.
extern std::atomic<int32_t> s_rth_on;
extern int32_t s_dyn_on;                // dynamic resolution wanted

//---- programs, vertex arrays, textures ---------------------------------------------------------------
extern GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog;
extern GLuint s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog;
extern GLuint s_dyn_rs_prog;            // the live switch's rescale program, 0 until it exists
// The textured program's plain variant (nearest sampling, no LOD, no
// replacement texture), 0 when this driver cannot give it the full
// program's uniform locations; s_tex_plain_on lets tests turn it off.
extern GLuint  s_tex_plain_prog;
extern int32_t s_tex_plain_on;
extern GLuint s_present_vao, s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao;
extern GLuint s_present_tex, s_interp_tex[3];

// Uniform locations: -1 = not looked up (or optimised away by the driver).
extern GLint s_present_uTex, s_present_uUvRect, s_present_uTexSize, s_present_uSharpScale, s_present_uSharp,
    s_present_uGamma, s_present_uChroma, s_present_uScanline, s_present_uScanStrength, s_present_uScanLines,
    s_present_uScanScale;
extern GLint s_interp_uPrev, s_interp_uCurr, s_interp_uAlpha, s_interp_uBlendMode, s_interp_uGamma,
    s_interp_uScanline, s_interp_uScanStrength, s_interp_uScanLines, s_interp_uScanScale, s_interp_uUvRect;
extern GLint s_geo_uShift, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter, s_geo_uZbias, s_geo_uBcls,
    s_geo_uBadd, s_geo_uDither, s_geo_uAccurate;
extern GLint s_tex_uShift, s_tex_uXoff, s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter, s_tex_uZbias, s_tex_uDither,
    s_tex_uAccurate, s_tex_uBcls, s_tex_uAniso, s_uSemipass, s_uSemimode, s_uMaskset, s_uVram, s_uPalette,
    s_uHdTexture;
extern GLint s_uBlitSrc, s_uBlitShift, s_uBlitStpPass, s_uBlitMaskset, s_uBlitSrcDiv, s_uBlitSrcOff;
extern GLint s_uBhSrc, s_uBhShift, s_uBhXoff, s_uBhXhalf, s_uBhStpPass, s_uBhMaskset, s_uBhSrcDiv, s_uBhSrcOff;
extern GLint s_uPackHr, s_uPackScale;
extern GLint s_uStencilSrc, s_uStencilOff;

//---- draw state ----------------------------------------------------------------------------------------
extern int32_t s_semi_en, s_semi_mode;                       // mode 0..3
extern int32_t s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int32_t s_mod_r, s_mod_g, s_mod_b, s_mod_raw;         // 128 = unity
extern int32_t s_dither_bit;                                 // the GPU's dither enable
extern int32_t s_tex_filter;                                 // 0..3
extern int32_t s_mask_set, s_mask_check;
extern int32_t s_area_x1, s_area_y1, s_area_x2, s_area_y2;   // inclusive, as the GPU core gives them
extern int32_t s_off_x, s_off_y;
extern int32_t s_pc_valid;
extern float   s_pc_x[3], s_pc_y[3];
extern int32_t s_pq_valid;
extern float   s_pq[3];
extern int32_t s_pz_valid;
extern float   s_pz[3];
extern int32_t s_projected_uv_valid;
extern int32_t s_depth_used, s_depth_need_clear, s_depth_need_reason;
extern float   s_depth_last_avg;         // average depth of the last depth-tested triangle
extern int32_t s_pgxp_depth, s_pgxp_cpersp, s_pgxp_seam, s_pgxp_render_wanted;
extern float   s_pgxp_depth_threshold;   // the depth jump that forces a clear; <= 0 none
extern uint64_t s_depth_tris, s_depth_clears, s_seam_tris, s_depth_clear_reason[5];
extern int32_t s_pass_active, s_pass_x, s_pass_y, s_pass_w, s_pass_h;

// Public settings.
extern int32_t s_tex_lod;          // 0 or 1
extern int32_t s_tex_aniso;        // 1..16
extern int32_t s_accurate_blend;   // colours in the 8k/255 basis, default 1
extern int32_t s_dither_mode;      // 0 off, 1 VRAM pixels, 2 surface pixels; default 1
extern int32_t s_twin_batching;

//---- batches -------------------------------------------------------------------------------------------
// Vertex formats of the geometry and textured programs (32-bit floats).
struct GlGeoVertex {
    float x, y;          // native VRAM pixels
    float r, g, b, a;    // components 8k/255; a = the colour code (mask bit, dither, depth)
};
static_assert(sizeof(GlGeoVertex) == 24, "the geometry vertex is 24 bytes");

struct GlTexVertex {
    float x, y, u, v;
    float r, g, b, a;
    float tpage_x, tpage_y, clut_x, clut_y;
    float depth, raw;
    float u_min, v_min, u_max, v_max;
    float semi, q, twin;
    float hd_x, hd_y, hd_w, hd_h, hd_mode;
    float filter;
};
static_assert(sizeof(GlTexVertex) == 108, "the textured vertex is 108 bytes");

inline constexpr int32_t GL_FB_VERTS = 10920;   // batch vertices plus two per line record
inline constexpr int32_t GL_TB_VERTS = 8190;

extern GlGeoVertex s_fb[GL_FB_VERTS];
extern int32_t     s_fb_n;               // vertices in the flat batch
extern int32_t     s_fb_mode;            // GL_TRIANGLES or GL_LINES
extern int32_t     s_fb_semi;            // -1 opaque, 0..3, -2 matches nothing
extern int32_t     s_fb_mask;            // the set-mask flag the batch was built with, -1 = none
extern int32_t     s_fb_gate;            // backdrop gate of the batch's primitives
extern int32_t     s_fb_depth;           // precision-geometry depth mode of the batch, 0 or 1
extern int32_t     s_fb_b3d;             // the batch's triangles carry 3D depth for bloom
extern int32_t     s_prim_shaded;        // 1 while a gouraud triangle or shaded line is processed
extern int32_t     s_bcls_on;            // bloom-source classification wanted (post effects)
extern uint64_t    s_scene_prims;        // primitives drawn, one per primitive
extern uint32_t    s_bdg_prims;
extern int32_t     s_tb_filter;          // the batch's sampling-mode value
extern int32_t     s_tb_gate;            // backdrop gate of the batch
extern int32_t     s_tb_twin[4];         // window mask x, mask y, offset x, offset y
extern int32_t     s_tb_depth;           // precision-geometry depth mode of the batch
extern int32_t     s_tb_b3d;             // the batch's triangles carry depth for bloom
extern uint64_t    s_batch_total;        // textured batches flushed
extern uint64_t    s_batch_reason[8];    // textured flushes by key (0 source .. 5 window, 6 capacity, 7 depth)
extern uint64_t    s_scene_prims_tex;    // textured triangles seen
extern int32_t     s_prim_rect;          // 1 while a rectangle is drawn
extern float       s_projected_u[3], s_projected_v[3];
extern GlTexVertex s_tb[GL_TB_VERTS];
extern int32_t     s_tb_n;               // vertices in the textured batch, a multiple of 3
extern int32_t     s_tb_semi;            // the batch class: -1, 0..3 two passes, 4 one dual-source pass
extern int32_t     s_tb_mask;
extern GLuint      s_tb_bank_tex;        // the texture bank sampled, 0 = VRAM
extern int32_t     s_tb_bank_live_clut;
extern GLuint      s_tb_hd_tex;          // the HD replacement texture, 0 = none

//---- flush sites ---------------------------------------------------------------------------------------
// Entries 0..127 count flushes of the textured batch, 128..255 those of the
// flat batch; site 0 marks a free entry.
struct GlBatchSite {
    int32_t  site;
    uint64_t count;
};
inline constexpr int32_t GL_SITE_HALF = 128;
extern GlBatchSite s_batch_sites[2 * GL_SITE_HALF];

void batch_site_note_half(int32_t flat, int32_t site);   // counts one flush at site
void flush_batches(int32_t site);                        // flat, then textured, each counted at site
void flush_flat_batch_impl(void);                        // callers check s_fb_n first
void flush_tex_batch_impl(void);                         // callers check s_tb_n first
// The draw calls of a textured batch of n vertices (program, textures and
// array bound) for its class; mark_stale lets a draw untrust the stencil,
// mark3d is the batch's 3D marking (-1: both bloom passes of an opaque one).
void tex_draw_passes_ex(int32_t n, int32_t cls, int32_t mask_set, int32_t mask_check, int32_t mark_stale,
                        int32_t mark3d);
// The bloom passes after a geometry draw of n vertices (program, array and
// buffer bound); cls -1 clears and marks, 0 clears, 1 marks.
void geo_bloom_passes(GLenum mode, int32_t n, int32_t semi, int32_t mask, int32_t cls);

// Untextured primitives (gl_flat.cpp): the backend's slots 15, 16, 19, 22, 23.
void glb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour);
void glb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                               int32_t y2, uint16_t c2);
void glb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void glb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void glb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);
// Textured primitives (gl_textured.cpp): slots 17, 18, 20, 21, the common
// triangle path (colour: r, g, b per vertex in 0..1; limits null or u min,
// v min, u max, v max) and the rectangle split.
void glb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                                int32_t clut_y, uint32_t texpage);
void glb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                       int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                       int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                       uint32_t texpage, int32_t raw);
void glb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                            int32_t clut_y, uint32_t texpage);
void glb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                   int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage);
void gpu_textured_triangle(const int32_t x[3], const int32_t y[3], const int32_t u[3], const int32_t v[3],
                           const float colour[9], uint32_t tpage, int32_t clut_x, int32_t clut_y, int32_t raw,
                           int32_t semi, const int32_t* limits);
void gpu_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                       int32_t clut_x, int32_t clut_y, uint32_t tpage, int32_t semi);
// Limits (pure): a rectangle axis from a0 at its first edge to a1 at its
// last; a triangle axis from the gradient's sign, which shifts the three
// coordinates c by one when the axis runs backwards (result 1).
void    tex_rect_limits(int32_t a0, int32_t a1, int32_t* lo, int32_t* hi);
int32_t tex_tri_limits(const int32_t x[3], const int32_t y[3], int32_t c[3], int32_t perspective, int32_t* lo,
                       int32_t* hi);
// The colour code of a geometry vertex (pure): the base (mask + 262,144 x
// dither), the code of a precision-geometry depth z (with perspective-correct
// colour cp), and its decode as the geometry program does it.
struct GlGeoCodeFields {
    int32_t mask, dither, cp, clear;
    float   sz;
};
float geo_code_base(int32_t mask, int32_t dither);
float geo_depth_code(int32_t mask, int32_t dither, float z, int32_t cp);
void  geo_code_decode(float a, GlGeoCodeFields* out);
void  geo_colour(uint16_t c, float rgb[3]);   // (5-bit component x 8) / 255 each; bit 15 ignored
// The six vertices of a line's quad (K0, K1, K2, K1, K2, K3) in VRAM pixels (pure).
void  line_to_quad(const GlGeoVertex& a, const GlGeoVertex& b, GlGeoVertex out[6]);

//---- VRAM coherence ------------------------------------------------------------------------------------
// An inclusive VRAM rectangle; stored ones satisfy 0 <= x0 <= x1 <= 1023 and
// 0 <= y0 <= y1 <= 511.
struct GlRect {
    int32_t x0, y0, x1, y1;
};
// A dirty record: its rectangle means something only while set is 1.
struct GlDirtyRect {
    int32_t x0, y0, x1, y1;
    int32_t set;
};

inline constexpr int32_t GL_UP_MAX = 16;         // upload queue entries
inline constexpr int32_t GL_TILE_ROWS = 32;      // present tiles: 32 rows of 64 tiles, 16 x 16 pixels each

extern GlRect      s_up_rects[GL_UP_MAX];   // queued CPU writes, insertion order
extern int32_t     s_up_nrects;
extern GlDirtyRect s_pack_dirty;            // scaled surface written since the last pack (raw surface stale)
extern GlDirtyRect s_cpu_dirty;             // CPU copy older than the GPU copy; unset with s_gpu_dirty = all
extern int32_t     s_gpu_dirty;             // the GPU copy holds writes the CPU copy lacks
extern int32_t     s_stencil_valid;         // stencil bit 0 of the scaled surface equals its alpha mask bit
extern GlDirtyRect s_stencil_stale;         // drawn since the last stencil rebuild while the scale exceeds 1
extern GlDirtyRect s_d24_skip_fb;           // the 24-bit scan-out band whose uploads were skipped
extern int32_t     s_depth24_skip_up;       // a 24-bit display is shown: frame uploads stay on the CPU
extern uint64_t    s_present_dirty[GL_TILE_ROWS];   // word r: rows 16r..16r+15; bit c: columns 16c..16c+15
extern std::atomic<uint64_t> s_probe_dirty_marks;   // tile-marking events (read by other threads)
extern GlCohEvent* s_coh_ring;              // GL_COH_RING_ENTRIES, allocated by the first record
extern uint64_t    s_coh_seq;               // events ever recorded (the next event's number)
extern uint64_t    s_rt_up_diag[6];         // GlRuntimeDiag's fields, kept while PSX_RUNTIME_PERF_DIAG is on
extern int32_t     s_fg_drawing;            // a generated frame is being drawn (gl_fg_compose.cpp)
extern GLuint      s_raw_pbo;               // pixel-unpack buffer of PSX_GL_PBO_UPLOAD, made on first use

// Rectangle arithmetic (gl_vram_rects.cpp; no GL).
// Clamps to the VRAM (x0, y0 >= 0, x1 <= 1023, y1 <= 511); 0 when empty after it.
int32_t gl_rect_clamp(GlRect* r);
// Grows d to include r (d becomes r when unset).
void    gl_dirty_grow(GlDirtyRect* d, const GlRect& r);
// The upload queue's joining rules on (q, *n) for the inclusive rectangle
// (x0, y0, x1, y1). Result 0: done (joined, appended, ignored as empty, or,
// with can_flush 0, the full queue collapsed into one rectangle). Result 1:
// the queue is full and nothing joined: flush it, then call again.
int32_t gl_upq_add(GlRect* q, int32_t* n, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t can_flush);
// A w x h area at (x & 1023, y & 511), w up to 1024 and h up to 512, split at
// the right and bottom VRAM edges: the part at (x, y), the part wrapped to
// column 0, the part wrapped to row 0, the part wrapped both ways. Returns
// the count (0 for w or h below 1).
int32_t gl_wrap_split(int32_t x, int32_t y, int32_t w, int32_t h, GlRect out[4]);
// The 24-bit scan-out band of a display: its width in VRAM pixels
// (max(8, (w * 3 + 1) / 2) for w display pixels), the band clamped to the
// VRAM, and whether a w x h upload at (x, y) is a video frame for it.
int32_t gl_d24_band_width(uint32_t display_width);
GlRect  gl_d24_band(const GpuDisplayInfo* d);
int32_t gl_d24_is_video_frame(const GpuDisplayInfo* d, int32_t x, int32_t y, int32_t w, int32_t h);
// One coherence event (the rectangle as given); kinds 1, 2, 4 and 5 also
// mark the present tiles of the clamped rectangle.
void    coh_record(int32_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Marks the tiles of a rectangle clamped to the VRAM (one tile-marking
// event when not empty); the whole map.
void    present_tiles_mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void    present_tiles_mark_all(void);

// The coherence contract (gl_coherence.cpp). Callers hold the context.
void up_add(int32_t x0, int32_t y0, int32_t x1, int32_t y1);   // queue a CPU-written rectangle
void up_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h);   // the same, wrapping
void flush_cpu_upload(void);        // drain the queue into the GPU copies (queue not empty, s_raster_ok)
void flush_uploads_if_any(void);    // flush_cpu_upload when rasterising with rectangles queued
void pack_flush(void);              // s_pack_dirty into the raw surface (its set flag is 1)
void flush_pack_if_sampling(int32_t tpage_x, int32_t tpage_y, int32_t depth, int32_t clut_x, int32_t clut_y);
void ensure_cpu(void);              // read the GPU copy back where the CPU copy is stale
void mark_gpu_write(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void gl_coherence_reset(void);      // bring-up: everything queued, nothing stale, every tile marked
void gl_coherence_release(bool with_gl);   // shutdown: the unpack buffer deleted (with the context) and forgotten
// The blit program's two stencil passes over one scissored rectangle of the
// bound target: pass 1 draws source texels without the mask bit with
// stencil reference ref1, pass 2 those with it with reference ref2; the
// program, textures and uniforms other than u_stp_pass are the caller's.
void blit_two_passes(const float verts[12], GLenum func, GLint ref1, GLenum op1, GLint ref2, GLenum op2);
// The same with another blit program's pass uniform (the window tiles' blit).
void blit_two_passes_at(GLint pass_loc, const float verts[12], GLenum func, GLint ref1, GLenum op1, GLint ref2,
                        GLenum op2);

// VRAM operations (gl_vram_ops.cpp): the transfer, fill, copy and scan-out
// slots, the 24-bit display policy and the render-pass write guard.
void     glb_vram_write(int32_t x, int32_t y, uint16_t pixel);
uint16_t glb_vram_read(int32_t x, int32_t y);
void     glb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void     glb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out);
void     glb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void     glb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
int32_t  glb_render_display(uint32_t* out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t  glb_render_display_hires(uint32_t* out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h);
void     depth24_upload_policy(void);
void     depth24_mark_scanout_band(void);
// Non-zero when a running render pass refuses the write (name "poke",
// "upload", "copy" or "fill"); journals the area first when it must.
int32_t  pass_refuse_write(const char* name, int32_t x, int32_t y, int32_t w, int32_t h);
// The GPU side of a copy; 0 when the copy scratch cannot hold the source
// (nothing was drawn: the caller copies on the CPU and uploads).
int32_t  gpu_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
// The mask bit (gl_mask.cpp): the backend's set_mask_bits slot and the
// rebuilds of stencil bit 0 from alpha. A rebuild returns 0 when the copy
// scratch could not grow (nothing was rebuilt); a tiled one runs tiles of
// at most 2048 x 2048, rows upward, each row left to right.
void    glb_set_mask_bits(int32_t set_mask, int32_t check_mask);
void    rebuild_mask_stencils(void);
int32_t rebuild_target_stencil(GLuint fbo, int32_t w, int32_t h);
int32_t rebuild_target_stencil_tiled(GLuint fbo, int32_t tw, int32_t th, int32_t x, int32_t y, int32_t w, int32_t h);
extern uint64_t s_stencil_rebuilds;   // completed rebuild_mask_stencils runs

// Precision-geometry depth (gl_pgxp.cpp). The tunables PSX_PGXP_DEPTH_NEAR,
// PSX_PGXP_DEPTH_TOL (clamped to 0..0.5) and PSX_PGXP_SEAM_PX (negative = 0)
// are read on first use; forget makes the next use read them again.
float   pgxp_depth_near(void);
float   pgxp_depth_tol(void);
float   pgxp_seam_px(void);
void    pgxp_tunables_forget(void);
int32_t pgxp_tri_depth_mode(int32_t semi);     // 1: the next triangle is depth-tested
void    depth_before_tri(void);                // the clear decision before a depth-tested triangle
void    depth_apply_ex(int32_t mode, int32_t textured);   // program in use
void    depth_restore_ex(int32_t mode, int32_t textured, int32_t n);   // the batch's vertices bound
float   pgxp_seam_width(void);                 // native pixels; 0 at 1x or with seams off
// Widens a triangle's corners by width (1 when widened: positions replaced,
// w[3k + i] the weight of old vertex i in new vertex k); seam_sz
// extrapolates the depths with those weights, clamped (pure).
int32_t seam_expand(float x[3], float y[3], float width, float w[9]);
void    seam_sz(const float w[9], float z[3]);
// The triangle log: the open stream while "<path>.on" exists, else null;
// one line per triangle ("G" untextured, "T" textured) after its vertices
// are final; forget closes it and reads the variable again on next use.
FILE*   pgxp_tri_log(void);
void    pgxp_tri_log_forget(void);
void    pgxp_tri_log_line(char letter, int32_t depth_mode, int32_t semi, const float x[3], const float y[3]);
// The textured vertex's depth code (1.0 without a depth).
float   tex_depth_code(float z, int32_t cp);

// Faithful mode of the software rasteriser around one call under HD-native
// authority; begin returns the setting end restores.
int32_t  faithful_begin(void);
void     faithful_end(int32_t prev);

//---- render passes -------------------------------------------------------------------------------------
// The GPU side of one journal entry: copies of the scaled surface (with its
// stencil) and of the raw surface over the entry's rectangle.
struct GlPassJournalEntry {
    GLuint  hr_tex, hr_rb, hr_fbo;
    GLuint  raw_tex, raw_fbo;
    int32_t hr_w, hr_h, raw_w, raw_h;
};
extern RenderPassJournal  s_pj_cpu;      // CPU pixels saved by render passes, freed at shutdown
extern GlPassJournalEntry s_pj[RENDER_PASS_JOURNAL_ENTRIES];
extern uint64_t           s_pj_total;    // journaled writes
extern int32_t            s_pass_leaks;  // writes a pass refused
extern int32_t            s_pass_allocs; // GL targets made for passes
// Makes (or keeps, at equal size) a colour target with an optional
// depth-stencil renderbuffer; 1 when ready.
int  pass_make_color_fbo(GLuint* tex, GLuint* rb, GLuint* fbo, int32_t* cur_w, int32_t* cur_h, int32_t w, int32_t h,
                         GLint internal, GLenum format, GLenum type, bool with_rb);
// Blits (sx, sy, w, h) of src to (dx, dy) of dst 1:1 with the buffer mask.
void pass_blit(GLuint src_fbo, GLuint dst_fbo, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
               GLbitfield mask);
void pass_journal_release(bool with_gl);   // the entries' GL objects deleted (with the context) and forgotten
// A transaction's one backup set (reused by later passes), the coherence
// records saved at its begin and the verification buffers (gl_pass.cpp).
struct GlPassBackup {
    GLuint      hr_tex, hr_rb, hr_fbo;        // scaled backup, w*S x h*S with depth-stencil
    int32_t     hr_w, hr_h;
    GLuint      raw_tex, raw_fbo;             // raw backup, w x h R16UI
    int32_t     raw_w, raw_h;
    GLuint      wide_tex, wide_rb, wide_fbo;  // rows of the native-wide surface x selects
    int32_t     wide_w, wide_h;
    uint32_t    wide_src;                     // that surface's framebuffer; 0 none
    uint16_t*   cpu;                          // CPU pixels of the rectangle, rows of w
    uint64_t    cpu_cap;                      // pixels cpu holds; grown only
    int32_t     x, y, w, h, scale;            // what was backed up
    int32_t     valid;                        // the backup still equals VRAM and may be reused
    uint64_t    reused;                       // begins that reused it
    GlDirtyRect cpu_dirty, pack_dirty;
    GlRect      up_rects[GL_UP_MAX];
    int32_t     up_n;
    uint64_t    present_dirty[GL_TILE_ROWS];
    int32_t     gpu_dirty, stencil_valid;
    int32_t     force_present;                // presents still forced to draw
    int32_t     last_path, last_dx, last_dy, last_dw, last_dh;   // the last present's path and rectangle
    uint8_t*    pv_hr;                        // verification: the rectangle's scaled RGBA at begin
    uint64_t    pv_hr_cap;
    uint16_t*   pv_raw;                       // and its raw words
    uint64_t    pv_raw_cap;
    uint64_t    pv_cpu_hash;                  // and the hash of the whole CPU copy
};
extern GlPassBackup s_pb;
void pass_backup_release(bool with_gl);    // the backup's and generations' GL objects deleted (with the context), buffers freed

// Pass generations (gl_pass_gen.cpp, gl_pass_cost.cpp): a base image and the
// images passes rendered at phases within the frame span, in three slots.
inline constexpr int32_t GL_PGEN_SLOTS = 3;
inline constexpr int32_t GL_PGEN_IMAGES = 17;
struct GlPassGen {
    int32_t  valid, promoted;        // promoted: the current, presentable generation
    uint64_t order;                  // s_pgen_order when written
    uint64_t cycle;                  // guest cycle count at the base image
    int32_t  cap_x, cap_y, cap_w, cap_h;      // capture rectangle, native pixels
    int32_t  pass_x, pass_y, pass_w, pass_h;  // pass rectangle
    int32_t  capture_w, capture_h;   // scaled pixels
    int32_t  wide;                   // the capture comes from a native-wide surface
    int32_t  count;                  // images, 1..17; image 0 is the base
    uint32_t keys[GL_PGEN_IMAGES];   // phase x 65536, ascending from index 1; keys[0] = 0
    int32_t  span, flip_shown;       // frame span (>= 1); s_pass_flip_shown at write time
    double   base_time, interval;    // ticks, set at promotion
};
extern GlPassGen s_pgen[GL_PGEN_SLOTS];
extern GLuint    s_pgen_tex[GL_PGEN_SLOTS][GL_PGEN_IMAGES];
extern int32_t   s_pgen_alloc_n[GL_PGEN_SLOTS], s_pgen_alloc_w[GL_PGEN_SLOTS], s_pgen_alloc_h[GL_PGEN_SLOTS];
extern int32_t   s_pgen_cur, s_pgen_write, s_pgen_promote;   // promote: -1 none
extern uint64_t  s_pgen_order;
extern uint64_t  s_pgen_presents, s_pgen_blends, s_pgen_late, s_pgen_expired, s_pgen_unmatched, s_pgen_early,
    s_pgen_promotions;
extern int32_t   s_pass_flip_shown;
extern RenderPassCostModel s_pass_cost;      // for s_pass_cost_w x s_pass_cost_h
extern int32_t   s_pass_cost_w, s_pass_cost_h;
extern uint64_t  s_pass_ticks_accum;
extern uint64_t  s_pass_cost_rewarms;
extern int32_t   s_pass_allocs_begin;       // s_pass_allocs at the last begin
extern double    s_present_cost_ema;        // ticks of one present, kept by the present chain; 0 unmeasured
extern FrameInterpSchedule s_interp_schedule;   // the interpolation schedule (gl_interp.cpp)
int32_t pass_gen_choose_write(void);        // the slot the next generation goes to
int32_t pass_budget_parse(const char* v);   // a PSX_RENDER_PASS_BUDGET value: 5..100, else 80
void    pass_gen_note_interval(void);       // one guest frame interval passed (at each promotion)
// Writes a generation into slot and captures its base image; 0 with *step
// named when its texture cannot be had.
int32_t pass_gen_open(int32_t slot, const int32_t cap[4], const int32_t pass[4], int32_t cw, int32_t ch,
                      int32_t wide, int32_t span, const char** step);
// Images a slot may hold for a capture of w x h (256 MiB over three slots), 1..17.
int32_t pass_gen_capacity(int32_t w, int32_t h);
// Makes slot hold at least count textures of w x h; 0 with *step named when not.
int32_t pass_gen_reserve(int32_t slot, int32_t count, int32_t w, int32_t h, const char** step);
void    pass_capture_into(GLuint tex, int32_t slot);
// The generations forgotten, their textures and capture framebuffer deleted
// with the context (with_gl), as a fresh context finds them.
void    pass_gen_release(bool with_gl);
// Inserts key (with its texture) into the slot's images by ascending key,
// never below index 1.
void    pass_gen_insert(GlPassGen* g, GLuint* tex, uint32_t key, GLuint t);
void    pass_gen_add_image(uint32_t key);    // the pass end's image into the written slot
int32_t pass_gen_present(uint64_t now);      // 1 when an image pair was presented
void    pass_dump_generation(int32_t slot);
void    pass_dump_reset_for_tests(void);   // no dump armed, the next generation dumped named g000
// The transaction (gl_pass.cpp): begin of kind 0 pass, 1 stereo eye, 2 local
// view (1 begun); the rollback, keeping the scaled colour when keep is set.
int32_t transaction_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t generation, int32_t phase,
                          int32_t reuse, int32_t kind);
void    transaction_restore_ex(int32_t keep);
void    pass_refuse_env_forget(void);   // tests: PSX_RENDER_PASS_REFUSE is read again at the next question
int32_t pass_force_refused(void);       // PSX_RENDER_PASS_REFUSE (read and logged once) or the override

//---- frame-generation primitive lists (gl_fg_lists.cpp; render thread) --------------------------------
inline constexpr int32_t GL_FG_LISTS = 4;
inline constexpr int32_t GL_FG_BUFS = 4;
struct GlFgRect {
    int32_t x, y, w, h;
};
struct GlFgSource {            // the 84-byte payload of a projection-source record (opcode 38)
    uint32_t id[3];            // each vertex's source identity; 0 none
    int32_t  screen[6];        // x0, y0, x1, y1, x2, y2
    int32_t  view[9];          // view-space x, y, z per vertex
    int32_t  h[3];             // projection distance per vertex
};
static_assert(sizeof(GlFgSource) == 84, "the source record is 84 bytes");
struct GlFgRawTri {            // one triangle of the list being recorded (120 bytes)
    uint32_t cmd, hash;
    uint32_t src[3];
    float    x[3], y[3];
    float    view[9];
    float    h[3];
    float    depth[3];         // each >= 1, else 0
    int32_t  area[4];          // drawing area x1, y1, x2, y2 at the draw
};
static_assert(sizeof(GlFgRawTri) == 120, "the raw triangle record is 120 bytes");
// The drawing state a list starts from, so that a replay begins where the
// guest's frame began.
struct GlFgDrawState {
    int32_t semi_en, semi_mode, mask_set, mask_check;
    int32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int32_t mod_r, mod_g, mod_b, mod_raw;
    int32_t area_x1, area_y1, area_x2, area_y2, off_x, off_y;
    int32_t wide_active, wide_base;
    int32_t view_enabled, view_shift, view_pad_left, view_pad_right;
    int32_t flat_bd, vp_w, bg_full;   // the render thread's three wide-frame values
};
void fg_state_snapshot(GlFgDrawState* out);
struct GlFgList {
    uint8_t*    data;          // 8-byte header (opcode | flags << 16, size), payload padded to 4
    uint64_t    used, cap;
    uint32_t*   index;         // byte offset of each command
    uint32_t    ncmd, icap;
    FgPrimList  prims;
    int32_t*    map;           // command -> primitive, -1 none
    uint32_t    mapcap;
    GlFgDrawState state;       // the drawing state when the list was opened
    int32_t     valid;         // holds a complete frame
    int32_t     lost;          // a command or triangle could not be recorded: invalid at closing
    int32_t     wide;          // presented from the wide surface (opcode 32)
    GlFgRect    display;       // the display buffer drawn into
    int32_t     wide_w, wide_off, scale;   // at closing
    int32_t     present_flags[2];          // smooth, 4:3 fit of the present that showed it
};
extern GlFgList   s_fg_l[GL_FG_LISTS];
extern int32_t    s_fg_cur, s_fg_newer, s_fg_older;
extern GlFgRect   s_fg_buf[GL_FG_BUFS];
extern int32_t    s_fg_nbuf, s_fg_cur_buf, s_fg_partial;
extern int32_t    s_fg_pending, s_fg_pa, s_fg_pb;   // the pending plan's two lists
extern uint64_t   s_fg_plan_forced_ends, s_fg_rotations, s_fg_src_seen;
extern uint32_t   s_fg_nraw;
extern GlFgRawTri* s_fg_raw;
extern int32_t    s_fg_fail_alloc;       // tests: the next allocation of the lists fails
void    fg_lists_reset(void);            // all invalid, no buffer, the current list opened
void    fg_list_open(void);
void    fg_rotate(void);
void    fg_buffers_note(int32_t x, int32_t y, int32_t w, int32_t h);   // at every present
void    fg_present_buffer(int32_t x, int32_t y, int32_t w, int32_t h); // the present of a buffer
int32_t fg_opcode_recorded(int32_t op);
// Records one command (op 38 keeps the source for the next triangle); (px, py)
// selects the display buffer, px < 0 none. The command's index, or -1.
int32_t fg_record(int32_t op, uint32_t flags, const void* payload, uint32_t size, int32_t px, int32_t py);
void    fg_note_depths(int32_t enabled, const float z[3]);           // opcode 39
void    fg_note_precise(int32_t enabled, const int32_t xy16[6]);     // opcode 5
// The raw record of a recorded triangle command cmd (-1: not recorded).
void    fg_record_triangle(int32_t cmd, uint32_t hash, const float x[3], const float y[3], const int32_t area[4]);

//---- frame-generation control and pacing (gl_fg_control.cpp; render thread unless said) ---------------
// Switches (written by the emulation thread while it holds the context).
extern int32_t  s_fg_on, s_fg_reproject, s_fg_force;
extern std::atomic<double>  s_fg_refresh_hz, s_fg_guest_hz;   // 0 = unknown refresh; guest start 59.94
extern std::atomic<int32_t> s_fg_late;                        // the guest frame boundary came late
extern std::atomic<uint64_t> s_fg_hold_until;                 // ns
extern std::atomic<const char*> s_fg_hold_reason;
extern const char* s_fg_hold_why;
// Present tracking and the plan (s_fg_pending, s_fg_pa, s_fg_pb above).
extern std::atomic<int32_t> s_fg_flip_vb;     // vblanks per guest flip, 1..4
extern int32_t  s_fg_vblanks, s_fg_have_last, s_fg_last_dx, s_fg_last_dy;
extern int32_t  s_fg_n, s_fg_k, s_fg_last_n, s_fg_last_slots, s_fg_src_older;
extern uint64_t s_fg_t0, s_fg_flip_ns, s_fg_step_ns, s_fg_due, s_fg_bp_seen, s_fg_bp_ns_seen, s_fg_last_gen_ns;
extern std::atomic<double> s_fg_cost_ema_pub;  // the published generated-frame cost, seconds
extern double   s_fg_fit_s, s_fg_swap_ema, s_fg_gen_cpu_ms, s_fg_gen_gpu_ms, s_fg_last_match_ms;
// The kept real frame.
extern GLuint   s_fg_real_fbo, s_fg_real_tex;
extern int32_t  s_fg_real_w, s_fg_real_h, s_fg_real_kept, s_fg_capture_real, s_fg_presenting;
// The camera fit of the plan and its placement table (three entries per
// primitive of the fitted second list); the position scratch is the replay's.
extern FgCamFit       s_fg_fit;
extern FgVertexPlace* s_fg_verts;
extern uint32_t       s_fg_verts_cap;   // entries
extern FgCost         s_fg_cost;
// Counters.
extern std::atomic<uint64_t> s_fg_generated, s_fg_real_presents, s_fg_flips, s_fg_dups, s_fg_flushed,
    s_fg_skipped_plan, s_fg_np_room, s_fg_np_held, s_fg_np_stale, s_fg_np_brk, s_fg_end_phase, s_fg_end_bp,
    s_fg_end_ahead, s_fg_rejected, s_fg_ignored_bp, s_fg_ignored_late;
extern std::atomic<uint32_t> s_fg_trip_late, s_fg_trip_bp, s_fg_trip_behind;
extern const char* s_fg_noplan_why;
extern char        s_fg_reject_why[96];
// The present step: every present record while frame generation is on.
void     fg_present_step(int32_t op, const void* payload, uint32_t bytes);
uint64_t fg_tick(void* user, uint64_t now_ns);   // the render thread's tick: the next due time, 0 none
void     fg_trip(const char* reason);
void     fg_present_real(void);
void     fg_plan_end(void);                       // ends a pending plan, showing the kept real frame
void     fg_context_leaving(void);                // the render thread gives the context away
void     fg_pace_boundary(double now_s);          // the emulation thread's frame boundary
int32_t  fg_real_capture(void);                   // the swap: 1 when the window went into the kept frame
void     fg_release(bool with_gl);                 // GL shutdown: every name forgotten (deleted with_gl)
void     fg_control_reset_for_tests(void);
extern uint64_t s_fg_now_for_tests;              // tests: a frozen clock for the decisions, 0 the real one
// The share of the flip interval left to real frames (pure).
double   fg_real_share_of(int32_t flip_vb, double guest_hz, double refresh_hz, double cost_s, double swap_s);

//---- generated frame composition (gl_fg_compose.cpp; render thread) ------------------------------------
extern GLuint   s_fg_hr_fbo, s_fg_hr_tex, s_fg_hr_rb, s_fg_w_fbo, s_fg_w_tex, s_fg_w_rb;
extern int32_t  s_fg_hr_S, s_fg_w_S, s_fg_w_w;
extern int32_t  s_fg_reprojected_now;
extern std::atomic<uint64_t> s_fg_skip_unplaced;
int32_t fg_surfaces_ensure(int32_t wide);
void    fg_surfaces_free(void);
void    fg_surface_warm(GLuint fbo);
void    fg_blit2(GLuint read_fbo, GLuint draw_fbo, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                 int32_t h);
double  fg_max_unplaced(void);                    // PSX_FG_MAX_UNPLACED, read once; 0.02 by default
double  fg_max_unplaced_parse(const char* text);
// The share of the largest fit view that B's unplaced geometry covers (0 when
// the test does not apply).
double  fg_unplaced_share(const GlFgList* b, const FgCamFit* fit);
int32_t fg_compose_show(int32_t k, float t);      // 1 when a generated frame was drawn to the window

//---- frame generation by redraw and reprojection (gl_fg_redraw.cpp, gl_fg_reproj.cpp; render thread) ---
// Replays src over the background at phase t (1 = src's own geometry, 0 =
// other's) into target_fbo (0 = the high-resolution surface, else the
// generated wide framebuffer). Objects only: what reprojection cannot move.
void    fg_replay(const GlFgList* other, const GlFgList* src, float t, uint32_t target_fbo);
extern int32_t  s_fg_replay_objects_only;
extern float    s_fg_margin[FG_MAX_VIEWS][4];   // left, top, right, bottom per fit view, written by placement
extern float*   s_fg_px;                 // replay positions, 3 per primitive, relative to the display origin
extern float*   s_fg_py;
extern uint32_t s_fg_pos_cap;            // primitives the position scratch holds
int32_t fg_pos_grow(uint32_t prims);     // 1 when the position scratch holds prims primitives
extern uint8_t* s_rp_needle;             // per source primitive: a moving HUD element the replay redraws
extern uint32_t s_rp_needle_n, s_rp_needle_cap;
// The replay's backend operations (tests may point it at a recording table).
extern const GpuRenderBackend* s_fg_replay_backend;
// 1 when the frame was reprojected into target_fbo; 0 falls back to redraw.
int32_t fg_reproject(const GlFgList* src, const GlFgList* other, float t, uint32_t target_fbo, int32_t x, int32_t y0,
                     int32_t w, int32_t h, float wide_off, int32_t S);
int32_t rp_resources(void);              // programs and vertex arrays; 0 switches reprojection off
void    rp_free(void);
void    rp_release(bool with_gl);        // rp_free at shutdown: GL objects deleted only with the context
float   rp_pz_scale(const GlFgList* l);  // median view depth / triangle depth, 1.0 below 16 ratios
int32_t rp_push_quad(float x0, float y0, float x1, float y1);   // two class-0 triangles; 0 when full
int32_t rp_is_car(const FgPrimList* prims, uint32_t i);          // an independently moving object
// At a real present that starts a plan: keeps the picture list li was drawn
// into (its display rectangle, or its wide slot's rows) as the newer
// previous-frame image.
void    rp_keep_real_frame(int32_t li);
extern uint32_t s_rp_ls_tex[2], s_rp_ls_fbo[2];
extern int32_t  s_rp_ls_w[2], s_rp_ls_h[2], s_rp_ls_S[2], s_rp_ls_li[2], s_rp_ls_new;
extern uint64_t s_rp_frames, s_rp_fallback, s_rp_older_frames;
extern uint32_t s_rp_zn;
extern double   s_rp_t_z, s_rp_t_w;      // ms of the last depth pass, of the last warp and fill
extern float    s_rp_pzs_last;
extern int32_t  s_rp_dbg, s_rp_noprev;   // PSX_RP_DEBUG, PSX_RP_NOPREV
// Pure: what a PSX_RP_NOPREV value means (1 = the previous-frame fill is off).
int32_t rp_noprev_parse(const char* v);

//---- texture banks -------------------------------------------------------------------------------------
inline constexpr int32_t GL_BANKS = 65536;
extern GLuint* s_bank_tex;               // GL_BANKS names, allocated on the first bank made
extern GLuint  s_selected_bank_tex;      // 0 = VRAM
extern int32_t s_selected_bank_live_clut;
void gl_banks_release(bool with_gl);     // deletes every bank texture (with the context current) and forgets them

//---- live scale switch and dynamic resolution (gl_dynres.cpp) --------------------------------------
extern GLuint       s_dyn_tl_prog, s_dyn_seed_prog;   // the to-1x and seed programs (s_dyn_rs_prog rescales)
extern GLuint       s_dyn_tl_tex, s_dyn_tl_fbo;       // 1024 x 512 RGBA8: the 1x copy taken by a switch
extern GlHostLedger s_dyn_ledger;                     // the present chain's costs while s_dyn_on
// Takes the GL context back from a running render thread under name (the
// caller neither is the render thread nor holds the context); else nothing.
// The render-thread module's (gl_rt_record.cpp).
void gl_context_take(const char* name);
// Debug builds check, in the entry points that issue GL calls, that the
// renderer's context is current on the calling thread: a GL call without it
// is silently lost, which is how a missing take-back shows. Compiled out in
// release builds.
bool gl_owner_ok(void);   // no context yet, or it is current here
#ifdef NDEBUG
#define GL_OWNER_CHECK() ((void)0)
#else
#define GL_OWNER_CHECK() assert(gl_owner_ok() && "GL call without the context: a take-back is missing")
#endif
int  dyn_resources(void);                 // 1 when the switch's programs and 1x copy exist
void dyn_resources_release(bool with_gl); // deletes them (with the context) and forgets them
// The switch to scale a: 1 when the surface is at the target afterwards
// (also when it already was), 0 when refused or deferred.
int  dyn_apply(int32_t a);
// What the owner of the context runs right after each present: a pending
// switch, cleared first.
void dyn_apply_pending(void);
void dyn_bring_up(void);                  // bring-up: the ceiling when dynamic resolution is on
void dyn_stats_reset(void);               // statistics and ledger zeroed (tests, new contexts)

//---- post-effect chain (gl_postfx.cpp) -----------------------------------------------------------
extern int32_t  s_pfx_depth_on;           // a running stage reads the depth input
extern uint64_t s_pfx_builds, s_pfx_reused, s_bloom_passes, s_paa_passes;
// Runs the active stages over the window rectangle (x, y, w, h), GL
// orientation; refresh_inputs rebuilds the mask and depth inputs from the
// noted source, real_frame is 0 for a generated frame. The present record
// step calls it after a guest picture (1, 1) or a blended one (0, 1).
void    postfx_present(int32_t refresh_inputs, int32_t real_frame, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t postfx_any_active(void);          // bloom, a user preset or post anti-aliasing is on
// The present paths note the surface shown (its framebuffer, colour texture,
// size in native units and the displayed rectangle) before post effects run;
// the wide present notes the centre surface and its band (fractions 0..1).
GLuint  postfx_note_source(GLuint fbo, GLuint tex, int32_t surface_w, int32_t surface_h, int32_t x, int32_t y,
                           int32_t w, int32_t h);
void    postfx_note_centre(GLuint fbo, int32_t surface_w, int32_t surface_h, int32_t x, int32_t y, int32_t w,
                           int32_t h, float band_x0, float band_x1);
void    postfx_forget_centre(void);      // the wide present's centre mask no longer applies
void    pfx_mask_wanted_update(void);
int32_t pfx_stage_load(int32_t stage);
void    pfx_tex_alloc(GLuint* tex, int32_t w, int32_t h, int32_t format, int32_t filter);
void    postfx_release(bool with_gl);     // GL shutdown: parsed chains survive
void    postfx_reset_for_tests(void);     // chains, settings, overrides and counters back to start

//---- temporal frame blending (gl_interp.cpp) -------------------------------------------------------
extern int32_t  s_interp_enabled, s_interp_suspended, s_interp_blend_mode, s_interp_hold, s_interp_source;
extern double   s_interp_source_hz, s_interp_target_hz, s_interp_host_hz;
extern int32_t  s_interp_diag, s_interp_xr_gated;
extern int32_t  s_interp_cur, s_interp_prev, s_interp_valid;   // valid: frames held, 0..2
extern int32_t  s_interp_w, s_interp_h, s_interp_src_w, s_interp_src_h;
extern int32_t  s_interp_source_path, s_interp_force_4_3, s_interp_linear;
extern GLuint   s_interp_fbo;
extern int32_t  s_interp_origin_x, s_interp_origin_y;
extern double   s_interp_phase_lo, s_interp_phase_hi;
extern uint64_t s_interp_captures, s_interp_duplicates, s_interp_swaps;
extern uint64_t s_idle_ticks_accum, s_present_ticks_accum;
void    interp_reset_history(void);
// What the VRAM and wide presents call with blending on, instead of drawing:
// the capture of the shown rectangle (native pixels of src_fbo at the output
// scale), then the interval loop that presents every blended frame.
int32_t interp_capture(GLuint src_fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3,
                       int32_t path, int32_t disp_x, int32_t disp_y, int32_t dirty);
void    interp_present_source_interval(void);
int32_t interp_present_pair(GLuint prev, GLuint curr, float weight, int32_t mode);
// The pair's one draw into framebuffer 0 at the viewport (x, y, w, h).
void    interp_draw_pair(GLuint prev, GLuint curr, float weight, int32_t mode, const int32_t vp[4]);
void    interp_wait_until(uint64_t due_ticks);
void    interp_release(bool with_gl);

//---- shared routines -----------------------------------------------------------------------------------
// One status line on standard output ("vandrosel: " is part of fmt).
void gl_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
GLuint compile_shader(GLenum kind, const char* source);
GLuint build_program_ex(const char* vs, const char* fs, int32_t dual_source);
GLuint build_program(const char* vs, const char* fs);
int    make_fbo(GLuint* out_fbo, GLuint colour_tex, GLuint depth_stencil_rb);
int    stage_tex_grow(GLuint tex, int32_t* w, int32_t* h, int32_t want_w, int32_t want_h, const char* name,
                      int32_t* refusal_logged);
void   gl_tex_params(GLuint tex, GLint filter);   // binds on the active unit; clamp-to-edge both ways

// Programs (gl_programs.cpp): each 1 on success, with the program's log line on failure.
int  gl_build_present_programs(void);    // present and interpolation
int  gl_build_core_programs(void);       // geometry, textured, blit, blit-window, pack, stencil
void gl_cache_core_uniforms(void);       // looks the locations up and sets the initial values
void gl_delete_programs(void);           // deletes them (context current) and forgets their uniforms
// Binds the textured program a batch of the given filter code and
// replacement texture draws with: the plain variant for nearest sampling
// without LOD or replacement, with the full program's values of every
// uniform copied in; the full program otherwise. Returns the program bound.
GLuint gl_use_textured_program(int32_t filter, GLuint hd_texture);
void gl_forget_uniforms(void);           // every cached uniform location back to -1
void gl_make_vertex_arrays(void);
void gl_delete_vertex_arrays(void);

// Appliers and blend state (gl_backend.cpp).
void apply_psx_blend(int32_t mode);
void bcls_end_geo(int32_t semi_mode, int32_t mask_set, int32_t mask_check);
void mask_stencil_apply(int32_t mask_set, int32_t mask_check);
void lod_apply_uniforms(void);
void accurate_apply_uniforms(void);
void dither_apply_uniforms(void);
void gl_draw_state_restore(void);        // blending, stencil, scissor off; nothing bound
GLint gl_uniform_lookup(GLuint program, GLint* cached, const char* name);

// Surfaces and scales (gl_surface.cpp).
int  hr_alloc_surface(int32_t scale, GLuint* out_tex, GLuint* out_rb, GLuint* out_fbo);
void hr_begin(void);
void hr_scissor_area(void);               // the drawing area (within a pass) times s_hr_scale
void dyn_pass_begin(GLuint program, GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, GLuint tex);
void dyn_rescale_rect(GLuint src_tex, int32_t sx, int32_t sy, int32_t old_scale, GLuint dst_fbo, int32_t x,
                      int32_t y, int32_t w, int32_t h, int32_t new_scale);
int  gl_alloc_scaled_surface(void);      // bring-up's allocation with retries; 0 = failed even at 1x
void gl_free_scaled_surface(void);
void gl_shifts_update(void);             // recomputes both shifts and writes them into the programs

//---- authority switches and the HD-texture cache -----------------------------------------------------
struct GpuHdTextureImage;
extern int32_t s_hd_authority_pending;   // HD-native on was asked while a CPU-to-VRAM stream was open
extern int32_t s_rth_a0_open;            // a CPU-to-VRAM stream is open (kept by the recording table)
extern int32_t s_fg_broken;              // set by every authority switch: frame history is void
// The recording table's VRAM-upload-open operation: keeps s_rth_a0_open and
// completes a deferred HD-native switch when the stream closes.
int32_t rtb_vram_upload_open(int32_t open);

// One cache entry; tex 0 marks a free one.
struct GlHdCacheEntry {
    uint64_t id_b, id_a, last_use;
    GLuint   tex;
    uint64_t bytes;
    uint32_t width, height;
};
extern GlHdCacheEntry s_hd_gl_cache[GL_HD_CACHE_ENTRIES];
extern int16_t        s_hd_gl_hint[GL_HD_CACHE_HINTS];   // 0 or entry index + 1
extern uint64_t       s_hd_gl_cache_clock;
extern uint64_t       s_hd_gl_cache_bytes;
uint32_t hd_gl_hint_index(uint64_t id_a, uint64_t id_b);   // 0..GL_HD_CACHE_HINTS-1 (pure)
int32_t  hd_gl_find(uint64_t id_a, uint64_t id_b);         // entry index, -1 when not resident
uint64_t hd_gl_budget_bytes(void);       // PSX_HD_GL_CACHE_MIB in bytes, read on first use
void     hd_gl_tunables_forget(void);    // the next use reads the variable again
// The texture of a replacement image for the textured triangle in progress:
// a hit, or an upload (evicting by last use); 0 when the image cannot be drawn.
GLuint   hd_gl_texture_for(const GpuHdTextureImage* image);
void     gl_hd_cache_release(bool with_gl);   // shutdown: textures deleted (with the context), entries zeroed

//---- surfaces beside the VRAM surface ------------------------------------------------------------------
// Window tiles and the deferred queue, native-wide surfaces, projected
// triangles, wide clears and feedback copies (gl_wide.h).
#include "gl_wide.h"
// Unit 0 the texel source, unit 1 the palette, unit 2 the HD image (gl_batch.cpp).
void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex);
// After n vertices reached the main surface (program, array and buffer
// bound): their draw into the current wide target, queued or at once, and
// their window tiles' copy (gl_batch.cpp).
void flat_handoff(const GlGeoVertex* v, GLenum mode, int32_t n, int32_t semi, int32_t mask, int32_t depth,
                  int32_t gate);
void gl_wide_release(bool with_gl);      // every wide slot deleted (with GL) and forgotten, native-wide off

//---- presenting ----------------------------------------------------------------------------------------
// A viewport in window pixels, origin bottom left as GL has it.
struct GlViewport {
    int32_t x, y, w, h;
};

// Display settings (gl_present.cpp).
extern int32_t  s_aspect_num, s_aspect_den;   // 4:3 at start
extern int32_t  s_fmv_filter_cfg;             // 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic
extern int32_t  s_fmv_chroma;
extern int32_t  s_present_d24;                // the next CPU frame is 24-bit
extern uint64_t s_fmv_chroma_frames;
extern int32_t  s_scanline_on;
extern float    s_scanline_strength;          // 0..1, 0.5 at start
extern float    s_present_gamma;              // 0.5..3, 1 = none

// Present-skip state (gl_present_chain.cpp).
extern int32_t s_last_present_path;           // GL_PRESENT_PATH_*
extern int32_t s_last_dx, s_last_dy, s_last_dw, s_last_dh;
extern int32_t s_force_present_remaining;     // presents that must draw
extern std::atomic<uint64_t> s_probe_swap, s_probe_skip;
extern int32_t s_present_crop_w, s_present_crop_h, s_present_crop_dx, s_present_crop_dy;

// Hold, bezel and OSD textures (gl_swap.cpp).
extern GLuint  s_hold_tex, s_hold_fbo;
extern int32_t s_hold_tw, s_hold_th;
extern int32_t s_hold_kind;                   // 0 none, 1 window picture, 2 native capture
extern int32_t s_hold_force_4_3, s_hold_linear;
extern GLuint  s_bezel_tex;
extern GLuint  s_osd_tex;
extern int32_t s_osd_tw, s_osd_th;
extern uint64_t s_swaps_total;
extern GlPresentHostHooks s_present_hooks;

// Pure arithmetic of the present (no GL).
// The picture fitted into a w x h window at num:den (letterbox, else pillarbox).
GlViewport present_fit(int32_t win_w, int32_t win_h, int32_t num, int32_t den);
// The generic quad's minification test: 1 when scale >= 2 and the source
// (times scale) exceeds the viewport by more than 1.25 on either axis.
int32_t    present_uses_area_resolve(int32_t scale, int32_t src_w, int32_t src_h, int32_t vp_w, int32_t vp_h);
// A CPU frame of h lines (1..191) in a fitted viewport keeps the height h
// lines would have in a 240-line frame, centred.
GlViewport present_short_frame(GlViewport vp, int32_t h);
// A held window picture tw x th fitted into the window keeping its proportions.
GlViewport present_hold_fit(int32_t tw, int32_t th, int32_t win_w, int32_t win_h);
// Where the volume image (w x h, drawn n times larger, margin m; the scale
// and margin of a window height are host_osd_scale_for's) goes: top-left origin.
void       osd_volume_place(int32_t w, int32_t h, int32_t n, int32_t m, int32_t win_w, int32_t win_h, int32_t* x,
                            int32_t* y);
// PSX_PRESENT_SHOT_BURST: frames per burst (0 none, at most 240).
int32_t    shot_burst_parse(const char* text);
// PSX_GL_PRESENT_PROBE / PSX_PRESENT_TIMING: on when the first character is "1".
int32_t    present_env_first_is_one(const char* text);

// The present stage. The general present program follows its uniforms for
// every stage; a variant has its sampling mode and the chroma, scanline and
// gamma stages fixed (compiled on first use), which a software rasteriser
// runs several times faster. Binding one sets u_tex 0 and u_gamma.
struct GlPresentProgram {
    GLuint prog;
    GLint  tex, uv_rect, tex_size, sharp_scale, sharp, gamma, chroma, scan, scan_strength, scan_lines, scan_scale;
};
const GlPresentProgram* present_program_bind(int32_t sharp, int32_t chroma, int32_t scan, float gamma);
void present_variants_release(bool with_gl);
// Whether the scanline stage draws for these lines and this viewport.
int32_t present_scanline_active(float lines, int32_t src_lines, int32_t vp_h);
void present_window_size(int32_t* w, int32_t* h);   // the drawable size, 0 x 0 without a window
// The window as the draw target over its whole ww x wh, cleared black when
// the fitted picture vp leaves a border; true when it does.
bool present_window_begin(const GlViewport& vp, int32_t ww, int32_t wh);
void present_target_quad(GLuint tex, float tex_w, float tex_h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         int32_t smooth, int32_t vx, int32_t vy, int32_t vw, int32_t vh, int32_t top_first,
                         int32_t apply_gamma, int32_t scale);
void present_set_scanline(GLint on_loc, GLint strength_loc, GLint lines_loc, GLint scale_loc, float lines,
                          int32_t src_lines, int32_t vp_h);
void present_force(int32_t presents);   // last path none, every tile marked, at least n presents forced
void present_done(int32_t path);        // a completed present: the force counter counts down, the path is kept

// The tail of every present (gl_swap.cpp).
void pres_record(int32_t path, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t vx, int32_t vy, int32_t vw,
                 int32_t vh);
void hold_capture_drawable(void);
void hold_capture_native_fbo(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t force_4_3,
                             int32_t smooth);
int  hold_ensure_tex(int32_t w, int32_t h);
void present_bezel(int32_t win_w, int32_t win_h);
void gl_draw_osd_image(const uint32_t* px, int32_t w, int32_t h, int32_t dw, int32_t dh, int32_t dx, int32_t dy,
                       int32_t win_w, int32_t win_h);
void gl_swap_with_osd(void);
void gl_swap_now(void);
void gl_present_swap(void);
void gl_window_swap(void);

//---- present thread (gl_pt.cpp) ------------------------------------------------------------------------
inline constexpr int32_t GL_PT_SLOTS = 4;
extern std::atomic<int32_t> s_pt_on;     // the present thread runs and owns the window swaps
extern std::atomic<int32_t> s_pts_w[GL_PT_SLOTS], s_pts_h[GL_PT_SLOTS];   // each slot's size, 0 when none
extern std::atomic<int64_t> s_ptp_interval_gen;   // the interval generation the present thread applied
extern int32_t s_pt_slots;               // slots asked for (2..4, default 3), used at the next start
extern int32_t s_pt_fail_next_slot;      // tests: the next slot made is incomplete
GLuint pt_target_fbo(void);              // the current slot's framebuffer (made at the window size), or 0
void   pt_begin(void);                   // render-thread start: the present thread when asked for
void   pt_end(void);                     // stops the present thread and frees the slots; the window is fb 0 again
void   pt_swap(void);                    // gl_present_swap while the present thread runs
void present_swap_tail(void);     // latency marks around gl_swap_with_osd, one swap counted
void gl_present_release(bool with_gl);   // teardown: the tail's textures deleted (with the context) and forgotten
void gl_present_reset(void);             // bring-up: every tile marked, last path none
void shots_forget(void);                 // the burst ended without writing, the variables read again on next use

// The present chain (gl_present_chain.cpp).
void    present_vram_impl(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3);
int32_t present_wide_fbo_impl(int32_t base_x, int32_t y, int32_t h, int32_t smooth);
void    gl_perf_present_enter(void);
void    gl_perf_present_exit(void);
void    gl_perf_mirror_begin(void);
int32_t ov_needs_present(void);

//---- what the present chain asks of its neighbours -----------------------------------------------------
// 1 when blending may capture now (no OpenXR session, not suspended; gl_interp.cpp).
int32_t gl_interp_gate(void);
// stereo_present_if_fresh, the present chain's stereo step, is in psx_gl_renderer.h.

//---- stereo pairs (gl_stereo.cpp) ----------------------------------------------------------------------
// One pair of eye images of a guest frame; the area is the pass rectangle in
// VRAM pixels, the eyes are at the internal scale.
struct GlStereoPair {
    GLuint   eye_tex[2], eye_fbo[2];   // RGBA8, left 0 and right 1
    int32_t  eye_w[2], eye_h[2];
    int32_t  x, y, w, h;               // written when an eye's transaction begins
    int32_t  captured;                 // bit 0 left, bit 1 right; 3 complete
    uint64_t pair_id, guest_cycle;     // given at publish
    int32_t  view_offset[2][3];        // per eye, given at publish
};
extern GlStereoPair s_stereo_pair[2];
extern int32_t      s_stereo_current;   // the published record; the other is staged
extern int32_t      s_stereo_valid, s_stereo_mode;
extern uint64_t     s_stereo_presents;
void stereo_dump(const GlStereoPair* p);    // a published pair into the armed dump folder
void stereo_invalidate(void);               // the present invalidation: no pair published or staged
void gl_stereo_release(bool with_gl);       // teardown: the eye and read-back targets deleted (with GL)

//---- the VR mod interface (gl_openxr.cpp) --------------------------------------------------------------
struct PsxOpenXrStats;
struct PsxOpenXrSurface;
// Desktop mirror of a running VR session: -2 not read yet, 0 off, 1 left
// eye, 2 both side by side, 3 right eye (PSX_VR_DESKTOP_MIRROR).
extern int32_t s_xr_mirror;
int32_t xr_mirror_parse(const char* text);   // the mode a PSX_VR_DESKTOP_MIRROR value selects
int32_t xr_mirror_active(void);              // mode not off and a VR session running
void    xr_mirror_forget(void);              // tests: the variable is read again at the next question
// Where the VR interface's statistics and overlay surfaces come from: the
// interface itself, or a test's stand-in for a working one (null restores).
struct GlXrSource {
    void (*stats)(PsxOpenXrStats* out);
    int (*surface_get)(uint32_t slot, PsxOpenXrSurface* out);
    int (*begin)(int width, int height);
    int (*quad)(void);
    int (*end)(int submit, const void* copy);   // the frame end, handed a copy callback
};
void    gl_openxr_set_source(const GlXrSource* src);
// Native-surface settings of the last accepted request.
extern int32_t s_native_surface_enabled, s_native_surface_pending;
extern double  s_native_surface_distance, s_native_surface_width, s_native_surface_units;
extern int32_t s_native_surface_rect[4];     // x, y, w, h of the last present, window pixels
extern uint64_t s_xr_begin_pair;             // the published pair when the VR frame began; 0 none
// One eye as the VR interface reports it: position, orientation (x, y, z, w)
// and the field of view (left, right, up, down, radians).
struct GlXrEye {
    float pos[3], quat[4], fov[4];
};
// The face-the-viewer axes of a surface at pos seen from mid: 0 when the
// two points are too close (or not finite), else 1 with the right and up axes.
int32_t xr_face_axes(const float mid[3], const float pos[3], float right[3], float up[3]);
// The six clip-space vertices (x, y, z, w, u, v each) of an overlay surface
// in one eye; 0 when it is not drawn (no field of view, a corner not at
// least 0.02 in front of the eye, or no facing direction).
int32_t xr_surface_vertices(const GlXrEye& eye, const float mid[3], const PsxOpenXrSurface& s, float out[36]);
// The copy callbacks the VR interface calls inside its frame end: an eye of
// the published pair (with the overlay surfaces drawn in) and the last
// presented window rectangle, each into a swapchain texture of w x h.
int32_t openxr_copy_eye(int32_t eye, uint32_t target, int32_t w, int32_t h);
int32_t openxr_copy_native(const void* unused, uint32_t target, int32_t w, int32_t h);
int32_t openxr_surface_draw(int32_t eye);   // the overlay surfaces into the published eye; 0 failed
// The present record's note: a present of path 0..3 in viewport vp waits to
// be shown on the native surface while that is enabled.
void    openxr_native_note(int32_t path, int32_t vx, int32_t vy, int32_t vw, int32_t vh);
// The swap's first step: the waiting present as the native surface's quad.
void    openxr_native_submit(void);
void    gl_openxr_release(bool with_gl);    // teardown: programs and textures deleted, native surface off
