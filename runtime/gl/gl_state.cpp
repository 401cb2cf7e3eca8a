// gl_state.cpp - the OpenGL backend's module-wide state, defined once, in
// the order gl_internal.h declares it, with the defaults of a process that
// has not brought the pipeline up.
//
// The draw state and the public settings are not reset by bring-up: values
// stored before gl_renderer_init_context survive it and are applied by it.
#include "gl_internal.h"

//---- entry points --------------------------------------------------------------------------------
#define GL_PROC_DEFINE(type, name) type p_##name;
// Each list expands to one global function pointer per entry, named p_ plus the entry's name.
// Static storage makes them null at process start, so a GL call through one is a null call until
// it has been loaded.
GL_PROCS_BASE(GL_PROC_DEFINE)
GL_PROCS_REQUIRED(GL_PROC_DEFINE)
GL_PROCS_OPTIONAL(GL_PROC_DEFINE)
#undef GL_PROC_DEFINE
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

//---- window and context --------------------------------------------------------------------------
SDL_Window*   s_win;
// Null means no context: stereo availability answers 1, and the stereo read-back and dump return
// before touching GL.
SDL_GLContext s_ctx;
int32_t       s_vendor_nvidia;
// Atomics can be loaded and stored from several threads without a lock; the plain variables around
// them give no such guarantee.
std::atomic<int32_t>  s_swap_interval{1};
std::atomic<uint32_t> s_pt_interval_gen;
int32_t       s_present_w, s_present_h;

//---- VRAM copies and surfaces --------------------------------------------------------------------
uint16_t* s_vram;
// Only pointers are defined here, not pixel storage, so they stay null until a buffer is assigned.
uint16_t* s_rth_vram_pub;
uint16_t* s_rth_vram_priv;
// Object name 0 means "not made yet". Framebuffer 0 is also the window's own framebuffer, so
// binding an unset FBO does not fail but redirects the work to the window.
GLuint    s_raw_tex, s_raw_fbo;
GLuint    s_up_tex;
uint8_t*  s_conv;
// A zero s_hr_fbo makes stereo unavailable with answer 1; capture_eye blits each eye out of this
// surface.
GLuint    s_hr_tex, s_hr_rb, s_hr_fbo;
int32_t   s_hr_alloc;
GLuint    s_scratch_tex, s_scratch_fbo;
int32_t   s_scratch_w, s_scratch_h;
GLenum    s_last_fbo_status;

//---- scales --------------------------------------------------------------------------------------
int32_t  s_req_scale = 1;
int32_t  s_out_scale = 1;
// Factor from native VRAM pixels to pixels of the scaled surface. A 320x240 pass at scale 4 is
// captured as 1280x960. The stereo present compares the eye width with w * s_hr_scale, so after a
// scale change the old pair is not shown until one of the new size is published.
int32_t  s_hr_scale = 1;
int32_t  s_alloc_scale;
int32_t  s_dyn_pending;
int32_t  s_rthm_scale;
int32_t  s_gl_max_dim;
uint64_t s_vram_budget = GL_SCALE_DEFAULT_BUDGET_BYTES;
int32_t  s_scale_clamp_reason;
int32_t  s_scale_alloc_retries;
// Non-zero makes stereo unavailable with answer 2.
int32_t  s_hiw;
HiresWindowTile s_hiw_t[GL_HIW_TILES];
int32_t  s_hiw_n;
int32_t  s_hiw_last_x0, s_hiw_last_x1;
int32_t  s_hiw_grows;
GLuint   s_hiw_scratch_tex, s_hiw_scratch_fbo;
int32_t  s_hiw_scratch_w, s_hiw_scratch_h;
// The u_shift formula 0.5 / S - 1/64 at scale 1, which gives 0.484375; scale 4 would need
// 0.109375. An edge at x = 10 lands at 10.484375, just left of the pixel centre at 10.5, so pixel
// 10 is covered. The value must follow the scale of its surface.
float    s_shift_hr = 0.5f - 0.015625f;
float    s_shift_hi = 0.5f - 0.015625f;

//---- authority flags -----------------------------------------------------------------------------
int32_t s_raster_ok;
// Either of these two flags being set makes stereo unavailable with answer 2.
int32_t s_cpu_auth_dual;
int32_t s_hd_native_authority;
std::atomic<int32_t> s_rth_on;
int32_t s_dyn_on;

