// gl_postfx.cpp - the post-effect chain at present: bloom, the player's
// preset and post anti-aliasing run over the window rectangle that holds the
// picture, with the mask and depth inputs made from the presented surface.
//
// Runs on the thread that holds the GL context; only the live uniform
// overrides are shared with other threads (under s_pfx_live_lock).
//
// Design notes
//  (1) Each of the four stages is a parsed chain whose passes compile on
//      first use and draw full-screen triangles into their own textures; the
//      last pass draws onto the window. A pass that does not compile turns
//      its stage off until it is loaded again.
//  (2) The mask input is 1 exactly where the draw paths marked stencil value
//      2 (3D and additive primitives while glow marking is on), resampled from
//      the presented surface onto the output rectangle; the depth input
//      inverts the precision-geometry depth mapping back to screen Z. Each is
//      made at most once per present and shared by the stages.
//  (3) Generated frames skip passes marked "generated reuse": the later
//      passes read the output of the last real frame. History is the pass's
//      own output of the previous real frame.
//  (4) Nothing copies the full picture for bloom: its bright pass reads it
//      through a blit already reduced to quarter size, and the composite
//      screens the glow onto the window.
// Sections: state, stage loading, textures and programs, inputs, passes,
// the runner, source notes, settings, live uniforms, diagnostics, teardown.
#include <SDL3/SDL_timer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_pfx.h"
#include "gl_shaders.h"
#include "psx_gte.h"

//---- state ------------------------------------------------------------------------------------------
enum : int32_t { PFX_LOC_RCP, PFX_LOC_SIZE, PFX_LOC_ORG, PFX_LOC_UVRECT, PFX_LOC_IN0, PFX_LOC_UNI0 = 8,
                 // Slots 4 to 7 hold the sampler locations and 8 to 15 the pass's own uniforms, so
                 // a pass has room for four inputs and eight uniforms before PFX_LOC_TIME at 16.
                 PFX_LOC_TIME = 16, PFX_LOC_PROJ = 17, PFX_LOCS = 18 };

// Everything one stage keeps between presents. The arrays are indexed by pass, and a zero GL name
// means the object has not been made yet, which is what triggers building it on demand.
struct PfxStage {
    PfxChain chain;
    // A pass that fails to compile sets failed and leaves loaded at 1, so code asking whether a
    // stage is usable has to test both.
    int32_t  loaded, failed;
    uint64_t first_run;                  // counter value of the first run, 0 before it
    GLuint   program[PFX_MAX_PASSES];
    // -1 marks a uniform the linked program does not have; pfx_run_pass tests for it before
    // setting a value.
    GLint    loc[PFX_MAX_PASSES][PFX_LOCS];
    // The last pass draws onto the window, so its entries here stay 0.
    GLuint   out_tex[PFX_MAX_PASSES], out_fbo[PFX_MAX_PASSES];
    // The window picture reduced to the size of pass i, kept per pass because passes may differ in
    // scale.
    GLuint   down_tex[PFX_MAX_PASSES], down_fbo[PFX_MAX_PASSES];
    int32_t  down_w[PFX_MAX_PASSES], down_h[PFX_MAX_PASSES];
    int32_t  out_w[PFX_MAX_PASSES], out_h[PFX_MAX_PASSES];
    GLuint   hist_tex[PFX_MAX_PASSES], hist_fbo[PFX_MAX_PASSES];
    int32_t  hist_w[PFX_MAX_PASSES], hist_h[PFX_MAX_PASSES];
    // Worked out once by pfx_stage_load from the input list, so that a run knows which passes need
    // a history texture kept and refilled.
    int32_t  reads_history[PFX_MAX_PASSES];
};
// The index is also the running order: each stage reads the window as the stages before it left
// it, so anti-aliasing works on a picture that already has bloom and the preset in it.
static PfxStage s_pfx[4];               // 0 bloom, 1 the player's preset, 2 fxaa, 3 fxaa_hq
static char     s_pfx_user_path[1024];
static char     s_pfx_user_status[192];
static int32_t  s_pfx_user_env;          // PSX_POST_SHADER was taken: the argument is ignored

// One surface's mask or depth copy before resampling.
struct PfxSurfSlot {
    // rb is the surface buffer the slot was last built for. Another buffer or size makes
    // pfx_surf_mask or pfx_surf_depth build the slot again.
    GLuint  rb, tex, fbo;
    int32_t w, h;
};
// One copy of the window picture shared by the four stages. PfxRun::copied tells whether the
// current stage has filled it, since the copy left by an earlier stage is out of date.
static GLuint      s_post_copy_tex, s_post_copy_fbo;
static int32_t     s_post_copy_w, s_post_copy_h;
static GLuint      s_mask_tex, s_mask_fbo, s_depth_tex, s_depth_fbo;
// The ok flags say that the target holds a finished picture. They outlive a present, which lets a
// present without refresh use the previous mask or depth.
static int32_t     s_mask_w, s_mask_h, s_mask_ok, s_depth_w, s_depth_h, s_depth_ok;
// Entry 0 belongs to the presented source, entry 1 to the centre source.
static PfxSurfSlot s_smask[2], s_sdepth[2];
static GLuint      s_mask_prog, s_mask_map_prog, s_depth_map_prog;
static GLint       s_mask_uUv = -1, s_mask_uV = -1, s_mmap_uUv = -1, s_mmap_uS = -1, s_mmap_uSrc = -1,
                   s_mmap_uDst = -1, s_dmap_uUv = -1, s_dmap_uS = -1, s_dmap_uSrc = -1, s_dmap_uDst = -1;

// The presented source and the centre source of a native-wide picture.
struct PfxSource {
    int32_t x0, y0, x1, y1;   // texels of the surface
    int32_t tw, th;
    GLuint  rb, fbo;
    // Holds for one present only: postfx_present clears it at the end, so the source has to be
    // noted again before the next one.
    int32_t valid;
};
static PfxSource s_mask_src, s_mask_ctr;
// The band the centre picture covers, as fractions of the output width.
static float     s_mask_ctr_x0, s_mask_ctr_x1;

struct PfxLiveUniform {
    char  name[32];
    float v[4];
};
// Guarded by s_pfx_live_lock together with the count. Entries are matched by name alone, with no
// link to a stage.
static PfxLiveUniform s_pfx_live[16];
static int32_t        s_pfx_nlive;
static uint8_t        s_pfx_live_lock;

static float   s_bloom;                  // 0 off .. 2
static float   s_bloom_thr = 0.55f;
static int32_t s_post_aa;                // 0 off, 1 fxaa, 2 fxaa_hq
static int32_t s_bloom_env = -1;         // PSX_BLOOM: -1 not read, 0 absent, 1 present
static float   s_bloom_env_value;
// Written by pfx_mask_wanted_update when a usable active stage reads depth; postfx_note_source
// then records the surface even if no mask is wanted.
int32_t        s_pfx_depth_on;

uint64_t s_pfx_builds, s_pfx_reused, s_bloom_passes, s_paa_passes;
static uint64_t s_bloom_us_n, s_bloom_us_sum, s_bloom_gus_n, s_bloom_gus_sum;   // reported, never added to

static void live_lock(void)
{
    // Spins until the previous value was 0. The acquire here pairs with the release in
    // live_unlock, so the table is seen as the last holder left it. It is not recursive, and
    // holders should do no more than short searches and copies, because waiters burn processor
    // time.
    while (__atomic_exchange_n(&s_pfx_live_lock, 1, __ATOMIC_ACQUIRE) != 0) {
    }
}
static void live_unlock(void) { __atomic_store_n(&s_pfx_live_lock, 0, __ATOMIC_RELEASE); }

