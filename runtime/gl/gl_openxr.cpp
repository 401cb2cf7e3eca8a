// gl_openxr.cpp - the OpenGL side of VR: the plug-in services over the VR
// interface, the callbacks that copy the published stereo eyes (with their
// overlay surfaces) and the flat picture into the interface's swapchain
// images, the colour conversion for linear and sRGB swapchains, and what the
// desktop window mirrors of a running session.
//
// Design notes
//  (1) Every service first takes the GL context back, then refuses while a
//      render pass runs where the VR interface could observe the pass's
//      half-made state; a refusal is 0 and changes nothing.
//  (2) The native surface (the flat picture as a virtual screen) and the
//      stereo frame never mix: while the native surface is on, a VR frame
//      cannot begin. Settings are checked in full before any is stored.
//  (3) A frame submits eye images only when a new pair was published since
//      it began (s_xr_begin_pair), so one pair is never shown twice as new.
//  (4) The copy callbacks and the overlay drawing save the GL state they
//      touch and put it back, failed or not: they run inside the VR
//      interface's frame end, between the renderer's own draws.
//  (5) Overlay placement is plain arithmetic (xr_surface_vertices), kept
//      apart from GL so it can be checked on its own.
//  (6) The statistics and surfaces are read through a source that defaults
//      to the VR interface; this build's interface has no runtime, so tests
//      stand in for a working one there.
// Sections: state, source, placement, colour program, overlay surfaces,
// copy callbacks, desktop mirror, services, teardown.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_shaders.h"
#include "psx_diag.h"
#include "psx_openxr.h"

inline constexpr int64_t XR_FORMAT_SRGB8_ALPHA8 = 0x8C43;   // an sRGB swapchain
inline constexpr int32_t XR_VERTEX_BYTES = 24;               // x, y, z, w, u, v as f32

//---- state ---------------------------------------------------------------------------------------------

int32_t  s_native_surface_enabled, s_native_surface_pending;
double   s_native_surface_distance, s_native_surface_width, s_native_surface_units;
int32_t  s_native_surface_rect[4];
uint64_t s_xr_begin_pair;
int32_t  s_xr_mirror = -2;

static GLuint  s_xr_color_prog;                  // colour conversion, 0 until first built
static GLuint  s_xr_native_tex, s_xr_native_fbo; // copy of the window picture
static int32_t s_xr_native_w, s_xr_native_h;
static GLuint  s_xr_surface_program, s_xr_surface_vao, s_xr_surface_vbo;
static GLuint  s_xr_surface_tex[2];              // one per surface slot
static int32_t s_xr_surface_failed;              // the surface program did not build: not tried again

//---- source, see (6) -----------------------------------------------------------------------------------

static const GlXrSource k_interface = {psx_openxr_stats, psx_openxr_surface_get, psx_openxr_begin, psx_openxr_quad,
                                       psx_openxr_end};
static GlXrSource s_src = k_interface;

void gl_openxr_set_source(const GlXrSource* src)
{
    s_src = src != nullptr ? *src : k_interface;
    if (s_src.stats == nullptr) s_src.stats = k_interface.stats;
    if (s_src.surface_get == nullptr) s_src.surface_get = k_interface.surface_get;
    if (s_src.begin == nullptr) s_src.begin = k_interface.begin;
    if (s_src.quad == nullptr) s_src.quad = k_interface.quad;
    if (s_src.end == nullptr) s_src.end = k_interface.end;
}

static PsxOpenXrStats stats_now(void)
{
    PsxOpenXrStats st{};
    s_src.stats(&st);
    return st;
}

//---- placement, see (5) --------------------------------------------------------------------------------

static void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// v rotated by the quaternion q (x, y, z, w); by its inverse when inverse is set.
static void rotate(const float q[4], const float v[3], bool inverse, float out[3])
{
    const float qv[3] = {inverse ? -q[0] : q[0], inverse ? -q[1] : q[1], inverse ? -q[2] : q[2]};
    float t[3], c[3];
    cross(qv, v, t);
    for (float& e : t) e *= 2.0f;
    cross(qv, t, c);
    for (int i = 0; i < 3; i++) out[i] = v[i] + q[3] * t[i] + c[i];
}