//---- programs, vertex arrays, textures -----------------------------------------------------------
GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog;
GLuint s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog;
GLuint s_dyn_rs_prog;
GLuint s_tex_plain_prog;
int32_t s_tex_plain_on = 1;
// The core profile needs a vertex array bound even for a draw that reads no attributes, as the
// full-screen triangle does.
GLuint s_present_vao, s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao;
GLuint s_present_tex, s_interp_tex[3];

// Uniform locations start at -1 because GL silently ignores writes to -1, while 0 can be a real
// uniform.
GLint s_present_uTex = -1, s_present_uUvRect = -1, s_present_uTexSize = -1, s_present_uSharpScale = -1,
      s_present_uSharp = -1, s_present_uGamma = -1, s_present_uChroma = -1, s_present_uScanline = -1,
      s_present_uScanStrength = -1, s_present_uScanLines = -1, s_present_uScanScale = -1;
GLint s_interp_uPrev = -1, s_interp_uCurr = -1, s_interp_uAlpha = -1, s_interp_uBlendMode = -1,
      s_interp_uGamma = -1, s_interp_uScanline = -1, s_interp_uScanStrength = -1, s_interp_uScanLines = -1,
      s_interp_uScanScale = -1, s_interp_uUvRect = -1;
// Locations belong to one program, so equally named uniforms of other programs need their own
// variables. For a window 400 pixels wide starting at x = 300, an offset of -300 and a half width
// of 200 map its edges to -1 and 1, shift aside.
GLint s_geo_uShift = -1, s_geo_uXoff = -1, s_geo_uXhalf = -1, s_geo_uXscale = -1, s_geo_uXcenter = -1,
      s_geo_uZbias = -1, s_geo_uBcls = -1, s_geo_uBadd = -1, s_geo_uDither = -1, s_geo_uAccurate = -1;
GLint s_tex_uShift = -1, s_tex_uXoff = -1, s_tex_uXhalf = -1, s_tex_uXscale = -1, s_tex_uXcenter = -1,
      s_tex_uZbias = -1, s_tex_uDither = -1, s_tex_uAccurate = -1, s_tex_uBcls = -1, s_tex_uAniso = -1,
      s_uSemipass = -1, s_uSemimode = -1, s_uMaskset = -1, s_uVram = -1, s_uPalette = -1, s_uHdTexture = -1;
GLint s_uBlitSrc = -1, s_uBlitShift = -1, s_uBlitStpPass = -1, s_uBlitMaskset = -1, s_uBlitSrcDiv = -1,
      s_uBlitSrcOff = -1;
GLint s_uBhSrc = -1, s_uBhShift = -1, s_uBhXoff = -1, s_uBhXhalf = -1, s_uBhStpPass = -1, s_uBhMaskset = -1,
      s_uBhSrcDiv = -1, s_uBhSrcOff = -1;
GLint s_uPackHr = -1, s_uPackScale = -1;
GLint s_uStencilSrc = -1, s_uStencilOff = -1;

//---- draw state ----------------------------------------------------------------------------------
int32_t s_semi_en, s_semi_mode;
int32_t s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
// On the console 128 is the neutral texture modulation: a texel is multiplied by colour / 128, so
// 128 leaves it unchanged.
int32_t s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw;
int32_t s_dither_bit;
int32_t s_tex_filter;
int32_t s_mask_set, s_mask_check;
// Inclusive corners: the default area covers the whole 1024x512 VRAM.
int32_t s_area_x1, s_area_y1, s_area_x2 = 1023, s_area_y2 = 511;
int32_t s_off_x, s_off_y;
int32_t s_pc_valid;
float   s_pc_x[3], s_pc_y[3];
int32_t s_pq_valid;
float   s_pq[3];
int32_t s_pz_valid;
float   s_pz[3];
int32_t s_projected_uv_valid;
// A new depth buffer's contents are undefined until cleared, so the clear request starts set.
int32_t s_depth_used, s_depth_need_clear = 1, s_depth_need_reason;
float   s_depth_last_avg;
int32_t s_pgxp_depth, s_pgxp_cpersp, s_pgxp_seam, s_pgxp_render_wanted;
float   s_pgxp_depth_threshold = 4096.0f;
uint64_t s_depth_tris, s_depth_clears, s_seam_tris, s_depth_clear_reason[5];
// The rectangle is in native VRAM pixels; capture_eye multiplies it by s_hr_scale. While a pass is
// active no stereo pair is presented, and without one gl_renderer_stereo_end does nothing.
int32_t s_pass_active, s_pass_x, s_pass_y, s_pass_w, s_pass_h;