static void copy_text(char* dst, size_t cap, const char* src)
{
    // A null source becomes an empty string, and text that is too long is cut but still
    // terminated.
    std::snprintf(dst, cap, "%s", src != nullptr ? src : "");
}

//---- stage loading ------------------------------------------------------------------------------------
int32_t pfx_stage_load(int32_t stage)
{
    // Parses only; programs are compiled later by pfx_run_pass, so a result of 1 does not yet mean
    // that the shaders build.
    if (stage < 0 || stage > 3) return 0;
    PfxStage& st = s_pfx[stage];
    char err[256];
    if (stage == 1) {
        if (!pfx_chain_load_file(s_pfx_user_path, &st.chain, err, sizeof err)) {
            gl_log("vandrosel: post effect '%s' not loaded: %s\n", s_pfx_user_path, err);
            // The cut fits the buffer exactly: 12 characters of prefix, 179 of message and the
            // terminator make 192.
            std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "not loaded: %.179s", err);
            st.failed = 1;
            return 0;
        }
    } else {
        // Index 1 has no name because the player's preset took the branch above.
        static const char* const k_names[4] = {"bloom", nullptr, "fxaa", "fxaa_hq"};
        if (!pfx_chain_parse(pfx_builtin_preset(k_names[stage]), k_names[stage], pfx_builtin_only, nullptr, &st.chain,
                             err, sizeof err)) {
            gl_log("vandrosel: post effect '%s' not loaded: %s\n", "built-in", err);
            st.failed = 1;
            return 0;
        }
    }
    st.loaded = 1;
    for (int32_t i = 0; i < st.chain.pass_count; ++i) {
        // Written for each pass of the chain, so a flag left by a preset loaded earlier does not
        // carry over.
        st.reads_history[i] = 0;
        for (int32_t k = 0; k < st.chain.passes[i].input_count; ++k)
            if (st.chain.passes[i].inputs[k].source == PFX_SRC_HISTORY) st.reads_history[i] = 1;
    }
    if (stage == 1) {
        gl_log("vandrosel: post shader '%s' (%d passes%s)\n", s_pfx_user_path, st.chain.pass_count,
               st.chain.uses_mask ? ", mask" : "");
        std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "parsed: %d passes", st.chain.pass_count);
    }
    return 1;
}

//---- textures and programs ----------------------------------------------------------------------------
void pfx_tex_alloc(GLuint* tex, int32_t w, int32_t h, int32_t format, int32_t filter)
{
    // An existing name is kept and only its storage is specified again, so framebuffers and slots
    // that hold the name need not learn a new one.
    if (*tex == 0) p_glGenTextures(1, tex);
    // Filter 1 means nearest, anything else linear. The allocations below act on the bound
    // texture, so they depend on this call leaving tex bound.
    gl_tex_params(*tex, filter == 1 ? GL_NEAREST : GL_LINEAR);
    // Format 1 is half-float colour, -1 a single 8-bit channel for masks, -2 a single 32-bit float
    // channel for screen Z, and anything else 8-bit colour. No data is passed, so the contents are
    // undefined until something draws or clears.
    if (format == 1) p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    else if (format == -1) p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else if (format == -2) p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
    else p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

// A texture of w x h with a framebuffer around it, remade only when the size changed.
static bool pfx_target(GLuint* tex, GLuint* fbo, int32_t* cw, int32_t* ch, int32_t w, int32_t h, int32_t format,
                       int32_t filter)
{
    // Only the size is compared, not format or filter. A new preset still gets its own formats
    // because pfx_stage_release_gl has zeroed the names and sizes before it is loaded.
    if (*fbo != 0 && *cw == w && *ch == h) return true;
    pfx_tex_alloc(tex, w, h, format, filter);
    if (*fbo == 0 && !make_fbo(fbo, *tex, 0)) {
        *cw = *ch = 0;
        // With the size zeroed and no framebuffer, the next call tries again instead of taking the
        // early return.
        return false;
    }
    // The storage was just specified anew, so the texture is attached again before the size is
    // recorded. Framebuffer 0 is bound on the way out, so callers must bind their own target
    // afterwards.
    if (*fbo != 0) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    *cw = w;
    *ch = h;
    return true;
}

// Indexed by component count. pfx_build_pass only uses 1 to 4, so entry 0 is a filler that keeps
// the index equal to the count.
static const char* const k_type_words[5] = {"float", "float", "vec2", "vec3", "vec4"};

// The pass's fragment text: the common header, its samplers, its uniforms
// (unless the body declares them itself), then the body.
static GLuint pfx_build_pass(PfxStage& st, int32_t i)
{
    const PfxPass& p = st.chain.passes[i];
    const size_t body = std::strlen(p.shader);
    // Room for the body, 64 bytes for each declaration and 512 for the fixed header and the
    // terminator.
    const size_t cap = body + 64u * static_cast<size_t>(p.input_count + p.uniform_count) + 512u;
    char* text = static_cast<char*>(std::malloc(cap));
    if (text == nullptr) return 0;
    size_t at = static_cast<size_t>(std::snprintf(text, cap,
                                                  "#version 330\nin vec2 v_uv; out vec4 o;\n"
                                                  "uniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
                                                  "uniform float u_time; uniform vec4 u_proj;\n"));
    for (int32_t k = 0; k < p.input_count && cap - at >= 96; ++k)
        at += static_cast<size_t>(std::snprintf(text + at, cap - at, "uniform sampler2D %s;\n", p.inputs[k].sampler));
    for (int32_t k = 0; k < p.uniform_count && cap - at >= 96; ++k) {
        // A count outside 1 to 4 is declared as vec4, which matches the default branch that
        // uploads four values in pfx_run_pass.
        const int32_t n = p.uniforms[k].count >= 1 && p.uniforms[k].count <= 4 ? p.uniforms[k].count : 4;
        char decl[48];
        std::snprintf(decl, sizeof decl, "%s %s;", k_type_words[n], p.uniforms[k].name);
        // The test is on exact text, with one space after the type and the semicolon right behind
        // the name: "float u_thr;" is found inside "uniform float u_thr;", and the header then
        // leaves it out, since declaring it twice would not compile.
        if (std::strstr(p.shader, decl) != nullptr) continue;
        at += static_cast<size_t>(std::snprintf(text + at, cap - at, "uniform %s\n", decl));
    }
    // The extra byte carries the terminator of the body over.
    std::memcpy(text + at, p.shader, body + 1);
    // Counted before the build, so failed attempts are included.
    s_pfx_builds++;
    const GLuint prog = build_program_ex(GL_VS_PRESENT, text, 0);
    std::free(text);
    if (prog == 0) return 0;
    GLint* loc = st.loc[i];
    // A uniform that the shader does not use may be dropped by the linker and then comes back as
    // -1, just like one that does not exist.
    loc[PFX_LOC_RCP] = p_glGetUniformLocation(prog, "u_rcp");
    loc[PFX_LOC_SIZE] = p_glGetUniformLocation(prog, "u_size");
    loc[PFX_LOC_ORG] = p_glGetUniformLocation(prog, "u_org");
    loc[PFX_LOC_UVRECT] = p_glGetUniformLocation(prog, "u_uv_rect");
    loc[PFX_LOC_TIME] = p_glGetUniformLocation(prog, "u_time");
    loc[PFX_LOC_PROJ] = p_glGetUniformLocation(prog, "u_proj");
    // Slots past the pass's inputs are set to -1 so that no location of an earlier program remains
    // in them.
    for (int32_t k = 0; k < 4; ++k)
        loc[PFX_LOC_IN0 + k] = k < p.input_count ? p_glGetUniformLocation(prog, p.inputs[k].sampler) : -1;
    for (int32_t k = 0; k < 8; ++k)
        loc[PFX_LOC_UNI0 + k] = k < p.uniform_count ? p_glGetUniformLocation(prog, p.uniforms[k].name) : -1;
    return prog;
}

static void full_draw(void)
{
    // Three vertices make one triangle that covers the viewport, so the viewport set by the caller
    // decides which pixels are written. The vertex array stays bound; postfx_present unbinds it
    // after each stage.
    p_glBindVertexArray(s_present_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

//---- inputs, see (2) ----------------------------------------------------------------------------------
static const char* const k_fs_mask = R"(#version 330 core
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
)";

// u_src: the source rectangle's texels (x0, y0, x1, y1); u_dst: band start,
// band width, output height. Surface rows run top-down, the window's bottom-up.
static const char* const k_fs_mask_map = R"(#version 330 core
uniform sampler2D u_s;
uniform ivec4 u_src;
uniform ivec4 u_dst;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy;
    int sx = u_src.x + int(floor((f.x - float(u_dst.x)) * float(u_src.z - u_src.x) / float(u_dst.y)));
    int sy = u_src.y + int(floor((float(u_dst.z) - f.y) * float(u_src.w - u_src.y) / float(u_dst.z)));
    o = vec4(texelFetch(u_s, ivec2(sx, sy), 0).r);
}
)";