int32_t xr_face_axes(const float mid[3], const float pos[3], float right[3], float up[3])
{
    float f[3] = {mid[0] - pos[0], mid[1] - pos[1], mid[2] - pos[2]};
    const float len2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    if (!std::isfinite(len2) || len2 < 0.0004f) return 0;
    const float inv = 1.0f / std::sqrt(len2);
    for (float& e : f) e *= inv;
    const float h = std::sqrt(f[0] * f[0] + f[2] * f[2]);
    if (h > 0.0001f) {
        right[0] = f[2] / h;
        right[1] = 0.0f;
        right[2] = -f[0] / h;
    } else {   // straight above or below: any horizontal axis will do
        right[0] = 1.0f;
        right[1] = right[2] = 0.0f;
    }
    cross(f, right, up);
    return 1;
}

int32_t xr_surface_vertices(const GlXrEye& eye, const float mid[3], const PsxOpenXrSurface& s, float out[36])
{
    const float tl = std::tan(eye.fov[0]), tr = std::tan(eye.fov[1]);
    const float tu = std::tan(eye.fov[2]), td = std::tan(eye.fov[3]);
    if (!(tr > tl) || !(tu > td)) return 0;
    const bool facing = (s.flag & 1u) != 0;
    float r[3] = {}, u[3] = {};
    if (facing && !xr_face_axes(mid, s.pos, r, u)) return 0;
    static const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; i++) {
        const float cu = corners[i][0], cv = corners[i][1];
        const float lx = (cu - 0.5f) * s.extent1, ly = (cv - 0.5f) * s.extent2;
        float off[3];
        if (facing) {
            for (int k = 0; k < 3; k++) off[k] = lx * r[k] + ly * u[k];
        } else {
            const float local[3] = {lx, ly, 0.0f};
            rotate(s.quat, local, false, off);
        }
        const float rel[3] = {s.pos[0] + off[0] - eye.pos[0], s.pos[1] + off[1] - eye.pos[1],
                              s.pos[2] + off[2] - eye.pos[2]};
        float p[3];
        rotate(eye.quat, rel, true, p);
        if (!std::isfinite(p[2]) || p[2] >= -0.02f) return 0;   // behind or too near the eye
        float* v = out + i * 6;
        v[0] = 2.0f * p[0] / (tr - tl) + p[2] * (tr + tl) / (tr - tl);
        v[1] = 2.0f * p[1] / (tu - td) + p[2] * (tu + td) / (tu - td);
        v[2] = 0.0f;
        v[3] = -p[2];
        v[4] = cu;
        v[5] = cv;
    }
    return 1;
}

//---- colour program ------------------------------------------------------------------------------------

// Output gamma when u_gamma is not 1, then sRGB to linear when u_linear is set.
static const char* const k_fs_color = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform int u_linear;
uniform float u_gamma;
out vec4 frag;
void main() {
    vec4 c = texture(u_tex, v_uv);
    if (u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0) {
        vec3 lo = c.rgb / 12.92;
        vec3 hi = pow((c.rgb + 0.055) / 1.055, vec3(2.4));
        c.rgb = mix(hi, lo, vec3(lessThanEqual(c.rgb, vec3(0.04045))));
    }
    frag = c;
}
)";

static GLuint color_program(void)
{
    if (s_xr_color_prog == 0) s_xr_color_prog = build_program(GL_VS_PRESENT, k_fs_color);
    return s_xr_color_prog;
}

static void set_enable(GLenum cap, GLint on)
{
    if (on) p_glEnable(cap);
    else p_glDisable(cap);
}