int32_t s_tex_lod;
int32_t s_tex_aniso = 1;
int32_t s_accurate_blend = 1;
int32_t s_dither_mode = 1;
int32_t s_twin_batching;

//---- batches -------------------------------------------------------------------------------------
GlGeoVertex s_fb[GL_FB_VERTS];
int32_t     s_fb_n;
// Needs its initialiser, since zero is GL_POINTS.
int32_t     s_fb_mode = GL_TRIANGLES;
// Starts at -2 while s_tb_semi starts at -1, so zeroing the batch variables does not bring back
// their start state.
int32_t     s_fb_semi = -2;
int32_t     s_fb_mask = -1;
int32_t     s_fb_gate;
int32_t     s_fb_depth;
int32_t     s_fb_b3d;
int32_t     s_prim_shaded;
int32_t     s_bcls_on;
uint64_t    s_scene_prims;
uint32_t    s_bdg_prims;
int32_t     s_tb_filter;
int32_t     s_tb_gate;
int32_t     s_tb_twin[4];
int32_t     s_tb_depth;
int32_t     s_tb_b3d;
uint64_t    s_batch_total;
uint64_t    s_batch_reason[8];
uint64_t    s_scene_prims_tex;
int32_t     s_prim_rect;
float       s_projected_u[3], s_projected_v[3];
GlTexVertex s_tb[GL_TB_VERTS];
int32_t     s_tb_n;
int32_t     s_tb_semi = -1;
int32_t     s_tb_mask;
GLuint      s_tb_bank_tex;
int32_t     s_tb_bank_live_clut;
GLuint      s_tb_hd_tex;

//---- flush sites ---------------------------------------------------------------------------------
GlBatchSite s_batch_sites[2 * GL_SITE_HALF];

//---- VRAM coherence ------------------------------------------------------------------------------
GlRect      s_up_rects[GL_UP_MAX];
int32_t     s_up_nrects;
GlDirtyRect s_pack_dirty;
GlDirtyRect s_cpu_dirty;
int32_t     s_gpu_dirty;
int32_t     s_stencil_valid = 1;
GlDirtyRect s_stencil_stale;
GlDirtyRect s_d24_skip_fb;
int32_t     s_depth24_skip_up;
// One word per row of 16-line tiles, one bit per 16-pixel column, so 64 bits span 1024 pixels. An
// area x 320..639, y 0..239 is bits 20..39 of rows 0..14; presenting a stereo pair clears the bits
// under its area.
uint64_t    s_present_dirty[GL_TILE_ROWS];
std::atomic<uint64_t> s_probe_dirty_marks;
GlCohEvent* s_coh_ring;
uint64_t    s_coh_seq;
uint64_t    s_rt_up_diag[6];
int32_t     s_fg_drawing;
GLuint      s_raw_pbo;

//---- render passes -------------------------------------------------------------------------------
RenderPassJournal  s_pj_cpu;
GlPassJournalEntry s_pj[RENDER_PASS_JOURNAL_ENTRIES];
uint64_t           s_pj_total;
int32_t            s_pass_leaks;
int32_t            s_pass_allocs;
GlPassBackup       s_pb;
GlPassGen          s_pgen[GL_PGEN_SLOTS];
GLuint             s_pgen_tex[GL_PGEN_SLOTS][GL_PGEN_IMAGES];
int32_t            s_pgen_alloc_n[GL_PGEN_SLOTS], s_pgen_alloc_w[GL_PGEN_SLOTS], s_pgen_alloc_h[GL_PGEN_SLOTS];
// 0 is a valid slot index, so s_pgen_promote starts at -1, which names no slot.
int32_t            s_pgen_cur, s_pgen_write, s_pgen_promote = -1;
uint64_t           s_pgen_order;
uint64_t           s_pgen_presents, s_pgen_blends, s_pgen_late, s_pgen_expired, s_pgen_unmatched, s_pgen_early,
    s_pgen_promotions;
int32_t            s_pass_flip_shown;
RenderPassCostModel s_pass_cost;
int32_t            s_pass_cost_w, s_pass_cost_h;
uint64_t           s_pass_ticks_accum;
uint64_t           s_pass_cost_rewarms;
int32_t            s_pass_allocs_begin;
double             s_present_cost_ema;

//---- texture banks -------------------------------------------------------------------------------
GLuint* s_bank_tex;
GLuint  s_selected_bank_tex;
int32_t s_selected_bank_live_clut;