// Depth 1.0 (nothing drawn) and 0.5 (a 2D draw) are 0; else the screen Z
// that the precision-geometry mapping d = 1 - 256 / (z + 256) came from.
static const char* const k_fs_depth_map = R"(#version 330 core
uniform sampler2D u_s;
uniform ivec4 u_src;
uniform ivec4 u_dst;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy;
    int sx = u_src.x + int(floor((f.x - float(u_dst.x)) * float(u_src.z - u_src.x) / float(u_dst.y)));
    int sy = u_src.y + int(floor((float(u_dst.z) - f.y) * float(u_src.w - u_src.y) / float(u_dst.z)));
    float d = texelFetch(u_s, ivec2(sx, sy), 0).r;
    float sz = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;
    o = vec4(sz);
}
)";

static bool pfx_map_programs(bool depth)
{
    // The program that writes the constant mask value is built for depth requests as well, and the
    // check at the end needs both programs.
    if (s_mask_prog == 0) {
        s_mask_prog = build_program(GL_VS_PRESENT, k_fs_mask);
        s_mask_uUv = s_mask_prog ? p_glGetUniformLocation(s_mask_prog, "u_uv_rect") : -1;
        s_mask_uV = s_mask_prog ? p_glGetUniformLocation(s_mask_prog, "u_v") : -1;
    }
    GLuint* prog = depth ? &s_depth_map_prog : &s_mask_map_prog;
    if (*prog == 0) {
        *prog = build_program(GL_VS_PRESENT, depth ? k_fs_depth_map : k_fs_mask_map);
        // The same four locations exist once for the mask and once for the depth program; the
        // pointers pick the set that belongs to the program just built.
        GLint* uv = depth ? &s_dmap_uUv : &s_mmap_uUv;
        GLint* us = depth ? &s_dmap_uS : &s_mmap_uS;
        GLint* src = depth ? &s_dmap_uSrc : &s_mmap_uSrc;
        GLint* dst = depth ? &s_dmap_uDst : &s_mmap_uDst;
        *uv = *prog ? p_glGetUniformLocation(*prog, "u_uv_rect") : -1;
        *us = *prog ? p_glGetUniformLocation(*prog, "u_s") : -1;
        *src = *prog ? p_glGetUniformLocation(*prog, "u_src") : -1;
        *dst = *prog ? p_glGetUniformLocation(*prog, "u_dst") : -1;
    }
    if (s_mask_prog == 0 || *prog == 0) {
        if (s_mask_prog != 0 && p_glDeleteProgram != nullptr) p_glDeleteProgram(s_mask_prog);
        s_mask_prog = 0;   // the next present tries again
        return false;
    }
    return true;
}

static void pfx_surf_mask(PfxSurfSlot* slot, const PfxSource& src)
{
    // The framebuffer has the surface's own depth-stencil buffer attached, so a different buffer
    // or drawn size means both attachments must be set up again.
    if (slot->fbo == 0 || slot->rb != src.rb || slot->w != src.tw || slot->h != src.th) {
        pfx_tex_alloc(&slot->tex, src.tw, src.th, -1, 1);
        if (slot->fbo == 0) p_glGenFramebuffers(1, &slot->fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, slot->fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot->tex, 0);
        // Attaching the surface's buffer directly lets the stencil test read the marks in place,
        // with no copy of the stencil data.
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, src.rb);
        slot->rb = src.rb;
        slot->w = src.tw;
        slot->h = src.th;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, slot->fbo);
    // The viewport limits both draws to the presented rectangle; texels of the slot outside it
    // keep old values, and pfx_map samples inside the rectangle.
    p_glViewport(src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0);
    // The colour mask is global state, and a channel left off by earlier drawing would keep the
    // mask from being written.
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_mask_prog);
    p_glUniform4f(s_mask_uUv, 0.0f, 1.0f, 1.0f, 0.0f);
    // The first draw runs with the stencil test off, as postfx_present left it, and sets the
    // rectangle to 0. The second draw then adds the ones, so the order matters.
    p_glUniform1f(s_mask_uV, 0.0f);
    full_draw();
    p_glEnable(GL_STENCIL_TEST);
    // With write mask 0 the surface's stencil marks cannot be changed by making the mask.
    p_glStencilMask(0);
    // Both sides are ANDed with 2 before comparing, so only that bit counts: a stencil of 2 or 3
    // passes, while 0 or 1 fails.
    p_glStencilFunc(GL_EQUAL, 2, 2);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glUniform1f(s_mask_uV, 1.0f);
    full_draw();
    p_glDisable(GL_STENCIL_TEST);
    // The write mask also governs stencil clears, so leaving it at 0 would make later clears of
    // the stencil do nothing.
    p_glStencilMask(0xFF);
}

static void pfx_surf_depth(PfxSurfSlot* slot, const PfxSource& src)
{
    // A renderbuffer cannot be sampled by a shader, so the slot owns a texture of the same size
    // and the depth is copied into it. Here rb is only remembered to notice a change of surface;
    // it is not attached.
    if (slot->fbo == 0 || slot->rb != src.rb || slot->w != src.tw || slot->h != src.th) {
        if (slot->tex == 0) p_glGenTextures(1, &slot->tex);
        gl_tex_params(slot->tex, GL_NEAREST);
        // A depth blit needs the same depth format on both sides, so this has to stay in step with
        // the format of the surface's buffer.
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, src.tw, src.th, 0, GL_DEPTH_STENCIL,
                       GL_UNSIGNED_INT_24_8, nullptr);
        p_glBindTexture(GL_TEXTURE_2D, 0);
        if (slot->fbo == 0) p_glGenFramebuffers(1, &slot->fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, slot->fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, slot->tex, 0);
        slot->rb = src.rb;
        slot->w = src.tw;
        slot->h = src.th;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, slot->fbo);
    // Depth can only be blitted with nearest filtering. The full drawn size is copied at matching
    // coordinates, so the source rectangle is valid in the copy without any shift.
    p_glBlitFramebuffer(0, 0, src.tw, src.th, 0, 0, src.tw, src.th, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Resamples a slot onto the output band x_from..x_to of the mask or depth target.
static void pfx_map(bool depth, const PfxSurfSlot& slot, const PfxSource& src, int32_t x_from, int32_t x_to, int32_t h)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, depth ? s_depth_fbo : s_mask_fbo);
    // The viewport restricts drawing to the band, but gl_FragCoord still counts from the left edge
    // of the target, which is why the shader is given x_from to subtract.
    p_glViewport(x_from, 0, x_to - x_from, h);
    const GLuint prog = depth ? s_depth_map_prog : s_mask_map_prog;
    p_glUseProgram(prog);
    p_glUniform4f(depth ? s_dmap_uUv : s_mmap_uUv, 0.0f, 1.0f, 1.0f, 0.0f);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, slot.tex);
    p_glUniform1i(depth ? s_dmap_uS : s_mmap_uS, 0);
    p_glUniform4i(depth ? s_dmap_uSrc : s_mmap_uSrc, src.x0, src.y0, src.x1, src.y1);
    // For a source of 240 rows and an output 960 high, the bottom pixel row has y 0.5 and reads
    // row floor(959.5 * 240 / 960) = 239, the last one, which turns the picture the right way up.
    // The fourth value is unused by the shaders.
    p_glUniform4i(depth ? s_dmap_uDst : s_mmap_uDst, x_from, x_to - x_from, h, 0);
    full_draw();
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