// Draws tex over the whole w x h viewport of the bound draw framebuffer
// through the colour program; 0 without the program or the empty array.
static int32_t openxr_color_draw(GLuint tex, int32_t w, int32_t h, int32_t flip, float gamma, int32_t linear)
{
    const GLuint prog = color_program();
    if (prog == 0 || s_present_vao == 0) return 0;
    GLint old_prog = 0, old_vao = 0, vp[4] = {}, unit = 0, mask[4] = {}, old_tex = 0, min_f = 0, mag_f = 0;
    GLint blend = 0, depth = 0, stencil = 0, cull = 0;
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &old_prog);
    p_glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &old_vao);
    p_glGetIntegerv(GL_VIEWPORT, vp);
    p_glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    p_glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    p_glGetIntegerv(GL_BLEND, &blend);
    p_glGetIntegerv(GL_DEPTH_TEST, &depth);
    p_glGetIntegerv(GL_STENCIL_TEST, &stencil);
    p_glGetIntegerv(GL_CULL_FACE, &cull);
    p_glActiveTexture(GL_TEXTURE0);
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &old_tex);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_CULL_FACE);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glViewport(0, 0, w, h);
    p_glUseProgram(prog);
    p_glUniform1i(p_glGetUniformLocation(prog, "u_tex"), 0);
    p_glUniform1i(p_glGetUniformLocation(prog, "u_linear"), linear ? 1 : 0);
    p_glUniform1f(p_glGetUniformLocation(prog, "u_gamma"), gamma);
    if (flip)
        p_glUniform4f(p_glGetUniformLocation(prog, "u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
    else
        p_glUniform4f(p_glGetUniformLocation(prog, "u_uv_rect"), 0.0f, 1.0f, 1.0f, 0.0f);
    p_glBindVertexArray(s_present_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);

    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
    p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(old_tex));
    p_glActiveTexture(static_cast<GLenum>(unit));
    p_glBindVertexArray(static_cast<GLuint>(old_vao));
    p_glUseProgram(static_cast<GLuint>(old_prog));
    p_glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glColorMask(mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0);
    if (blend) p_glEnable(GL_BLEND);
    if (depth) p_glEnable(GL_DEPTH_TEST);
    if (stencil) p_glEnable(GL_STENCIL_TEST);
    if (cull) p_glEnable(GL_CULL_FACE);
    return 1;
}

//---- overlay surfaces ----------------------------------------------------------------------------------

// The position of the surface vertex stage is mirrored vertically: eye
// images keep their first line at GL row 0.
static const char* const k_vs_surface = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
}
)";

static const char* const k_fs_surface = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
out vec4 frag;
void main() { frag = texture(u_tex, v_uv); }
)";

// The GL state the overlay drawing changes, saved around it, see (4).
struct XrSavedState {
    GLint prog, vao, array_buf, unit, tex, draw_fbo, vp[4], mask[4];
    GLint blend_src_rgb, blend_dst_rgb, blend_src_a, blend_dst_a, blend_eq_rgb, blend_eq_a;
    GLint unpack_align, unpack_buf, unpack_row, unpack_skip_rows, unpack_skip_px;
    GLint blend, depth, stencil, cull, scissor, srgb;
};

static void save_state(XrSavedState* s)
{
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &s->prog);
    p_glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vao);
    p_glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s->array_buf);
    p_glGetIntegerv(GL_ACTIVE_TEXTURE, &s->unit);
    p_glActiveTexture(GL_TEXTURE0);
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->tex);
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_fbo);
    p_glGetIntegerv(GL_VIEWPORT, s->vp);
    p_glGetIntegerv(GL_COLOR_WRITEMASK, s->mask);
    p_glGetIntegerv(GL_BLEND_SRC_RGB, &s->blend_src_rgb);
    p_glGetIntegerv(GL_BLEND_DST_RGB, &s->blend_dst_rgb);
    p_glGetIntegerv(GL_BLEND_SRC_ALPHA, &s->blend_src_a);
    p_glGetIntegerv(GL_BLEND_DST_ALPHA, &s->blend_dst_a);
    p_glGetIntegerv(GL_BLEND_EQUATION_RGB, &s->blend_eq_rgb);
    p_glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s->blend_eq_a);
    p_glGetIntegerv(GL_UNPACK_ALIGNMENT, &s->unpack_align);
    p_glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buf);
    p_glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s->unpack_row);
    p_glGetIntegerv(GL_UNPACK_SKIP_ROWS, &s->unpack_skip_rows);
    p_glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &s->unpack_skip_px);
    p_glGetIntegerv(GL_BLEND, &s->blend);
    p_glGetIntegerv(GL_DEPTH_TEST, &s->depth);
    p_glGetIntegerv(GL_STENCIL_TEST, &s->stencil);
    p_glGetIntegerv(GL_CULL_FACE, &s->cull);
    p_glGetIntegerv(GL_SCISSOR_TEST, &s->scissor);
    p_glGetIntegerv(GL_FRAMEBUFFER_SRGB, &s->srgb);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_CULL_FACE);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_FRAMEBUFFER_SRGB);
}

static void restore_state(const XrSavedState& s)
{
    p_glUseProgram(static_cast<GLuint>(s.prog));
    p_glBindVertexArray(static_cast<GLuint>(s.vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.array_buf));
    p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex));
    p_glActiveTexture(static_cast<GLenum>(s.unit));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_fbo));
    p_glViewport(s.vp[0], s.vp[1], s.vp[2], s.vp[3]);
    p_glColorMask(s.mask[0] != 0, s.mask[1] != 0, s.mask[2] != 0, s.mask[3] != 0);
    p_glBlendFuncSeparate(static_cast<GLenum>(s.blend_src_rgb), static_cast<GLenum>(s.blend_dst_rgb),
                          static_cast<GLenum>(s.blend_src_a), static_cast<GLenum>(s.blend_dst_a));
    p_glBlendEquationSeparate(static_cast<GLenum>(s.blend_eq_rgb), static_cast<GLenum>(s.blend_eq_a));
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.unpack_buf));
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpack_align);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, s.unpack_row);
    p_glPixelStorei(GL_UNPACK_SKIP_ROWS, s.unpack_skip_rows);
    p_glPixelStorei(GL_UNPACK_SKIP_PIXELS, s.unpack_skip_px);
    set_enable(GL_BLEND, s.blend);
    set_enable(GL_DEPTH_TEST, s.depth);
    set_enable(GL_STENCIL_TEST, s.stencil);
    set_enable(GL_CULL_FACE, s.cull);
    set_enable(GL_SCISSOR_TEST, s.scissor);
    set_enable(GL_FRAMEBUFFER_SRGB, s.srgb);
}

// The surface program, vertex array, buffer and slot textures; 0 when the
// program cannot be built.
static int32_t surface_objects(void)
{
    if (s_xr_surface_program == 0 && !s_xr_surface_failed) {
        s_xr_surface_program = build_program(k_vs_surface, k_fs_surface);
        s_xr_surface_failed = s_xr_surface_program == 0;
    }
    if (s_xr_surface_program == 0) return 0;
    if (s_xr_surface_vao == 0) p_glGenVertexArrays(1, &s_xr_surface_vao);
    if (s_xr_surface_vbo == 0) p_glGenBuffers(1, &s_xr_surface_vbo);
    for (GLuint& t : s_xr_surface_tex)
        if (t == 0) p_glGenTextures(1, &t);
    return 1;
}

int32_t openxr_surface_draw(int32_t eye)
{
    PsxOpenXrSurface surf[2]{};
    bool have[2];
    for (uint32_t i = 0; i < 2; i++) have[i] = s_src.surface_get(i, &surf[i]) != 0;
    if (!have[0] && !have[1]) return 1;
    if (eye < 0 || eye > 1) return 0;
    const GlStereoPair& pair = s_stereo_pair[s_stereo_current];
    if (pair.eye_fbo[eye] == 0) return 0;

    const PsxOpenXrStats st = stats_now();
    XrSavedState saved{};
    save_state(&saved);
    if (!surface_objects()) {
        restore_state(saved);
        return 0;
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pair.eye_fbo[eye]);
    p_glViewport(0, 0, pair.eye_w[eye], pair.eye_h[eye]);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glEnable(GL_BLEND);
    p_glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glUseProgram(s_xr_surface_program);
    p_glUniform1i(p_glGetUniformLocation(s_xr_surface_program, "u_tex"), 0);
    p_glBindVertexArray(s_xr_surface_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, XR_VERTEX_BYTES, reinterpret_cast<const void*>(0));
    p_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, XR_VERTEX_BYTES, reinterpret_cast<const void*>(16));
    p_glEnableVertexAttribArray(0);
    p_glEnableVertexAttribArray(1);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    p_glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

    GlXrEye view{};
    std::memcpy(view.pos, st.eye_pose[eye], sizeof view.pos);
    std::memcpy(view.quat, st.eye_pose[eye] + 3, sizeof view.quat);
    std::memcpy(view.fov, st.eye_fov[eye], sizeof view.fov);
    const float mid[3] = {(st.eye_pose[0][0] + st.eye_pose[1][0]) * 0.5f, (st.eye_pose[0][1] + st.eye_pose[1][1]) * 0.5f,
                          (st.eye_pose[0][2] + st.eye_pose[1][2]) * 0.5f};
    for (int32_t i = 0; i < 2; i++) {
        float verts[36];
        if (!have[i] || surf[i].pixels == nullptr || !xr_surface_vertices(view, mid, surf[i], verts)) continue;
        gl_tex_params(s_xr_surface_tex[i], GL_LINEAR);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(surf[i].width),
                       static_cast<GLsizei>(surf[i].height), 0, GL_RGBA, GL_UNSIGNED_BYTE, surf[i].pixels);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STREAM_DRAW);
        p_glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    restore_state(saved);
    return 1;
}