// The mask (depth false) or depth input for an output of w x h; false when unavailable.
static bool pfx_make_input(bool depth, int32_t refresh, int32_t w, int32_t h)
{
    if (!pfx_map_programs(depth)) return false;
    GLuint* tex = depth ? &s_depth_tex : &s_mask_tex;
    GLuint* fbo = depth ? &s_depth_fbo : &s_mask_fbo;
    int32_t* cw = depth ? &s_depth_w : &s_mask_w;
    int32_t* ch = depth ? &s_depth_h : &s_mask_h;
    int32_t* ok = depth ? &s_depth_ok : &s_mask_ok;
    // A new size throws away the old contents, so ok drops to 0 and the input stays unavailable
    // until a present that refreshes it.
    if (*cw != w || *ch != h || *fbo == 0) {
        *cw = *ch = 0;
        if (!pfx_target(tex, fbo, cw, ch, w, h, depth ? -2 : -1, 1)) return false;
        *ok = 0;
    }
    // Without a refresh or a noted source, the picture made earlier is kept and used again if it
    // has the same size.
    if (refresh && s_mask_src.valid) {
        PfxSurfSlot* slots = depth ? s_sdepth : s_smask;
        if (depth) pfx_surf_depth(&slots[0], s_mask_src);
        else pfx_surf_mask(&slots[0], s_mask_src);
        if (s_mask_ctr.valid) {
            if (depth) pfx_surf_depth(&slots[1], s_mask_ctr);
            else pfx_surf_mask(&slots[1], s_mask_ctr);
        }
        // The main source fills the full width first and the centre then overwrites its band; in
        // the other order the centre would be lost.
        pfx_map(depth, slots[0], s_mask_src, 0, w, h);
        if (s_mask_ctr.valid) {
            // Fractions 0.125 and 0.875 of a width of 1920 give the band 240 to 1680.
            const int32_t x0c = static_cast<int32_t>(std::lrintf(s_mask_ctr_x0 * static_cast<float>(w)));
            const int32_t x1c = static_cast<int32_t>(std::lrintf(s_mask_ctr_x1 * static_cast<float>(w)));
            // A band that rounds to nothing is skipped, because the shader divides by its width.
            if (x0c < x1c) pfx_map(depth, slots[1], s_mask_ctr, x0c, x1c, h);
        }
        *ok = 1;
    }
    return *ok != 0;
}

//---- passes ---------------------------------------------------------------------------------------------
struct PfxRun {
    int32_t x0, y0, w, h;        // the clipped output rectangle, window pixels
    // Exactly 1 on a real frame. Only then are marked passes forced to run and history textures
    // updated.
    int32_t real_frame;
    bool    copied;              // the stage's source copy is made
};

// The uniform's values, a live override of the same name first.
static void pfx_uniform_values(const PfxUniform& u, float out[4])
{
    std::memcpy(out, u.values, sizeof u.values);
    // The search runs for each uniform on each run, so a new value shows at the next present
    // without rebuilding a program. As the match is by name only, an override applies to a uniform
    // of that name in any stage, bloom included.
    live_lock();
    for (int32_t i = 0; i < s_pfx_nlive; ++i)
        if (std::strcmp(s_pfx_live[i].name, u.name) == 0) {
            std::memcpy(out, s_pfx_live[i].v, sizeof s_pfx_live[i].v);
            break;
        }
    live_unlock();
}

static void pfx_set_proj(GLint loc, int32_t w, int32_t h)
{
    // Used when no projection can be read: a plane distance of 256 and a centre of (160, 120), the
    // offsets being 16.16 fixed point. These come out as 0.9375, 0.5 and 0.5.
    uint32_t pub[3] = {256u, 160u * 65536u, 120u * 65536u};
    uint32_t got[3];
    if (gte_postfx_projection_read(got)) std::memcpy(pub, got, sizeof pub);
    const double hh = static_cast<int32_t>(pub[0]);
    // The casts to signed keep a negative offset negative before it is scaled down from fixed
    // point.
    const double ofx = static_cast<int32_t>(pub[1]) / 65536.0, ofy = static_cast<int32_t>(pub[2]) / 65536.0;
    const double aspect = static_cast<double>(w) / static_cast<double>(h);
    // The plane distance and the centre become fractions of a picture 240 lines high. With a 4:3
    // output, a centre x of 184 gives 24 / 320 + 0.5 = 0.575. The y value is flipped because
    // window rows run upwards, and a distance or y offset that is not positive falls back to the
    // default.
    p_glUniform4f(loc, static_cast<float>(hh > 0.0 ? 240.0 / hh : 0.9375),
                  static_cast<float>((ofx - 160.0) / (240.0 * aspect) + 0.5),
                  static_cast<float>(ofy > 0.0 ? 1.0 - ofy / 240.0 : 0.5), static_cast<float>(aspect));
}

static GLuint pfx_input_tex(PfxStage& st, int32_t i, int32_t source)
{
    switch (source) {
    case PFX_SRC_SOURCE: return s_post_copy_tex;
    case PFX_SRC_SOURCE_DOWN: return st.down_tex[i];
    case PFX_SRC_MASK: return s_mask_tex;
    case PFX_SRC_DEPTH: return s_depth_tex;
    case PFX_SRC_HISTORY: return st.hist_tex[i];
    // Any other number is the index of a pass whose output is read; one out of range gives texture
    // 0, which unbinds the unit.
    default: return source >= 0 && source < PFX_MAX_PASSES ? st.out_tex[source] : 0;
    }
}