//---- copy callbacks, see (4) ---------------------------------------------------------------------------

// The bindings and enables a copy changes, and its temporary framebuffer.
struct XrCopy {
    GLint  scissor, srgb, read_fbo, draw_fbo, read_buf;
    GLuint fbo;
};

// Saves, then makes a framebuffer over target and binds it for drawing;
// 0 (everything restored) when it is not complete.
static int32_t copy_open(XrCopy* c, uint32_t target)
{
    p_glGetIntegerv(GL_SCISSOR_TEST, &c->scissor);
    p_glGetIntegerv(GL_FRAMEBUFFER_SRGB, &c->srgb);
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &c->read_fbo);
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &c->draw_fbo);
    p_glGetIntegerv(GL_READ_BUFFER, &c->read_buf);
    c->fbo = 0;
    p_glGenFramebuffers(1, &c->fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c->fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_FRAMEBUFFER_SRGB);
    return 1;
}

static void copy_close(const XrCopy& c)
{
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(c.read_fbo));
    p_glReadBuffer(static_cast<GLenum>(c.read_buf));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(c.draw_fbo));
    set_enable(GL_SCISSOR_TEST, c.scissor);
    set_enable(GL_FRAMEBUFFER_SRGB, c.srgb);
    if (c.fbo != 0) p_glDeleteFramebuffers(1, &c.fbo);
}

int32_t openxr_copy_eye(int32_t eye, uint32_t target, int32_t w, int32_t h)
{
    if (eye < 0 || eye > 1 || target == 0 || w < 1 || h < 1 || s_ctx == nullptr) return 0;
    const GlStereoPair& p = s_stereo_pair[s_stereo_current];
    if (!s_stereo_valid || p.eye_fbo[eye] == 0) return 0;
    if (!openxr_surface_draw(eye)) return 0;
    const int64_t format = stats_now().swapchain_format;
    XrCopy c{};
    int32_t ok = copy_open(&c, target);
    if (ok) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.eye_fbo[eye]);
        p_glReadBuffer(GL_COLOR_ATTACHMENT0);
        if (format == XR_FORMAT_SRGB8_ALPHA8 && s_present_gamma == 1.0f)
            p_glBlitFramebuffer(0, p.eye_h[eye], p.eye_w[eye], 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        else
            ok = openxr_color_draw(p.eye_tex[eye], w, h, 1, s_present_gamma, format != XR_FORMAT_SRGB8_ALPHA8);
        p_glFlush();
    }
    copy_close(c);
    return ok;
}

int32_t openxr_copy_native(const void*, uint32_t target, int32_t w, int32_t h)
{
    if (target == 0 || w < 1 || h < 1 || s_ctx == nullptr) return 0;
    gl_drain_errors();
    const int64_t format = stats_now().swapchain_format;
    const int32_t* r = s_native_surface_rect;
    XrCopy c{};
    int32_t ok = copy_open(&c, target);
    if (ok) {
        // No present thread in this build: the picture is the back buffer.
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glReadBuffer(GL_BACK);
        if (format == XR_FORMAT_SRGB8_ALPHA8) {
            p_glBlitFramebuffer(r[0], r[1], r[0] + r[2], r[1] + r[3], 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else if (r[2] > 0 && r[3] > 0 &&
                   pass_make_color_fbo(&s_xr_native_tex, nullptr, &s_xr_native_fbo, &s_xr_native_w, &s_xr_native_h,
                                       r[2], r[3], GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false)) {
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_xr_native_fbo);
            p_glBlitFramebuffer(r[0], r[1], r[0] + r[2], r[1] + r[3], 0, 0, r[2], r[3], GL_COLOR_BUFFER_BIT,
                                GL_NEAREST);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.fbo);
            ok = openxr_color_draw(s_xr_native_tex, w, h, 0, 1.0f, 1);
        } else {
            ok = 0;
        }
        p_glFlush();
    }
    copy_close(c);
    bool errors = false;
    for (int i = 0; i < 64 && p_glGetError() != GL_NO_ERROR; i++) errors = true;
    return ok && !errors ? 1 : 0;
}

//---- desktop mirror ------------------------------------------------------------------------------------

int32_t xr_mirror_parse(const char* v)
{
    if (v == nullptr || v[0] == '\0') return 1;
    if (v[0] == '0') return 0;
    if (std::strcmp(v, "sbs") == 0 || std::strcmp(v, "both") == 0 || std::strcmp(v, "2") == 0) return 2;
    if (std::strcmp(v, "right") == 0 || std::strcmp(v, "r") == 0 || std::strcmp(v, "3") == 0) return 3;
    return 1;
}

int32_t xr_mirror_active(void)
{
    if (s_xr_mirror == -2) s_xr_mirror = xr_mirror_parse(std::getenv("PSX_VR_DESKTOP_MIRROR"));
    if (s_xr_mirror == 0) return 0;
    return stats_now().running != 0 ? 1 : 0;
}

void xr_mirror_forget(void) { s_xr_mirror = -2; }

//---- services, see (1) ---------------------------------------------------------------------------------

int32_t psx_mod_openxr_enable(int32_t on)
{
    gl_context_take("openxr_enable");
    if (s_pass_active || stats_now().frame_open) return 0;
    return psx_openxr_enable(on);
}

uint64_t psx_mod_openxr_recenter(void)
{
    gl_context_take("openxr_recenter");
    return psx_openxr_recenter();
}

// The VR interface takes its quad for the current frame without values: the
// three are accepted here for the plug-in API and not passed on.
int32_t psx_mod_openxr_quad(double, double, double)
{
    gl_context_take("openxr_quad");
    if (s_pass_active) return 0;
    return s_src.quad();
}

int32_t psx_mod_openxr_surface(const PsxOpenXrSurface* surface)
{
    gl_context_take("openxr_surface");
    if (s_pass_active) return 0;
    return psx_openxr_surface(surface);
}

int32_t psx_mod_openxr_native_surface(double distance, double width, double units)
{
    gl_context_take("openxr_native_surface");
    const PsxOpenXrStats st = stats_now();
    if (!st.compiled || st.frame_open || s_pass_active) return 0;
    if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
    if (distance == 0.0) {
        s_native_surface_distance = distance;
        s_native_surface_width = width;
        s_native_surface_units = units;
        s_native_surface_enabled = 0;
        return 1;
    }
    if (distance < 0.25 || distance > 20.0 || !(width > 0.0) || width > 10.0 || units < 1.0 || units > 65536.0)
        return 0;
    s_native_surface_distance = distance;
    s_native_surface_width = width;
    s_native_surface_units = units;
    s_native_surface_pending = 0;
    s_native_surface_enabled = 1;
    return 1;
}

// The VR interface sizes its frame from the width and height alone; units
// belongs to the plug-in API and is not passed on.
int32_t psx_mod_openxr_begin(int32_t w, int32_t h, double)
{
    gl_context_take("openxr_begin");
    if (s_native_surface_enabled || s_pass_active || gl_renderer_stereo_unavailable() != 0 || w < 1 || w > 1024 ||
        h < 1 || h > 512)
        return 0;
    s_xr_begin_pair = s_stereo_valid ? s_stereo_pair[s_stereo_current].pair_id : 0;
    return s_src.begin(w, h);
}