// One pass; false when its program did not build.
static bool pfx_run_pass(PfxStage& st, int32_t i, PfxRun* run)
{
    const PfxPass& p = st.chain.passes[i];
    const bool last = i == st.chain.pass_count - 1;
    int32_t w = run->w, h = run->h;
    if (!last) {
        // Rounded down but kept at 1 or more: a width of 1280 at scale 0.25 gives 320, and 8 at
        // scale 0.1 would give 0 without the lower limit. The last pass ignores its scale and
        // fills the output rectangle.
        w = static_cast<int32_t>(std::floor(static_cast<float>(run->w) * p.scale));
        h = static_cast<int32_t>(std::floor(static_cast<float>(run->h) * p.scale));
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
    }
    // The stored output must exist at today's size, otherwise the pass runs even on a generated
    // frame. Returning here also skips the source copy, so a later pass that needs it makes it
    // itself. The last pass is never skipped, since the window holds a new picture.
    if (run->real_frame != 1 && !last && p.generated && st.out_fbo[i] != 0 && st.out_w[i] == w && st.out_h[i] == h) {
        s_pfx_reused++;   // see (3)
        return true;
    }
    if (!last) pfx_target(&st.out_tex[i], &st.out_fbo[i], &st.out_w[i], &st.out_h[i], w, h, p.format, p.filter);
    if (st.program[i] == 0) st.program[i] = pfx_build_pass(st, i);
    // The caller marks the whole stage as failed on this result.
    if (st.program[i] == 0) return false;

    for (int32_t k = 0; k < p.input_count; ++k) {
        const int32_t src = p.inputs[k].source;
        // Made at the first pass that asks and shared by the rest of the stage. That holds because
        // the window does not change until the last pass draws.
        if (src == PFX_SRC_SOURCE && !run->copied) {
            pfx_target(&s_post_copy_tex, &s_post_copy_fbo, &s_post_copy_w, &s_post_copy_h, run->w, run->h, 0, 0);
            pass_blit(0, s_post_copy_fbo, run->x0, run->y0, 0, 0, run->w, run->h, GL_COLOR_BUFFER_BIT);
            run->copied = true;
        } else if (src == PFX_SRC_SOURCE_DOWN) {   // see (4)
            pfx_target(&st.down_tex[i], &st.down_fbo[i], &st.down_w[i], &st.down_h[i], w, h, 0, 0);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, st.down_fbo[i]);
            // One linear blit crops the output rectangle out of the window and scales it to the
            // size of this pass.
            p_glBlitFramebuffer(run->x0, run->y0, run->x0 + run->w, run->y0 + run->h, 0, 0, w, h,
                                GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
    }
    if (st.reads_history[i] && (st.hist_w[i] != w || st.hist_h[i] != h || st.hist_fbo[i] == 0)) {
        st.hist_w[i] = st.hist_h[i] = 0;
        pfx_target(&st.hist_tex[i], &st.hist_fbo[i], &st.hist_w[i], &st.hist_h[i], w, h, p.format, p.filter);
        // New storage has undefined contents, so history starts as transparent black rather than
        // as whatever was in memory.
        p_glBindFramebuffer(GL_FRAMEBUFFER, st.hist_fbo[i]);
        p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
    // The output is bound only now because the copies, blits and clears above change the
    // framebuffer binding.
    if (last) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        p_glViewport(run->x0, run->y0, w, h);
    } else {
        p_glBindFramebuffer(GL_FRAMEBUFFER, st.out_fbo[i]);
        p_glViewport(0, 0, w, h);
    }
    const GLuint prog = st.program[i];
    const GLint* loc = st.loc[i];
    p_glUseProgram(prog);
    for (int32_t k = 0; k < p.input_count; ++k) {
        // Input k goes to texture unit k, and the sampler is pointed at the same number.
        // postfx_present unbinds units 0 to 3 afterwards.
        p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
        p_glBindTexture(GL_TEXTURE_2D, pfx_input_tex(st, i, p.inputs[k].source));
        if (loc[PFX_LOC_IN0 + k] >= 0) p_glUniform1i(loc[PFX_LOC_IN0 + k], k);
    }
    // Both sizes are those of this pass's output, so in a scaled pass u_rcp is not one texel of
    // the full-size source.
    if (loc[PFX_LOC_RCP] >= 0) p_glUniform2f(loc[PFX_LOC_RCP], 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
    if (loc[PFX_LOC_SIZE] >= 0) p_glUniform2f(loc[PFX_LOC_SIZE], static_cast<float>(w), static_cast<float>(h));
    // On the window gl_FragCoord starts at the rectangle's corner rather than at 0; shaders
    // subtract u_org to get a position inside the output.
    if (loc[PFX_LOC_ORG] >= 0) p_glUniform2i(loc[PFX_LOC_ORG], last ? run->x0 : 0, last ? run->y0 : 0);
    // Given the full output size, not the size of a scaled pass, so that all passes see the same
    // aspect.
    if (loc[PFX_LOC_PROJ] >= 0) pfx_set_proj(loc[PFX_LOC_PROJ], run->w, run->h);
    if (loc[PFX_LOC_TIME] >= 0)
        p_glUniform1f(loc[PFX_LOC_TIME], static_cast<float>(static_cast<double>(SDL_GetPerformanceCounter() - st.first_run) /
                                                            static_cast<double>(SDL_GetPerformanceFrequency())));
    for (int32_t k = 0; k < p.uniform_count; ++k) {
        const GLint l = loc[PFX_LOC_UNI0 + k];
        if (l < 0) continue;
        float v[4];
        pfx_uniform_values(p.uniforms[k], v);
        switch (p.uniforms[k].count) {
        case 1: p_glUniform1f(l, v[0]); break;
        case 2: p_glUniform2f(l, v[0], v[1]); break;
        case 3: p_glUniform3f(l, v[0], v[1], v[2]); break;
        default: p_glUniform4f(l, v[0], v[1], v[2], v[3]); break;
        }
    }
    // Screen blending: the result is src + dst * (1 - src), so 0.5 over 0.5 gives 0.75 and a
    // channel at 1 stays at 1. The alpha factors keep the window's alpha as it was.
    if (p.blend == 1) {
        p_glEnable(GL_BLEND);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    }
    if (loc[PFX_LOC_UVRECT] >= 0) p_glUniform4f(loc[PFX_LOC_UVRECT], 0.0f, 1.0f, 1.0f, 0.0f);
    full_draw();
    // Blending must be off again before the next pass, which is meant to overwrite its target.
    if (p.blend == 1) p_glDisable(GL_BLEND);
    // Saved after the draw, so the pass has read the previous frame's history before it is
    // replaced. For a last pass the window is the source, which with blending includes the picture
    // underneath.
    if (run->real_frame == 1 && st.reads_history[i]) {
        if (last) pass_blit(0, st.hist_fbo[i], run->x0, run->y0, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
        else pass_blit(st.out_fbo[i], st.hist_fbo[i], 0, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    }
    return true;
}

//---- the runner ---------------------------------------------------------------------------------------
static bool pfx_stage_active(int32_t stage, int32_t real_frame)
{
    switch (stage) {
    case 0: return s_bloom > 0.0f;
    case 1: return s_pfx_user_path[0] != '\0';
    // Anti-aliasing runs on real frames only, whereas bloom and the preset also run on generated
    // ones.
    case 2: return s_post_aa == 1 && real_frame;
    default: return s_post_aa == 2 && real_frame;
    }
}

// Looks at the settings alone, so a stage that failed to load or compile still counts as active
// here.
int32_t postfx_any_active(void) { return s_bloom > 0.0f || s_pfx_user_path[0] != '\0' || s_post_aa == 1 || s_post_aa == 2; }

void postfx_present(int32_t refresh_inputs, int32_t real_frame, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Without a context or window the size stays 0 by 0, and the check below returns before any GL
    // call.
    int ww = 0, wh = 0;
    if (s_ctx != nullptr && s_win != nullptr) SDL_GetWindowSizeInPixels(s_win, &ww, &wh);
    const int32_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    // Clips the rectangle to the window. With x = -10 and w = 100 the width becomes 90 from x0 =
    // 0; with x = 1200, w = 200 and a window of 1280 it becomes 80.
    const int32_t cw = x + w <= ww ? (x < 0 ? w + x : w) : ww - x0;
    const int32_t ch = y + h <= wh ? (y < 0 ? h + y : h) : wh - y0;
    // Less than 8 pixels either way is not worth an effect. The source note is dropped so that it
    // cannot be taken for one of the next present.
    if (s_ctx == nullptr || cw < 8 || ch < 8) {
        s_mask_src.valid = 0;
        return;
    }
    GLint vp[4] = {0, 0, 0, 0};
    // The viewport and four enable flags are saved here and put back at the end, because the
    // passes rely on all four tests being off.
    p_glGetIntegerv(GL_VIEWPORT, vp);
    GLint was_blend = 0, was_depth = 0, was_scissor = 0, was_stencil = 0;
    p_glGetIntegerv(GL_BLEND, &was_blend);
    p_glGetIntegerv(GL_DEPTH_TEST, &was_depth);
    p_glGetIntegerv(GL_SCISSOR_TEST, &was_scissor);
    p_glGetIntegerv(GL_STENCIL_TEST, &was_stencil);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);

    int32_t mask_state = 0, depth_state = 0;   // 0 not made yet, 1 made, -1 unavailable
    for (int32_t stage = 0; stage < 4; ++stage) {
        PfxStage& st = s_pfx[stage];
        // A failed stage is passed over without another attempt, which keeps a broken preset from
        // being parsed and logged at each present.
        if (!pfx_stage_active(stage, real_frame) || st.failed) continue;
        if (!st.loaded && !pfx_stage_load(stage)) continue;
        if (st.chain.uses_mask) {
            if (mask_state == 0) mask_state = pfx_make_input(false, refresh_inputs, cw, ch) ? 1 : -1;
            // The stage only sits out this present; it is not marked as failed and is tried again
            // next time.
            if (mask_state < 0) continue;
        }
        if (st.chain.uses_depth) {
            if (depth_state == 0) depth_state = pfx_make_input(true, refresh_inputs, cw, ch) ? 1 : -1;
            if (depth_state < 0) continue;
        }
        if (stage == 0) {
            // Written into the chain at each present, so the setters only need to change the two
            // variables and work before the chain is loaded.
            pfx_chain_set_uniform(&st.chain, "u_strength", 1, &s_bloom);
            pfx_chain_set_uniform(&st.chain, "u_thr", 1, &s_bloom_thr);
        }
        // Zero means not started; this is the origin of u_time.
        if (st.first_run == 0) st.first_run = SDL_GetPerformanceCounter();
        PfxRun run{x0, y0, cw, ch, real_frame, false};
        bool ok = true;
        for (int32_t i = 0; i < st.chain.pass_count && ok; ++i) {
            ok = pfx_run_pass(st, i, &run);
            if (!ok) {
                gl_log("vandrosel: post effect '%s' pass '%s' did not compile; effect off\n", st.chain.name,
                       st.chain.passes[i].name);
                if (stage == 1)
                    std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "pass '%s' did not compile",
                                  st.chain.passes[i].name);
                // The loop ends through ok, so the remaining passes do not run. Since the window
                // is written by the last pass alone, the picture stays as the previous stage left
                // it.
                st.failed = 1;
            }
        }
        // The decrement in the condition visits units 3, 2, 1 and 0, which leaves unit 0 active.
        for (GLenum unit = 4; unit-- > 0;) {
            p_glActiveTexture(GL_TEXTURE0 + unit);
            p_glBindTexture(GL_TEXTURE_2D, 0);
        }
        p_glBindVertexArray(0);
        p_glUseProgram(0);
        if (!ok) continue;
        // These count completed runs of a stage, not the passes inside it.
        if (stage == 0) s_bloom_passes++;
        if (stage >= 2) s_paa_passes++;
    }
    s_mask_src.valid = 0;
    s_mask_ctr.valid = 0;
    // All four were switched off above, so only those that had been on need a call. The program
    // and vertex array are left at 0, not restored.
    if (was_blend) p_glEnable(GL_BLEND);
    if (was_depth) p_glEnable(GL_DEPTH_TEST);
    if (was_scissor) p_glEnable(GL_SCISSOR_TEST);
    if (was_stencil) p_glEnable(GL_STENCIL_TEST);
    p_glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

//---- source notes -------------------------------------------------------------------------------------
// The rectangle in texels of a tw x th texture over a surface of sw x sh native units.
static void pfx_rect_px(PfxSource* s, int32_t tw, int32_t th, int32_t sw, int32_t sh, int32_t x, int32_t y, int32_t w,
                        int32_t h)
{
    const float m = static_cast<float>(tw) / static_cast<float>(sw), r = static_cast<float>(th) / static_cast<float>(sh);
    // Edges are rounded rather than the width, so neighbouring rectangles meet without a gap. For
    // a texture 4096 wide over 1024 units the factor is 4, and x = 320 with w = 320 becomes 1280
    // to 2560.
    s->x0 = static_cast<int32_t>(std::lrintf(static_cast<float>(x) * m));
    s->y0 = static_cast<int32_t>(std::lrintf(static_cast<float>(y) * r));
    s->x1 = static_cast<int32_t>(std::lrintf(static_cast<float>(x + w) * m));
    s->y1 = static_cast<int32_t>(std::lrintf(static_cast<float>(y + h) * r));
    s->tw = tw;
    s->th = th;
}

// The depth-stencil buffer and drawn texture size behind one of the backend's surfaces.
static bool pfx_surface_of(GLuint fbo, GLuint* rb, int32_t* tw, int32_t* th)
{
    if (fbo == s_hr_fbo) {
        // The scale the surface is drawn at: a kept larger allocation is drawn in its lower-left part.
        *rb = s_hr_rb;
        *tw = GL_VRAM_W * s_hr_scale;
        *th = GL_VRAM_H * s_hr_scale;
        return true;
    }
    // A wide surface covers only its own span x0 to x1, so its texture width comes from that span
    // and not from GL_VRAM_W.
    for (int32_t i = 0; i < s_hiw_n; ++i)
        if (fbo == s_hiw_t[i].fbo) {
            *rb = s_hiw_t[i].rb;
            *tw = (s_hiw_t[i].x1 - s_hiw_t[i].x0) * s_out_scale;
            *th = GL_VRAM_H * s_out_scale;
            return true;
        }
    // An unknown framebuffer has no depth-stencil buffer to read; the callers then leave their
    // source invalid.
    return false;
}

GLuint postfx_note_source(GLuint fbo, GLuint tex, int32_t surface_w, int32_t surface_h, int32_t x, int32_t y,
                          int32_t w, int32_t h)
{
    // Clears the centre as well, so postfx_note_centre has to be called after this function for
    // the same present.
    s_mask_src.valid = 0;
    s_mask_ctr.valid = 0;
    // fbo is returned unchanged on each path, whether or not a source was noted.
    if ((!s_bcls_on && !s_pfx_depth_on) || fbo == 0 || tex == 0 || surface_w <= 0 || surface_h <= 0) return fbo;
    GLuint rb = 0;
    int32_t tw = 0, th = 0;
    if (!pfx_surface_of(fbo, &rb, &tw, &th) || rb == 0) {
        s_mask_src.rb = 0;
        return fbo;
    }
    pfx_rect_px(&s_mask_src, tw, th, surface_w, surface_h, x, y, w, h);
    s_mask_src.rb = rb;
    s_mask_src.fbo = fbo;
    s_mask_src.valid = 1;
    return fbo;
}

void postfx_forget_centre(void) { s_mask_ctr.valid = 0; }

void postfx_note_centre(GLuint fbo, int32_t surface_w, int32_t surface_h, int32_t x, int32_t y, int32_t w, int32_t h,
                        float band_x0, float band_x1)
{
    // The centre is used by pfx_make_input only when the main source is valid too; alone it has no
    // effect.
    s_mask_ctr.valid = 0;
    GLuint rb = 0;
    int32_t tw = 0, th = 0;
    if (!pfx_surface_of(fbo, &rb, &tw, &th) || rb == 0 || surface_w <= 0 || surface_h <= 0) return;
    pfx_rect_px(&s_mask_ctr, tw, th, surface_w, surface_h, x, y, w, h);
    s_mask_ctr.rb = rb;
    s_mask_ctr.fbo = fbo;
    s_mask_ctr.valid = 1;
    s_mask_ctr_x0 = band_x0;
    s_mask_ctr_x1 = band_x1;
}

//---- settings -----------------------------------------------------------------------------------------
void pfx_mask_wanted_update(void)
{
    const bool user = s_pfx_user_path[0] != '\0';
    const bool any = s_bloom > 0.0f || user || s_post_aa == 1 || s_post_aa == 2;
    // The projection behind u_proj is asked for as soon as any effect is set, whether or not its
    // shaders read it.
    gte_postfx_projection_enable(any ? 1 : 0);
    const auto uses = [](int32_t stage, bool depth) {
        const PfxStage& st = s_pfx[stage];
        // An unloaded stage answers no, because its chain does not say yet what it reads.
        return st.loaded && !st.failed && (depth ? st.chain.uses_depth : st.chain.uses_mask);
    };
    // Bloom asks for the mask by its strength alone, since its chain is loaded only at the first
    // present and the marks must already be in the stencil by then.
    const bool mask = s_bloom > 0.0f || (user && uses(1, false)) || (s_post_aa == 1 && uses(2, false)) ||
                      (s_post_aa == 2 && uses(3, false));
    s_pfx_depth_on = ((s_bloom > 0.0f && uses(0, true)) || (user && uses(1, true)) ||
                      (s_post_aa == 1 && uses(2, true)) || (s_post_aa == 2 && uses(3, true)))
                         ? 1
                         : 0;
    // Glow marking is one of the reasons for s_pgxp_render_wanted. The expression is the same as
    // in wanted_update in gl_pgxp_settings.cpp, and the two have to be changed together.
    if ((mask ? 1 : 0) != s_bcls_on) {
        s_bcls_on = mask ? 1 : 0;
        s_pgxp_render_wanted = (s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam != 0 || s_bcls_on) ? 1 : 0;
    }
}

// Deletes one stage's per-pass GL objects (with the context) and forgets them.
static void pfx_stage_release_gl(PfxStage& st, bool with_gl)
{
    for (int32_t i = 0; i < PFX_MAX_PASSES; ++i) {
        // Without the context the names can no longer be deleted and are simply forgotten.
        if (with_gl) {
            if (st.program[i] != 0 && p_glDeleteProgram != nullptr) p_glDeleteProgram(st.program[i]);
            GLuint fbos[3] = {st.out_fbo[i], st.down_fbo[i], st.hist_fbo[i]};
            GLuint texs[3] = {st.out_tex[i], st.down_tex[i], st.hist_tex[i]};
            for (GLuint f : fbos)
                if (f != 0) p_glDeleteFramebuffers(1, &f);
            for (GLuint t : texs)
                if (t != 0) p_glDeleteTextures(1, &t);
        }
        // The zeros are what makes pfx_run_pass compile and pfx_target allocate again, so they are
        // set in both cases.
        st.program[i] = st.out_tex[i] = st.out_fbo[i] = st.down_tex[i] = st.down_fbo[i] = 0;
        st.hist_tex[i] = st.hist_fbo[i] = 0;
        st.out_w[i] = st.out_h[i] = st.down_w[i] = st.down_h[i] = st.hist_w[i] = st.hist_h[i] = 0;
        for (GLint& l : st.loc[i]) l = -1;
    }
}

void gl_renderer_set_post_shader(const char* path)
{
    gl_context_take("post_shader");
    if (!s_pfx_user_env) {
        const char* env = std::getenv("PSX_POST_SHADER");
        // A variable that is set but empty counts too, and keeps the preset off whatever path is
        // passed in. Once taken it is not read again.
        if (env != nullptr) {
            copy_text(s_pfx_user_path, sizeof s_pfx_user_path, env);
            s_pfx_user_env = 1;
        }
    }
    if (!s_pfx_user_env) {
        PfxStage& st = s_pfx[1];
        // GL objects go before the chain is freed, and both flags are cleared, so passing the same
        // path again reloads the file even after a failure.
        pfx_stage_release_gl(st, s_ctx != nullptr);
        pfx_chain_free(&st.chain);
        st.loaded = st.failed = 0;
        st.first_run = 0;
        copy_text(s_pfx_user_path, sizeof s_pfx_user_path, path);
    }
    // Parsed right away so that the status text is ready and the update below can see whether the
    // preset reads mask or depth. With the path from the environment this happens on the first
    // call only.
    if (s_pfx_user_path[0] != '\0' && !s_pfx[1].loaded && !s_pfx[1].failed) pfx_stage_load(1);
    pfx_mask_wanted_update();
}

int32_t gl_renderer_post_shader_loaded(void)
{
    gl_context_take("post_shader");
    // Before the first present this means parsed; a pass that fails to compile later turns the
    // answer to 0.
    return s_pfx[1].loaded && !s_pfx[1].failed ? 1 : 0;
}

// The test is written as a negation so that NaN also ends up as 0.
static float bloom_clamp(float v) { return !(v > 0.0f) ? 0.0f : (v > 2.0f ? 2.0f : v); }

void gl_renderer_set_bloom(float strength)
{
    gl_context_take("set_bloom");
    if (s_bloom_env < 0) {
        const char* env = std::getenv("PSX_BLOOM");
        // Read on the first call only. Unlike PSX_POST_SHADER, an empty value counts as absent.
        s_bloom_env = env != nullptr && env[0] != '\0' ? 1 : 0;
        if (s_bloom_env) s_bloom_env_value = std::strtof(env, nullptr);
    }
    // When present, the environment value wins over the argument on each call. Text that is not a
    // number is read as 0 and turns bloom off.
    s_bloom = bloom_clamp(s_bloom_env ? s_bloom_env_value : strength);
    pfx_mask_wanted_update();
}

float gl_renderer_get_bloom(void) { return s_bloom; }

void gl_renderer_bloom_debug(float strength, float threshold, double /*time*/, GlBloomStats* record)
{
    gl_context_take("bloom_debug");
    // Values outside 0 to 2, NaN among them, leave the strength alone, so a caller can pass -1
    // just to read the record. This path does not consult PSX_BLOOM.
    if (strength >= 0.0f && strength <= 2.0f) {
        s_bloom = strength;
        pfx_mask_wanted_update();
    }
    // Zero or less keeps the current threshold.
    if (threshold > 0.0f) s_bloom_thr = threshold;
    if (record != nullptr) {
        record->strength = s_bloom;
        record->threshold = s_bloom_thr;
        record->passes = s_bloom_passes;
        record->timed = s_bloom_us_n;
        record->us_mean = s_bloom_us_n ? static_cast<double>(s_bloom_us_sum) / static_cast<double>(s_bloom_us_n) : 0.0;
        record->gen_us_mean =
            s_bloom_gus_n ? static_cast<double>(s_bloom_gus_sum) / static_cast<double>(s_bloom_gus_n) : 0.0;
        record->gen_timed = s_bloom_gus_n;
        record->reused = s_pfx_reused;
    }
    s_bloom_us_n = s_bloom_us_sum = s_bloom_gus_n = s_bloom_gus_sum = 0;
}

int32_t gl_renderer_set_post_aa(int32_t mode)
{
    gl_context_take("post_aa");
    // An unknown mode switches anti-aliasing off, and the result is 1 regardless.
    s_post_aa = mode >= 0 && mode <= 2 ? mode : 0;
    return 1;
}

int32_t gl_renderer_post_aa(void)
{
    gl_context_take("post_aa");
    return s_post_aa;
}

uint64_t gl_renderer_post_aa_passes(void)
{
    gl_context_take("post_aa_stats");
    return s_paa_passes;
}

// No time is measured for these stages, so the answer is a constant.
double gl_renderer_post_aa_gpu_us(void) { return 0.0; }

//---- live uniforms ------------------------------------------------------------------------------------
void psx_host_set_post_uniform(const char* name, float v0, float v1, float v2, float v3)
{
    // A name of 32 characters or more is refused rather than cut, since a shortened name could
    // match a different uniform. The limit leaves room for 31 characters and the terminator.
    if (name == nullptr || name[0] == '\0' || std::strlen(name) >= 32) return;
    const float v[4] = {v0, v1, v2, v3};
    // One value that is not finite rejects the whole call, and this is settled before the lock is
    // taken.
    for (float f : v)
        if (!std::isfinite(f)) return;
    live_lock();
    int32_t i = 0;
    while (i < s_pfx_nlive && std::strcmp(s_pfx_live[i].name, name) != 0) ++i;
    // With 16 names stored a new one is dropped without notice, but known names can still be
    // changed.
    if (i < s_pfx_nlive || s_pfx_nlive < 16) {
        if (i == s_pfx_nlive) {
            // The name is written before the count grows; as both happen under the lock, a reader
            // sees the entry complete or not at all.
            copy_text(s_pfx_live[i].name, sizeof s_pfx_live[i].name, name);
            s_pfx_nlive++;
        }
        std::memcpy(s_pfx_live[i].v, v, sizeof v);
    }
    live_unlock();
}

//---- diagnostics --------------------------------------------------------------------------------------
// Appends s escaped for JSON; false when it does not fit.
static bool json_str(char* buf, size_t size, size_t* at, const char* s)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(s); *c != 0; ++c) {
        char piece[8];
        int n = 0;
        if (*c == '"' || *c == '\\') n = std::snprintf(piece, sizeof piece, "\\%c", *c);
        else if (*c < 32) n = std::snprintf(piece, sizeof piece, "\\u%04x", *c);
        else n = std::snprintf(piece, sizeof piece, "%c", *c);
        // Using >= keeps one byte for the terminator: with size 10 and 9 bytes written, one more
        // character is refused.
        if (*at + static_cast<size_t>(n) >= size) return false;
        std::memcpy(buf + *at, piece, static_cast<size_t>(n));
        *at += static_cast<size_t>(n);
    }
    buf[*at] = '\0';
    return true;
}

static bool json_raw(char* buf, size_t size, size_t* at, const char* fmt, double v = 0.0)
{
    const int n = std::snprintf(buf + *at, size - *at, fmt, v);
    // snprintf returns the length it needed, so a cut result shows up as reaching size. at is not
    // moved then, but the buffer may hold a partial piece that the caller must discard.
    if (n < 0 || *at + static_cast<size_t>(n) >= size) return false;
    *at += static_cast<size_t>(n);
    return true;
}

int32_t gl_renderer_post_shader_debug(char* buf, int32_t size)
{
    gl_context_take("post_shader_debug");
    if (buf == nullptr || size <= 0) return 0;
    PfxLiveUniform live[16];
    live_lock();
    const int32_t n = s_pfx_nlive;
    // The table is copied under the lock and formatted after it, so writers do not spin while text
    // is being produced.
    std::memcpy(live, s_pfx_live, sizeof live);
    live_unlock();
    const size_t cap = static_cast<size_t>(size);
    size_t at = 0;
    buf[0] = '\0';
    // Produces the members without the outer braces, leaving the caller to wrap them. The chain of
    // && stops at the first piece that does not fit.
    bool ok = json_raw(buf, cap, &at, "\"path\":\"") && json_str(buf, cap, &at, s_pfx_user_path) &&
              json_raw(buf, cap, &at, "\",\"status\":\"") && json_str(buf, cap, &at, s_pfx_user_status) &&
              json_raw(buf, cap, &at, "\",\"uniforms\":{");
    for (int32_t i = 0; ok && i < n; ++i) {
        ok = json_raw(buf, cap, &at, i ? ",\"" : "\"") && json_str(buf, cap, &at, live[i].name) &&
             json_raw(buf, cap, &at, "\":[");
        // Nine significant digits are enough to read back the same float.
        for (int32_t k = 0; ok && k < 4; ++k) ok = json_raw(buf, cap, &at, k ? ",%.9g" : "%.9g", live[i].v[k]);
        ok = ok && json_raw(buf, cap, &at, "]");
    }
    ok = ok && json_raw(buf, cap, &at, "}");
    // All or nothing: text that does not fit gives an empty string and 0 rather than broken JSON.
    // Otherwise the result is the length without the terminator.
    if (!ok) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(at);
}

//---- teardown -----------------------------------------------------------------------------------------
void postfx_release(bool with_gl)
{
    // The parsed chains and the settings are kept, so with a new context the programs and textures
    // are built again at first use.
    for (PfxStage& st : s_pfx) pfx_stage_release_gl(st, with_gl);
    if (with_gl) {
        GLuint fbos[] = {s_post_copy_fbo, s_mask_fbo, s_depth_fbo, s_smask[0].fbo, s_smask[1].fbo,
                         s_sdepth[0].fbo, s_sdepth[1].fbo};
        GLuint texs[] = {s_post_copy_tex, s_mask_tex, s_depth_tex, s_smask[0].tex, s_smask[1].tex,
                         s_sdepth[0].tex, s_sdepth[1].tex};
        for (GLuint f : fbos)
            if (f != 0) p_glDeleteFramebuffers(1, &f);
        for (GLuint t : texs)
            if (t != 0) p_glDeleteTextures(1, &t);
        GLuint progs[] = {s_mask_prog, s_mask_map_prog, s_depth_map_prog};
        for (GLuint p : progs)
            if (p != 0 && p_glDeleteProgram != nullptr) p_glDeleteProgram(p);
    }
    s_post_copy_tex = s_post_copy_fbo = s_mask_tex = s_mask_fbo = s_depth_tex = s_depth_fbo = 0;
    s_post_copy_w = s_post_copy_h = s_mask_w = s_mask_h = s_mask_ok = s_depth_w = s_depth_h = s_depth_ok = 0;
    // Also clears the remembered buffers and sizes, so a new surface that happens to get an old
    // name is not taken for the one already set up.
    s_smask[0] = s_smask[1] = s_sdepth[0] = s_sdepth[1] = PfxSurfSlot{};
    s_mask_prog = s_mask_map_prog = s_depth_map_prog = 0;
    s_mask_src.valid = s_mask_ctr.valid = 0;
    // Stays off until pfx_mask_wanted_update runs again; until then u_proj depends on what
    // gte_postfx_projection_read still returns.
    gte_postfx_projection_enable(0);
}

void postfx_reset_for_tests(void)
{
    // Makes no GL calls and keeps the object names; postfx_release deals with those.
    for (PfxStage& st : s_pfx) {
        pfx_chain_free(&st.chain);
        st.loaded = st.failed = 0;
        st.first_run = 0;
    }
    s_pfx_user_path[0] = '\0';
    s_pfx_user_status[0] = '\0';
    s_pfx_user_env = 0;
    s_bloom = 0.0f;
    s_bloom_thr = 0.55f;
    s_post_aa = 0;
    // Back to not read, so the next gl_renderer_set_bloom looks at the environment again.
    s_bloom_env = -1;
    live_lock();
    s_pfx_nlive = 0;
    live_unlock();
    s_pfx_builds = s_pfx_reused = s_bloom_passes = s_paa_passes = 0;
}