int32_t psx_mod_openxr_view(uint32_t eye, VrPoseView* out)
{
    gl_context_take("openxr_view");
    return psx_openxr_view(eye, out);
}

int32_t psx_mod_openxr_input(PsxOpenXrInput* io)
{
    gl_context_take("openxr_input");
    if (s_pass_active) return 0;
    return psx_openxr_input(io);
}

int32_t psx_mod_openxr_hands(PsxOpenXrHands* io)
{
    gl_context_take("openxr_hands");
    return psx_openxr_hands(io);
}

int32_t psx_mod_openxr_end(int32_t submit)
{
    gl_context_take("openxr_end");
    const GlStereoPair& p = s_stereo_pair[s_stereo_current];
    const int32_t submit_pair = submit && s_stereo_valid && !s_pass_active && p.pair_id != s_xr_begin_pair ? 1 : 0;
    if (submit_pair) {   // see (3)
        const uint64_t meta[2] = {p.pair_id, p.guest_cycle};
        psx_openxr_pair_metadata(meta);
    }
    return s_src.end(submit_pair, reinterpret_cast<const void*>(&openxr_copy_eye));
}

//---- the native surface at the swap --------------------------------------------------------------------

void openxr_native_note(int32_t path, int32_t vx, int32_t vy, int32_t vw, int32_t vh)
{
    s_native_surface_pending = path >= 0 && path <= 3 && s_native_surface_enabled ? 1 : 0;
    s_native_surface_rect[0] = vx;
    s_native_surface_rect[1] = vy;
    s_native_surface_rect[2] = vw;
    s_native_surface_rect[3] = vh;
}

// The native path's frame: 512 x 240 (its units belong to the plug-in API),
// a quad of the set distance and width at the picture's aspect, and the
// window rectangle through openxr_copy_native.
void openxr_native_submit(void)
{
    if (!s_native_surface_enabled || !s_native_surface_pending || s_pass_active) return;
    s_native_surface_pending = 0;
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const int32_t* r = s_native_surface_rect;
    if (r[0] < 0 || r[1] < 0 || r[2] < 1 || r[3] < 1 || r[0] + r[2] > ww || r[1] + r[3] > wh) return;
    if (!s_src.begin(512, 240)) return;
    // The interface takes the quad (distance, width, width x h / w) for the
    // open frame without values in this build.
    if (s_src.quad()) {
        const uint64_t frame = s_frame_count;
        psx_openxr_native_metadata(&frame);
        s_src.end(1, reinterpret_cast<const void*>(&openxr_copy_native));
    } else {
        s_src.end(0, nullptr);
    }
}

//---- teardown ------------------------------------------------------------------------------------------

void gl_openxr_release(bool with_gl)
{
    if (with_gl) {
        for (GLuint& t : s_xr_surface_tex)
            if (t != 0) p_glDeleteTextures(1, &t);
        if (s_xr_surface_program != 0) p_glDeleteProgram(s_xr_surface_program);
        if (s_xr_surface_vbo != 0) p_glDeleteBuffers(1, &s_xr_surface_vbo);
        if (s_xr_surface_vao != 0) p_glDeleteVertexArrays(1, &s_xr_surface_vao);
        if (s_xr_color_prog != 0) p_glDeleteProgram(s_xr_color_prog);
        if (s_xr_native_fbo != 0) p_glDeleteFramebuffers(1, &s_xr_native_fbo);
        if (s_xr_native_tex != 0) p_glDeleteTextures(1, &s_xr_native_tex);
    }
    s_xr_surface_tex[0] = s_xr_surface_tex[1] = 0;
    s_xr_surface_program = s_xr_surface_vbo = s_xr_surface_vao = 0;
    s_xr_surface_failed = 0;
    s_xr_color_prog = 0;
    s_xr_native_fbo = s_xr_native_tex = 0;
    s_xr_native_w = s_xr_native_h = 0;
    s_native_surface_enabled = s_native_surface_pending = 0;
    s_xr_begin_pair = 0;
}
