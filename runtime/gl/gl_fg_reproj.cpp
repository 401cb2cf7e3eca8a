// gl_fg_reproj.cpp - frame generation by reprojection: the presented images
// of the last two recorded frames are kept, a per-pixel depth and class map
// is rasterised from each frame's recorded triangles and projection sources,
// and the image is warped to the generated frame's phase with a pixel-sized
// grid mesh, one rigid 3D motion per camera-fit view.
//
// Design notes
//  (1) Maps are RGBA32F at twice the display size; a texel holds (1/z,
//      class, view, 1), 0 where nothing was drawn. Classes: 0 take the
//      source image, 1 warp with its depth, 2 keep the base image, 3 fill
//      from the other frame (a moving HUD element the replay draws again),
//      4 warp as far background (1/z = 1e-6).
//  (2) The depth maps are built once per flip and shared by every generated
//      frame of it (keyed by list, flip and width); the warp itself is one
//      attribute-less draw of w x h x 6 vertices, with no read-back.
//  (3) A warped cell stretched beyond 1.5 pixels is a disocclusion, not a
//      surface: it is dropped, and the pixels show the base image or the
//      second warp (drawn only into the stencil holes of the first) or the
//      fill.
//  (4) Every failure after the programs exist restores the viewport and the
//      enables and returns 0, so the composition falls back to the newer
//      image with a full replay; a program that will not build switches
//      reprojection off.
// Render thread only.
// Sections: state, programs, scratch, depth scale and objects, previous-frame
// images, depth maps, warp and fill, resources.
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"

//---- state ---------------------------------------------------------------------------------------------

enum : int32_t { GL_SITE_RP = 15111 };   // flushes before the previous-frame copy

// Two capture slots, each an image with its size, scale S and the index of the list it was taken
// from. An index of -1 marks a slot with no usable capture, since 0 is a real list. s_rp_ls_new
// names the slot written last, so s_rp_ls_new ^ 1 is the one to overwrite next.
uint32_t s_rp_ls_tex[2], s_rp_ls_fbo[2];
int32_t  s_rp_ls_w[2], s_rp_ls_h[2], s_rp_ls_S[2], s_rp_ls_li[2] = {-1, -1}, s_rp_ls_new;
// Counters: frames finished, calls that returned 0, and frames where the older image was warped
// first.
uint64_t s_rp_frames, s_rp_fallback, s_rp_older_frames;
uint32_t s_rp_zn;
double   s_rp_t_z, s_rp_t_w;
float    s_rp_pzs_last = 1.0f;
int32_t  s_rp_dbg, s_rp_noprev;
uint8_t* s_rp_needle;
uint32_t s_rp_needle_n, s_rp_needle_cap;

// The texture, framebuffer and depth-stencil renderbuffer live and die together through map_make
// and map_free. The size and key say whether the contents can be reused, and resetting the struct
// to zeros also invalidates them.
struct RpMap {                 // a depth and class map
    GLuint tex, fbo, rb;
    int32_t w, h;
    uint64_t key;              // 0 = none
};
static RpMap s_rp_z, s_rp_z2;  // the source list's and the other list's

// x and y are map pixels, so twice display pixels. iz is 1/z, and 0 for content that has no depth
// to warp with. cls and view are the same on all three vertices of a triangle, which lets the
// shaders pass them flat.
struct RpVertex {              // one depth-pass vertex (20 bytes)
    float x, y, iz, cls, view;
};
static_assert(sizeof(RpVertex) == 20, "the depth-pass vertex is 20 bytes");
// Scratch shared by both maps: s_rp_vn is reset to 0 before each build, and map_draw uploads
// whatever has been pushed since. The capacity is kept between builds.
static RpVertex* s_rp_v;
static uint32_t  s_rp_vcap, s_rp_vn;
static GLuint    s_rp_vao, s_rp_vbo, s_rp_evao;

// Ties a vertex identity to the placement it received in the source list. s_fg_verts is indexed by
// the source list's primitives only, so classify_other has to reach a placement through this
// table.
struct RpSource {              // one vertex source of the source list
    uint32_t id;
    uint8_t kind;
    int8_t view;
};
static RpSource* s_rp_vm;       // sorted by identity
static uint32_t  s_rp_vmcap, s_rp_vmn;
static float*    s_rp_pzr;
static uint32_t  s_rp_pzr_cap;

static GLuint s_rp_zprog, s_rp_wprog, s_rp_rprog;
static GLint  s_rpz_size;
static GLint  s_rpw_z, s_rpw_zsize, s_rpw_zs, s_rpw_grid, s_rpw_size, s_rpw_ox, s_rpw_view, s_rpw_M, s_rpw_dbias,
    s_rpw_src, s_rpw_srcorg, s_rpw_S, s_rpw_dbg;
static GLint  s_rpr_src, s_rpr_z, s_rpr_prev, s_rpr_has_prev, s_rpr_zsize, s_rpr_org, s_rpr_srcorg, s_rpr_S, s_rpr_dbg;

// A view covering less than this share of the largest view is too small to
// warp (a HUD panel, a mirror): its pixels are taken as drawn.
static constexpr float kMinViewShare = 0.15f;

//---- programs ------------------------------------------------------------------------------------------

static const char* k_z_vs = R"(#version 330 core
layout(location = 0) in vec4 a;
layout(location = 1) in float av;
uniform vec2 u_size;
out float v_iz;
flat out float v_cls;
flat out float v_view;
void main() {
    float d = a.z > 0.0 ? clamp((1.0 / a.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a.x / u_size.x * 2.0 - 1.0, a.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    v_iz = a.z;
    v_cls = a.w;
    v_view = av;
}
)";
// The vertex stage outputs w = 1, so v_iz is interpolated linearly across the screen, which is
// exact for 1/z on a plane. Alpha is written as 1 to tell a drawn class 0 texel from a cleared
// one. The depth value is z / 262144 clamped to 0.99999, so background at 1/z = 1e-6 (z = 1000000,
// ratio about 3.8) still passes GL_LESS against the cleared 1.0 yet stays behind nearer surfaces.
static const char* k_z_fs = R"(#version 330 core
in float v_iz;
flat in float v_cls;
flat in float v_view;
out vec4 o;
void main() { o = vec4(v_iz, v_cls, v_view, 1.0); }
)";

// Each grid cell is two triangles made from gl_VertexID alone. With w = 320, vertex 1927 is cell
// 321, corner 1, so its base is pixel (1, 1) and its node (2, 1). Each vertex examines all four
// corners, so the six vertices of a cell agree on v_bad. Corners must be class 1 or 4 and share a
// view, because one rigid motion applies per view. warp() unprojects with centre and H, moves the
// point, then projects it again; the floor on Pt.z (100 for Z = 400, 16 for Z = 40) prevents a
// division near or below zero.
static const char* k_w_vs = R"(#version 330 core
uniform sampler2D u_z;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
uniform float u_dbias;
out vec2 v_src;
flat out float v_bad;
vec3 warp(vec2 p, vec4 z) {
    int k = int(z.z + 0.5);
    vec4 V = u_view[k];
    vec4 r0 = u_M[3 * k], r1 = u_M[3 * k + 1], r2 = u_M[3 * k + 2];
    float Z = 1.0 / z.x;
    vec2 rel = p - u_ox;
    vec3 P = vec3((rel.x - V.x) * Z / V.z, (rel.y - V.y) * Z / V.z, Z);
    vec3 Pt = vec3(dot(r0.xyz, P) + r0.w, dot(r1.xyz, P) + r1.w, dot(r2.xyz, P) + r2.w);
    Pt.z = max(Pt.z, max(16.0, 0.25 * Z));
    return vec3(V.z * Pt.x / Pt.z + V.x + u_ox.x, V.z * Pt.y / Pt.z + V.y + u_ox.y, Pt.z);
}
void main() {
    const vec2 offs[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));
    int cell = gl_VertexID / 6;
    int c = gl_VertexID - cell * 6;
    int gw = int(u_grid.x) - 1;
    vec2 base = vec2(float(cell % gw), float(cell / gw));
    vec2 g[4] = vec2[4](base, base + vec2(1, 0), base + vec2(0, 1), base + vec2(1, 1));
    vec4 z[4];
    ivec2 hi = ivec2(u_zsize) - 1;
    bool bad = false;
    for (int k = 0; k < 4; k++) {
        z[k] = texelFetch(u_z, clamp(ivec2(g[k] * u_zs), ivec2(0), hi), 0);
        bool warpable = abs(z[k].y - 1.0) < 0.5 || abs(z[k].y - 4.0) < 0.5;
        if (!warpable || z[k].x <= 0.0 || z[k].z != z[0].z) bad = true;
    }
    int ci = int(offs[c].x) + 2 * int(offs[c].y);
    vec2 np = g[ci];
    float depth = 1.0;
    if (!bad) {
        vec3 w[4];
        for (int k = 0; k < 4; k++) w[k] = warp(g[k], z[k]);
        float e = max(max(distance(w[0].xy, w[1].xy), distance(w[0].xy, w[2].xy)),
                      max(distance(w[1].xy, w[3].xy), distance(w[2].xy, w[3].xy)));
        if (e > 1.5) bad = true;
        else {
            np = w[ci].xy;
            depth = clamp(w[ci].z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999);
        }
    }
    v_src = g[ci];
    v_bad = bad ? 1.0 : 0.0;
    gl_Position = vec4(np.x / u_size.x * 2.0 - 1.0, np.y / u_size.y * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";
// v_src is the unwarped display position, interpolated across the cell, so at S = 4 one cell still
// picks from 4 x 4 different source pixels. Dropped cells are discarded, which leaves both colour
// and stencil untouched for the second warp. Debug mode 1 paints source coordinates in place of
// the image.
static const char* k_w_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_src;
flat in float v_bad;
out vec4 o;
void main() {
    if (v_bad > 0.5) discard;
    if (u_dbg == 1) { o = vec4(fract(v_src / 32.0), 0.5, 1.0); return; }
    ivec2 t = clamp(ivec2((u_srcorg + v_src) * u_S), ivec2(0), textureSize(u_src, 0) - 1);
    o = texelFetch(u_src, t, 0);
}
)";

// One triangle with corners (-1,-1), (3,-1) and (-1,3) covers the whole viewport without a vertex
// buffer or a diagonal seam.
static const char* k_r_vs = R"(#version 330 core
void main() {
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";
static const char* k_r_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform int u_has_prev;
uniform vec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
out vec4 o;
vec4 at(sampler2D s, vec2 t) { return texelFetch(s, clamp(ivec2(t), ivec2(0), textureSize(s, 0) - 1), 0); }
void main() {
    vec2 p = (gl_FragCoord.xy - u_org) / u_S;
    vec4 z = texelFetch(u_z, clamp(ivec2(2.0 * p), ivec2(0), ivec2(u_zsize) - 1), 0);
    vec2 t = gl_FragCoord.xy - u_org + u_srcorg * u_S;
    int cls = z.w > 0.5 ? int(z.y + 0.5) : 0;
    if (u_dbg == 2) {
        o = vec4(cls != 1 ? 1.0 : 0.0, cls == 2 ? 1.0 : 0.0, cls == 3 ? 1.0 : (cls == 0 ? 0.5 : 0.0), 1.0);
        return;
    }
    if (cls == 3) { o = u_has_prev == 1 ? at(u_prev, t) : at(u_src, t); return; }
    if (cls == 1 || cls == 2 || cls == 4) discard;
    o = at(u_src, t);
}
)";

// Only the first character counts: null, an empty string and anything that starts with 0 give 0,
// any other text gives 1.
int32_t rp_noprev_parse(const char* v) { return v != nullptr && v[0] != '\0' && v[0] != '0' ? 1 : 0; }

// Text that does not start with a number gives 0, the normal picture.
static int32_t rp_dbg_parse(const char* v) { return v != nullptr ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0; }

static bool build_programs(void)
{
    // Programs that already exist are kept, so a call after a partial failure builds only what is
    // still 0.
    if (s_rp_zprog == 0) s_rp_zprog = build_program(k_z_vs, k_z_fs);
    if (s_rp_wprog == 0) s_rp_wprog = build_program(k_w_vs, k_w_fs);
    if (s_rp_rprog == 0) s_rp_rprog = build_program(k_r_vs, k_r_fs);
    if (s_rp_zprog == 0 || s_rp_wprog == 0 || s_rp_rprog == 0) return false;
    // A location of -1, for a uniform the linker dropped, needs no check, because glUniform calls
    // ignore it.
    s_rpz_size = p_glGetUniformLocation(s_rp_zprog, "u_size");
    const GLuint w = s_rp_wprog, r = s_rp_rprog;
    s_rpw_z = p_glGetUniformLocation(w, "u_z");
    s_rpw_zsize = p_glGetUniformLocation(w, "u_zsize");
    s_rpw_zs = p_glGetUniformLocation(w, "u_zs");
    s_rpw_grid = p_glGetUniformLocation(w, "u_grid");
    s_rpw_size = p_glGetUniformLocation(w, "u_size");
    s_rpw_ox = p_glGetUniformLocation(w, "u_ox");
    s_rpw_view = p_glGetUniformLocation(w, "u_view");
    s_rpw_M = p_glGetUniformLocation(w, "u_M");
    s_rpw_dbias = p_glGetUniformLocation(w, "u_dbias");
    s_rpw_src = p_glGetUniformLocation(w, "u_src");
    s_rpw_srcorg = p_glGetUniformLocation(w, "u_srcorg");
    s_rpw_S = p_glGetUniformLocation(w, "u_S");
    s_rpw_dbg = p_glGetUniformLocation(w, "u_dbg");
    s_rpr_src = p_glGetUniformLocation(r, "u_src");
    s_rpr_z = p_glGetUniformLocation(r, "u_z");
    s_rpr_prev = p_glGetUniformLocation(r, "u_prev");
    s_rpr_has_prev = p_glGetUniformLocation(r, "u_has_prev");
    s_rpr_zsize = p_glGetUniformLocation(r, "u_zsize");
    s_rpr_org = p_glGetUniformLocation(r, "u_org");
    s_rpr_srcorg = p_glGetUniformLocation(r, "u_srcorg");
    s_rpr_S = p_glGetUniformLocation(r, "u_S");
    s_rpr_dbg = p_glGetUniformLocation(r, "u_dbg");
    return true;
}

// Creates the programs and vertex arrays on first use and returns at once afterwards. A failure
// clears s_fg_reproject. The environment switches are read here, so changing them has no effect
// until rp_release has cleared the programs and this runs again.
int32_t rp_resources(void)
{
    if (s_rp_zprog != 0 && s_rp_wprog != 0 && s_rp_rprog != 0 && s_rp_vao != 0) return 1;
    if (p_glUniform4fv == nullptr || !build_programs()) {
        gl_log("vandrosel: reprojection programs unavailable; frame generation redraws instead\n");
        s_fg_reproject = 0;
        return 0;
    }
    s_rp_dbg = rp_dbg_parse(std::getenv("PSX_RP_DEBUG"));
    s_rp_noprev = rp_noprev_parse(std::getenv("PSX_RP_NOPREV"));
    if (s_rp_vao == 0) {
        p_glGenVertexArrays(1, &s_rp_vao);
        p_glGenBuffers(1, &s_rp_vbo);
        // The vertex array records each attribute together with the buffer bound at that moment,
        // so s_rp_vbo must be bound before the pointer calls. Attribute 0 takes x, y, iz and cls;
        // attribute 1 takes view, 16 bytes in.
        p_glBindVertexArray(s_rp_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
        p_glEnableVertexAttribArray(0);
        p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(RpVertex), nullptr);
        p_glEnableVertexAttribArray(1);
        p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(RpVertex), reinterpret_cast<const void*>(16));
        p_glBindVertexArray(0);
        p_glBindBuffer(GL_ARRAY_BUFFER, 0);
        // An empty vertex array for the warp and the fill: a core profile rejects draws with no
        // vertex array bound, even when the shader reads no attributes.
        p_glGenVertexArrays(1, &s_rp_evao);
    }
    fg_cost_cold(&s_fg_cost, 4);
    return 1;
}

// Without a context the GL names are only forgotten, since no delete call can be made. The reset
// also clears the key, so the next fg_reproject rebuilds the map.
static void map_free(RpMap& m, bool with_gl)
{
    if (with_gl) {
        if (m.fbo) p_glDeleteFramebuffers(1, &m.fbo);
        if (m.tex) p_glDeleteTextures(1, &m.tex);
        if (m.rb) p_glDeleteRenderbuffers(1, &m.rb);
    }
    m = RpMap{};
}

// Releases everything and returns the state to what rp_resources expects on a first call. Pass
// with_gl = false once the context is gone. The list indices go to -1 rather than 0, otherwise an
// emptied slot would claim list 0.
void rp_release(bool with_gl)
{
    for (int32_t s = 0; s < 2; s++) {
        if (with_gl && s_rp_ls_fbo[s]) p_glDeleteFramebuffers(1, &s_rp_ls_fbo[s]);
        if (with_gl && s_rp_ls_tex[s]) p_glDeleteTextures(1, &s_rp_ls_tex[s]);
        s_rp_ls_fbo[s] = s_rp_ls_tex[s] = 0;
        s_rp_ls_w[s] = s_rp_ls_h[s] = s_rp_ls_S[s] = 0;
        s_rp_ls_li[s] = -1;
    }
    map_free(s_rp_z, with_gl);
    map_free(s_rp_z2, with_gl);
    if (with_gl) {
        if (s_rp_vao) p_glDeleteVertexArrays(1, &s_rp_vao);
        if (s_rp_evao) p_glDeleteVertexArrays(1, &s_rp_evao);
        if (s_rp_vbo) p_glDeleteBuffers(1, &s_rp_vbo);
    }
    s_rp_vao = s_rp_evao = s_rp_vbo = 0;
    for (GLuint* p : {&s_rp_zprog, &s_rp_wprog, &s_rp_rprog}) {
        if (with_gl && *p && p_glDeleteProgram) p_glDeleteProgram(*p);
        *p = 0;
    }
    std::free(s_rp_v);
    std::free(s_rp_vm);
    std::free(s_rp_pzr);
    std::free(s_rp_needle);
    s_rp_v = nullptr;
    s_rp_vm = nullptr;
    s_rp_pzr = nullptr;
    s_rp_needle = nullptr;
    s_rp_vcap = s_rp_vn = s_rp_vmcap = s_rp_vmn = s_rp_pzr_cap = s_rp_needle_cap = s_rp_needle_n = 0;
}

void rp_free(void) { rp_release(s_ctx != nullptr); }

//---- scratch -------------------------------------------------------------------------------------------

static bool vertices_room(uint32_t more)
{
    // Growth doubles from 65536, so a need of 65537 vertices reserves 131072. The test against
    // 2^30 comes before the doubling and stops the 32-bit capacity from wrapping to 0. When
    // realloc fails, the old buffer and capacity remain valid.
    if (s_rp_vn + more <= s_rp_vcap) return true;
    uint32_t cap = s_rp_vcap ? s_rp_vcap : 65536;
    while (cap < s_rp_vn + more) {
        if (cap > (1u << 30)) return false;
        cap *= 2;
    }
    void* p = std::realloc(s_rp_v, sizeof(RpVertex) * cap);
    if (p == nullptr) return false;
    s_rp_v = static_cast<RpVertex*>(p);
    s_rp_vcap = cap;
    return true;
}

// Vertices enter the buffer in whole triangles here and in rp_push_quad; map_draw depends on it,
// because it steps by three and reads the class from the first vertex of each.
static bool push_tri(const float x[3], const float y[3], const float iz[3], float cls, float view)
{
    if (!vertices_room(3)) return false;
    for (int v = 0; v < 3; v++) s_rp_v[s_rp_vn++] = RpVertex{x[v], y[v], iz[v], cls, view};
    return true;
}

// Two triangles of class 0 with 1/z = 0, in map pixels. Returns 0 only when memory runs out, and
// then nothing has been pushed.
int32_t rp_push_quad(float x0, float y0, float x1, float y1)
{
    if (!vertices_room(6)) return 0;
    const float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
    for (int v = 0; v < 6; v++) s_rp_v[s_rp_vn++] = RpVertex{xs[v], ys[v], 0.0f, 0.0f, 0.0f};
    return 1;
}

//---- depth scale and objects ---------------------------------------------------------------------------

static float prim_depth(const FgPrim& p, int v)
{
    float d;
    // memcpy reinterprets the stored bits as a float without breaking aliasing rules; a plain
    // conversion would change the value.
    std::memcpy(&d, &p.vertex_word[v], sizeof d);   // the lists keep the triangle depth here
    return d;
}

// Finds the factor that turns stored triangle depth into the units of vz, as the median of vz /
// depth over vertices that have both. A vertex with vz 800 and depth 200 votes 4, and an unsourced
// vertex of depth 150 is then taken as z = 600. The median keeps a few odd vertices from shifting
// the result.
float rp_pz_scale(const GlFgList* l)
{
    if (l == nullptr) return 1.0f;
    const FgPrimList& pl = l->prims;
    const uint64_t want = static_cast<uint64_t>(pl.count) * 3;
    // The buffer is sized for the worst case of three ratios per primitive, which is why the loop
    // below can store without a bounds check. A list that is too large or a failed allocation
    // falls back to a scale of 1.
    if (want > s_rp_pzr_cap) {
        if (want > (1u << 28)) return 1.0f;
        void* p = std::realloc(s_rp_pzr, sizeof(float) * want);
        if (p == nullptr) return 1.0f;
        s_rp_pzr = static_cast<float*>(p);
        s_rp_pzr_cap = static_cast<uint32_t>(want);
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < pl.count; i++) {
        const FgPrim& p = pl.prims[i];
        for (int v = 0; v < 3; v++) {
            const float d = prim_depth(p, v);
            if (p.src[v] != 0 && p.vz[v] >= 1 && d >= 1) s_rp_pzr[n++] = p.vz[v] / d;
        }
    }
    // Fewer than 16 ratios are not trusted to give a scale, which also covers an empty list before
    // the index n / 2 is used.
    if (n <= 15) return 1.0f;
    std::nth_element(s_rp_pzr, s_rp_pzr + n / 2, s_rp_pzr + n);
    return s_rp_pzr[n / 2];
}

// Tells an object with its own motion from scenery that merely has its own placement. All three
// vertices must be FG_V_OWN with a view; one that is not makes the answer 0, even after an earlier
// vertex has moved. The index i refers to the source list, because s_fg_verts does.
int32_t rp_is_car(const FgPrimList* prims, uint32_t i)
{
    if (prims == nullptr || i >= prims->count || s_fg_verts == nullptr || s_fg_verts_cap < 3 * (i + 1)) return 0;
    const FgPrim& p = prims->prims[i];
    bool moved = false;
    for (int v = 0; v < 3; v++) {
        const FgVertexPlace& m = s_fg_verts[3 * i + v];
        if (m.state != FG_V_OWN || m.view < 0) return 0;
        float M[9], tr[3];
        // Phase 0 is the other frame's end of the motion: this gives the place the vertex would
        // have there if only the camera had moved.
        if (!fg_view_affine(&s_fg_fit, static_cast<uint32_t>(m.view), 0.0, M, tr)) return 0;
        const float px = M[0] * p.vx[v] + M[1] * p.vy[v] + M[2] * p.vz[v] + tr[0];
        const float py = M[3] * p.vx[v] + M[4] * p.vy[v] + M[5] * p.vz[v] + tr[1];
        const float pz = M[6] * p.vx[v] + M[7] * p.vy[v] + M[8] * p.vz[v] + tr[2];
        const float dx = px - m.ex, dy = py - m.ey, dz = pz - m.ez;
        // The tolerance grows with distance: at vz = 999 the vertex must miss the camera's
        // prediction by more than 40 units. One such vertex is enough.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > (std::fabs(p.vz[v]) + 1.0f) * 0.04f) moved = true;
    }
    return moved ? 1 : 0;
}

//---- previous-frame images -----------------------------------------------------------------------------

static int32_t list_index(const GlFgList* l)
{
    return l != nullptr && l >= s_fg_l && l < s_fg_l + GL_FG_LISTS ? static_cast<int32_t>(l - s_fg_l) : -1;
}

// Replaces the image of slot s. The old objects and size are cleared first, so after a failure the
// slot reads as empty and the next capture tries again.
static bool image_make(int32_t s, int32_t W, int32_t H)
{
    if (s_rp_ls_fbo[s]) p_glDeleteFramebuffers(1, &s_rp_ls_fbo[s]);
    if (s_rp_ls_tex[s]) p_glDeleteTextures(1, &s_rp_ls_tex[s]);
    s_rp_ls_fbo[s] = s_rp_ls_tex[s] = 0;
    s_rp_ls_w[s] = s_rp_ls_h[s] = 0;
    GLuint tex = 0, fbo = 0;
    p_glGenTextures(1, &tex);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    gl_tex_params(tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    if (!make_fbo(&fbo, tex, 0)) {
        p_glDeleteTextures(1, &tex);
        return false;
    }
    s_rp_ls_tex[s] = tex;
    s_rp_ls_fbo[s] = fbo;
    s_rp_ls_w[s] = W;
    s_rp_ls_h[s] = H;
    fg_cost_cold(&s_fg_cost, 3);
    return true;
}

// Copies the displayed image of list li into the older of the two slots, so the newer capture
// survives as the other frame. The caller gets no result: a capture that could not be made shows
// up as a slot index of -1, and fg_reproject then finds no match.
void rp_keep_real_frame(int32_t li)
{
    if (li < 0 || li >= GL_FG_LISTS || s_ctx == nullptr || !s_raster_ok) return;
    const GlFgList& l = s_fg_l[li];
    const int32_t s = s_rp_ls_new ^ 1;
    // Disowned before any early return, so a slot whose image is stale or half replaced cannot be
    // matched to a list.
    s_rp_ls_li[s] = -1;
    int32_t slot = -1;
    for (int32_t k = 0; k < GL_WIDE_SLOTS && slot < 0; k++)
        if (s_wide_fbo[k] != 0 && s_wide_base[k] == l.display.x) slot = k;
    const int32_t y0 = std::max(l.display.y, 0);
    // Rows are clipped to 0..511: a display at y = 280 with height 240 keeps 232 rows.
    // fg_reproject accepts the image only if its own h is the same clipped height.
    const int32_t rows = std::min(l.display.y + l.display.h, 512) - y0;
    const int32_t width = slot >= 0 ? g_wide_w : l.display.w;
    const int32_t S = s_hr_scale;
    if (width <= 0 || rows <= 0 || S <= 0) return;
    const int32_t W = width * S, H = rows * S;
    if ((W != s_rp_ls_w[s] || H != s_rp_ls_h[s] || s_rp_ls_fbo[s] == 0) && !image_make(s, W, H)) return;
    // Pending batches must reach the surfaces first, or the copy would lack the last primitives of
    // the frame.
    flush_batches(GL_SITE_RP);
    if (slot >= 0) {
        fg_blit2(s_wide_fbo[slot], s_rp_ls_fbo[s], 0, y0 * S, 0, 0, W, H);
        // The fast wide path leaves the 4:3 centre in the high-resolution surface.
        if (s_wide_fast && s_rths_vp_w <= 0 && s_rths_bg_full <= 0 && !view_enabled && !s_hiw)
            fg_blit2(s_hr_fbo, s_rp_ls_fbo[s], l.display.x * S, y0 * S, g_wide_off * S, 0,
                 (g_wide_w - 2 * g_wide_off) * S, H);
    } else {
        fg_blit2(s_hr_fbo, s_rp_ls_fbo[s], l.display.x * S, y0 * S, 0, 0, W, H);
    }
    // The slot is claimed only now, after the copy, and s_rp_ls_new moves last so that the next
    // capture goes to the other slot.
    s_rp_ls_S[s] = S;
    s_rp_ls_li[s] = li;
    s_rp_ls_new = s;
}

//---- depth maps ----------------------------------------------------------------------------------------

struct RpViews {
    float view[4][4];          // centre x, centre y, H, 1 (0, 0, 1, 0: no samples)
    float area[4];
    float max_area;
};

// The range checks come first so that k = -1, the usual value for no view, is rejected before it
// indexes an array. A view also needs a successful fit and at least one projection sample.
static bool view_ok(const RpViews& vw, int32_t k)
{
    return k >= 0 && k < FG_MAX_VIEWS && static_cast<uint32_t>(k) < s_fg_fit.view_count && s_fg_fit.views[k].ok &&
           vw.view[k][3] > 0.5f;
}

// Recovers each view's projection centre and H from the source list's camera vertices by inverting
// sx = cx + vx * h / vz. With vx = 100, h = 320, vz = 400 and sx = 240 the centre is 240 - 80 =
// 160. The averages over all samples of a view smooth out rounding in the recorded screen
// positions.
static void views_compute(const GlFgList* src, RpViews& vw)
{
    double sum[4][3] = {};
    uint32_t n[4] = {};
    const FgPrimList& pl = src->prims;
    if (s_fg_verts != nullptr && s_fg_verts_cap >= 3 * pl.count)
        for (uint32_t i = 0; i < pl.count; i++) {
            const FgPrim& p = pl.prims[i];
            for (int v = 0; v < 3; v++) {
                const FgVertexPlace& m = s_fg_verts[3 * i + v];
                if (m.state != FG_V_CAMERA || m.view < 0 || m.view >= FG_MAX_VIEWS) continue;
                if (!(p.vz[v] >= 1 && p.h[v] > 0)) continue;
                sum[m.view][0] += p.sx[v] - p.vx[v] * p.h[v] / p.vz[v];
                sum[m.view][1] += p.sy[v] - p.vy[v] * p.h[v] / p.vz[v];
                sum[m.view][2] += p.h[v];
                n[m.view]++;
            }
        }
    vw.max_area = 0;
    for (int k = 0; k < 4; k++) {
        if (n[k] > 0) {
            vw.view[k][0] = static_cast<float>(sum[k][0] / n[k]);
            vw.view[k][1] = static_cast<float>(sum[k][1] / n[k]);
            vw.view[k][2] = static_cast<float>(sum[k][2] / n[k]);
            vw.view[k][3] = 1;
        } else {
            vw.view[k][0] = vw.view[k][1] = 0;
            // H is 1 for a view without samples, because the warp shader divides by it; the 0 in
            // the last component is what view_ok rejects.
            vw.view[k][2] = 1;
            vw.view[k][3] = 0;
        }
        vw.area[k] = 0;
        if (static_cast<uint32_t>(k) < s_fg_fit.view_count) {
            const float* r = s_fg_fit.views[k].rect;
            vw.area[k] = std::max(0.0f, r[2] - r[0]) * std::max(0.0f, r[3] - r[1]);
        }
        vw.max_area = std::max(vw.max_area, vw.area[k]);
    }
}

// With a largest view of 320 x 240 the limit is 11520 pixels, so a 100 x 40 panel (4000) is too
// small. k is not checked here and must already be in 0..3.
static bool big_view(const RpViews& vw, int32_t k) { return vw.area[k] >= kMinViewShare * vw.max_area; }

// Frees the old map first, so the key is 0 until the caller has drawn new contents. Float texels
// are needed because 1/z is tiny: z = 1000000 is stored as 1e-6, far below one step of an 8-bit
// channel.
static bool map_make(RpMap& m, int32_t w, int32_t h)
{
    map_free(m, true);
    p_glGenTextures(1, &m.tex);
    p_glBindTexture(GL_TEXTURE_2D, m.tex);
    gl_tex_params(m.tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenRenderbuffers(1, &m.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, m.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!make_fbo(&m.fbo, m.tex, m.rb)) {
        map_free(m, true);
        return false;
    }
    m.w = w;
    m.h = h;
    fg_cost_cold(&s_fg_cost, 3);
    return true;
}

// The geometry of one list in map pixels: positions relative to the display
// buffer, the wide offset added, doubled.
struct RpGeom {
    const GlFgList* l;
    float ox, oy;              // added before doubling
};

// Primitive positions are already relative to the display buffer, so only the offset and the
// doubling remain: sx = 10 with ox = 53 lands at 126.
static void map_xy(const RpGeom& g, const FgPrim& p, float x[3], float y[3])
{
    for (int v = 0; v < 3; v++) {
        x[v] = (p.sx[v] + g.ox) * 2.0f;
        y[v] = (p.sy[v] + g.oy) * 2.0f;
    }
}

static void box_of(const FgPrim& p, float* bw, float* bh)
{
    *bw = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    *bh = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
}

// True when at least one vertex has a projection source. Triangles without one can only be placed
// by their stored depth.
static bool sourced(const FgPrim& p) { return p.src[0] != 0 || p.src[1] != 0 || p.src[2] != 0; }

static bool depths_ok(const FgPrim& p) { return prim_depth(p, 0) >= 1 && prim_depth(p, 1) >= 1 && prim_depth(p, 2) >= 1; }

// The valid, large, sampled view whose area key the primitive shares, or -1.
static int32_t key_view(const RpViews& vw, const FgPrim& p)
{
    for (int32_t k = 0; k < FG_MAX_VIEWS; k++)
        if (view_ok(vw, k) && static_cast<uint32_t>(s_fg_fit.views[k].view_key) == p.view_key && big_view(vw, k))
            return k;
    return -1;
}

// Visits every triangle command of a list that has a primitive, then every rectangle.
template <typename Tri, typename Rect>
static bool walk_list(const GlFgList* l, Tri tri, Rect rect)
{
    // Commands are visited in recorded order, with rectangles in between the triangles as they
    // were drawn. That order carries into the vertex buffer, where later flat content covers
    // earlier content.
    for (uint32_t c = 0; c < l->ncmd; c++) {
        const uint64_t at = l->index[c];
        // A record is an 8-byte head, with the operation in the low 16 bits of the first word and
        // the payload size in the second, followed by the payload. A record that would run past
        // l->used ends the walk as a success, keeping what was visited; false means only that a
        // callback failed.
        if (at + 8 > l->used) return true;
        uint32_t head[2];
        std::memcpy(head, l->data + at, 8);
        const int32_t op = static_cast<int32_t>(head[0] & 0xFFFFu);
        const uint32_t size = head[1];
        if (at + 8 + size > l->used) return true;
        const uint8_t* p = l->data + at + 8;
        if ((op >= GL_RTH_FLAT_TRI && op <= GL_RTH_SHADED_TEX_TRI) || op == GL_RTH_PROJECTED_TRI) {
            // l->map links a command to its recorded primitive; a negative or out-of-range entry
            // means there is none, and the command is skipped.
            const int32_t pi = l->map != nullptr && c < l->mapcap ? l->map[c] : -1;
            if (pi >= 0 && static_cast<uint32_t>(pi) < l->prims.count && !tri(static_cast<uint32_t>(pi))) return false;
        } else if (op >= GL_RTH_FLAT_RECT && op <= GL_RTH_TEX_RECT_SCALED && size >= 16) {
            int32_t r[4];
            std::memcpy(r, p, sizeof r);   // x, y, w, h lead every rectangle payload
            if (!rect(r)) return false;
        }
    }
    return true;
}

static bool rect_quad(const RpGeom& g, const int32_t r[4], bool small_only)
{
    if (small_only && !(r[2] <= 160 && r[3] <= 120)) return true;
    // Rectangles carry buffer coordinates, unlike triangles, so the display origin is subtracted
    // first. With display.x = 640 and no offset, a rectangle at x = 650 of width 16 spans map
    // columns 20 to 52.
    const float x0 = (static_cast<float>(r[0] - g.l->display.x) + g.ox) * 2.0f;
    const float y0 = (static_cast<float>(r[1] - g.l->display.y) + g.oy) * 2.0f;
    return rp_push_quad(x0, y0, x0 + 2.0f * static_cast<float>(r[2]), y0 + 2.0f * static_cast<float>(r[3])) != 0;
}

// Class-0 protection for HUD-like content of one list.
static bool protect(const RpGeom& g, const RpViews& vw, bool is_src)
{
    const FgPrimList& pl = g.l->prims;
    return walk_list(
        g.l,
        [&](uint32_t i) {
            const FgPrim& p = pl.prims[i];
            const float aw = p.rect[2] - p.rect[0], ah = p.rect[3] - p.rect[1];
            // A triangle drawn into a small area counts as a panel whatever its own size or
            // sources. The width and height tests keep an empty or inverted area from matching.
            const bool small_area = aw > 0 && ah > 0 && aw * ah < kMinViewShare * vw.max_area;
            float bw, bh;
            box_of(p, &bw, &bh);
            bool hud = !sourced(p) && bw <= 160 && bh <= 120;
            // Marked moving HUD elements keep their class 3. The marks are indexed by source list
            // primitives, hence the is_src test.
            if (hud && is_src && s_rp_needle != nullptr && i < s_rp_needle_n && s_rp_needle[i]) hud = false;
            if (!small_area && !hud) return true;
            float x[3], y[3];
            const float iz[3] = {};
            map_xy(g, p, x, y);
            return push_tri(x, y, iz, 0.0f, 0.0f);
        },
        [&](const int32_t r[4]) { return rect_quad(g, r, true); });
}

// The source list's triangles and rectangles, classified.
static bool classify_source(const RpGeom& g, const RpViews& vw, float scale)
{
    const FgPrimList& pl = g.l->prims;
    return walk_list(
        g.l,
        [&](uint32_t i) {
            const FgPrim& p = pl.prims[i];
            const bool car = rp_is_car(&pl, i) != 0;
            const bool needle = s_rp_needle != nullptr && i < s_rp_needle_n && s_rp_needle[i];
            float bw, bh;
            box_of(p, &bw, &bh);
            const bool big = bw > 96 || bh > 64;
            int32_t agreed = -1, usable = 0;
            bool conflict = false;
            for (int v = 0; v < 3; v++) {
                const FgVertexPlace& m = s_fg_verts[3 * i + v];
                // A vertex of an independently moving object does not count as usable, since the
                // camera's motion would carry it to the wrong place.
                const bool ok = (m.state == FG_V_CAMERA || (m.state == FG_V_OWN && !car)) && p.vz[v] >= 1;
                if (!ok) continue;
                usable++;
                if (agreed < 0) agreed = m.view;
                else if (agreed != m.view) conflict = true;
            }
            // Vertices from different views cannot share one motion, so the triangle has no agreed
            // view.
            if (conflict) agreed = -1;
            float x[3], y[3], iz[3] = {};
            map_xy(g, p, x, y);
            float cls = needle ? 3.0f : 0.0f;
            int32_t view = 0;
            if (usable == 3 && agreed >= 0 && agreed < 4 && view_ok(vw, agreed) && big_view(vw, agreed)) {
                cls = 1;
                view = agreed;
                for (int v = 0; v < 3; v++) iz[v] = 1.0f / p.vz[v];
            } else if (sourced(p)) {
                int32_t k = agreed >= 0 && agreed < 4 ? agreed : -1;
                // Content of a view too small to warp is taken as drawn, like the HUD.
                if (k >= 0 && !big_view(vw, k)) {
                    cls = needle ? 3.0f : 0.0f;
                } else {
                    // A large triangle without an agreed view borrows the first view one of its
                    // vertices names, so that it can move as far background rather than stand
                    // still. Large means wider than 96 or taller than 64 display pixels: 100 x 20
                    // qualifies.
                    if (k < 0 && big)
                        for (int v = 0; v < 3 && k < 0; v++)
                            if (s_fg_verts[3 * i + v].view >= 0 && s_fg_verts[3 * i + v].view < 4)
                                k = s_fg_verts[3 * i + v].view;
                    // k may still be -1 here; view_ok rejects it and the triangle becomes class 2.
                    if (big && view_ok(vw, k)) {
                        cls = 4;
                        view = k;
                        iz[0] = iz[1] = iz[2] = 1e-6f;
                    } else {
                        cls = 2;
                    }
                }
            } else if (depths_ok(p)) {
                const int32_t k = key_view(vw, p);
                if (k >= 0) {
                    cls = 1;
                    view = k;
                    // Stored depth is brought to vz units first: depth 200 with scale 4 gives
                    // 1/800 = 0.00125.
                    for (int v = 0; v < 3; v++) iz[v] = 1.0f / (prim_depth(p, v) * scale);
                }
            }
            return push_tri(x, y, iz, cls, static_cast<float>(view));
        },
        [&](const int32_t r[4]) { return rect_quad(g, r, false); });
}

// The source-list view of a vertex source, with its placement kind; -2 when
// the source list has no vertex of that identity.
static int32_t source_view_of(uint32_t id, uint8_t* kind)
{
    // Lower-bound search. An identity shared by several triangles occurs several times, and the
    // search stops at the first entry of the run. -2 is distinct from a stored negative view,
    // which means the vertex is known but belongs to no view.
    uint32_t lo = 0, hi = s_rp_vmn;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (s_rp_vm[mid].id < id) lo = mid + 1;
        else hi = mid;
    }
    if (lo < s_rp_vmn && s_rp_vm[lo].id == id) {
        *kind = s_rp_vm[lo].kind;
        return s_rp_vm[lo].view;
    }
    return -2;
}

// Fills and sorts the table that source_view_of searches, so it must run for the current source
// list before classify_other. Identity 0 means no source and is left out.
static bool collect_sources(const GlFgList* src)
{
    const FgPrimList& pl = src->prims;
    const uint64_t want = static_cast<uint64_t>(pl.count) * 3;
    if (want > s_rp_vmcap) {
        if (want > (1u << 28)) return false;
        void* p = std::realloc(s_rp_vm, sizeof(RpSource) * want);
        if (p == nullptr) return false;
        s_rp_vm = static_cast<RpSource*>(p);
        s_rp_vmcap = static_cast<uint32_t>(want);
    }
    s_rp_vmn = 0;
    for (uint32_t i = 0; i < pl.count; i++)
        for (int v = 0; v < 3; v++)
            if (pl.prims[i].src[v] != 0)
                s_rp_vm[s_rp_vmn++] =
                    RpSource{pl.prims[i].src[v], s_fg_verts[3 * i + v].state, s_fg_verts[3 * i + v].view};
    std::sort(s_rp_vm, s_rp_vm + s_rp_vmn, [](const RpSource& a, const RpSource& b) { return a.id < b.id; });
    return true;
}

// The other list's triangles and rectangles, classified by what their
// vertices are in the source list.
static bool classify_other(const RpGeom& g, const RpViews& vw)
{
    const FgPrimList& pl = g.l->prims;
    // The scale is measured again on this list, as the source list's factor need not fit its
    // depths.
    const float scale = rp_pz_scale(g.l);
    return walk_list(
        g.l,
        [&](uint32_t i) {
            const FgPrim& p = pl.prims[i];
            float x[3], y[3], iz[3] = {};
            map_xy(g, p, x, y);
            float cls = 0;
            int32_t view = 0;
            float bw, bh;
            box_of(p, &bw, &bh);
            const int32_t kv = key_view(vw, p);
            if (!sourced(p)) {
                if (depths_ok(p) && kv >= 0) {
                    cls = 1;
                    view = kv;
                    for (int v = 0; v < 3; v++) iz[v] = 1.0f / (prim_depth(p, v) * scale);
                }
                return push_tri(x, y, iz, cls, static_cast<float>(view));
            }
            int32_t agreed = -1;
            bool conflict = false, own = false;
            for (int v = 0; v < 3; v++) {
                uint8_t kind = 0;
                int32_t k = p.src[v] != 0 ? source_view_of(p.src[v], &kind) : -2;
                // One vertex placed on its own in the source list is enough to keep the whole
                // triangle out of the exact warp.
                if (k != -2 && kind == FG_V_OWN) own = true;
                // A vertex unknown to the source list falls back to the view of the triangle's
                // drawing area. If there is none, the negative value marks a conflict and the
                // triangle keeps class 0.
                if (k == -2) k = kv;
                if (k < 0) {
                    conflict = true;
                    continue;
                }
                if (agreed < 0) agreed = k;
                else if (agreed != k) conflict = true;
            }
            if (own) {
                // Small triangles of such objects keep the base image; larger ones move as far
                // background with the area's view, provided there is one.
                if ((bw <= 96 && bh <= 64) || kv < 0) {
                    cls = 2;
                } else {
                    cls = 4;
                    view = kv;
                    iz[0] = iz[1] = iz[2] = 1e-6f;
                }
            } else if (!conflict && agreed >= 0 && agreed < 4 && view_ok(vw, agreed) && big_view(vw, agreed) &&
                       p.vz[0] >= 1 && p.vz[1] >= 1 && p.vz[2] >= 1) {
                // The depth is this list's own vz, since the map describes the other frame's
                // image; only the view number comes from the source list.
                cls = 1;
                view = agreed;
                for (int v = 0; v < 3; v++) iz[v] = 1.0f / p.vz[v];
            }
            return push_tri(x, y, iz, cls, static_cast<float>(view));
        },
        [&](const int32_t r[4]) { return rect_quad(g, r, false); });
}

// Draws s_rp_v into map m: runs of warpable vertices depth-tested, the rest over them.
static void map_draw(const RpMap& m)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
    p_glViewport(0, 0, m.w, m.h);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // glClear obeys the depth mask, so it must be on before the clear.
    p_glDepthMask(GL_TRUE);
    p_glClearColor(0, 0, 0, 0);
    p_glClearDepth(1.0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glEnable(GL_DEPTH_TEST);
    p_glUseProgram(s_rp_zprog);
    p_glUniform2f(s_rpz_size, static_cast<float>(m.w), static_cast<float>(m.h));
    p_glBindVertexArray(s_rp_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(RpVertex) * s_rp_vn), s_rp_v, GL_STREAM_DRAW);
    uint32_t start = 0;
    // Splits the buffer into runs rather than sorting it, which preserves the recorded order
    // between warpable and flat triangles. Classes 1, 4, 0, 1 on four triangles make three draws.
    while (start < s_rp_vn) {
        const bool warp = s_rp_v[start].cls == 1.0f || s_rp_v[start].cls == 4.0f;
        uint32_t end = start + 3;
        while (end < s_rp_vn && (s_rp_v[end].cls == 1.0f || s_rp_v[end].cls == 4.0f) == warp) end += 3;
        end = std::min(end, s_rp_vn);
        // Flat triangles always pass and write no depth, so they cover what came before, yet do
        // not block a warpable triangle that follows them.
        p_glDepthFunc(warp ? GL_LESS : GL_ALWAYS);
        p_glDepthMask(warp ? GL_TRUE : GL_FALSE);
        p_glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start), static_cast<GLsizei>(end - start));
        start = end;
    }
    // The depth mask is turned back on because the last run may have switched it off.
    p_glDepthMask(GL_TRUE);
    p_glDepthFunc(GL_LESS);
    p_glDisable(GL_DEPTH_TEST);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

//---- warp and fill -------------------------------------------------------------------------------------

struct RpPair {                // a map, the image it was drawn from and its motions
    const RpMap* map;
    GLuint image;
    float M[48];
};

// Packs one 3 x 4 motion per view for u_M: row r of view k is vec4 number 3k + r, so view 2, row 1
// is vec4 7, floats 28 to 31. older selects the motion that starts from the other frame instead of
// the source frame.
static void motions(const RpViews& vw, float t, bool older, float M[48])
{
    for (int32_t k = 0; k < 4; k++) {
        float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, tr[3] = {};
        if (static_cast<uint32_t>(k) < s_fg_fit.view_count) {
            const int ok = older ? fg_view_affine_older(&s_fg_fit, static_cast<uint32_t>(k), t, m, tr)
                                 : fg_view_affine(&s_fg_fit, static_cast<uint32_t>(k), t, m, tr);
            // A view without a motion gets the identity, replacing whatever the failed call left
            // in m and tr; its pixels then stay where they are.
            if (!ok) {
                const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                std::memcpy(m, id, sizeof m);
                tr[0] = tr[1] = tr[2] = 0;
            }
        }
        for (int r = 0; r < 3; r++) {
            M[(3 * k + r) * 4 + 0] = m[3 * r];
            M[(3 * k + r) * 4 + 1] = m[3 * r + 1];
            M[(3 * k + r) * 4 + 2] = m[3 * r + 2];
            M[(3 * k + r) * 4 + 3] = tr[r];
        }
    }
    (void)vw;
}

// Draws one image through its map into the bound target. The caller sets the stencil and depth
// state, which is all that differs between the first and the second warp.
static void warp_draw(const RpPair& p, const RpViews& vw, int32_t w, int32_t h, float wide_off, int32_t S)
{
    p_glUseProgram(s_rp_wprog);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, p.map->tex);
    p_glActiveTexture(GL_TEXTURE2);
    p_glBindTexture(GL_TEXTURE_2D, p.image);
    p_glUniform1i(s_rpw_z, 1);
    p_glUniform1i(s_rpw_src, 2);
    p_glUniform2f(s_rpw_zsize, static_cast<float>(p.map->w), static_cast<float>(p.map->h));
    p_glUniform1f(s_rpw_zs, 2.0f);
    // w x h cells need one more node than cells in each direction. The last node would read map
    // column 2w, which the shader clamps to 2w - 1.
    p_glUniform2f(s_rpw_grid, static_cast<float>(w + 1), static_cast<float>(h + 1));
    p_glUniform2f(s_rpw_size, static_cast<float>(w), static_cast<float>(h));
    p_glUniform2f(s_rpw_ox, wide_off, 0.0f);
    p_glUniform4fv(s_rpw_view, 4, &vw.view[0][0]);
    p_glUniform4fv(s_rpw_M, 12, p.M);
    p_glUniform1f(s_rpw_dbias, 0.0f);
    p_glUniform2f(s_rpw_srcorg, 0.0f, 0.0f);
    p_glUniform1f(s_rpw_S, static_cast<float>(S));
    p_glUniform1i(s_rpw_dbg, s_rp_dbg);
    p_glBindVertexArray(s_rp_evao);
    // At 320 x 240 this is 76800 cells and 460800 vertices.
    p_glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(w) * static_cast<GLsizei>(h) * 6);
}

//---- reprojection --------------------------------------------------------------------------------------

struct RpSaved {
    GLint viewport[4], scissor[4];
    GLboolean scissor_on, blend_on, stencil_on;
    GLint tex1, tex2;
};

// Also switches scissor, blending and stencil off, because blits honour the scissor box and the
// depth maps must be drawn unblended and uncut. The texture bindings of units 1 and 2 are saved;
// unit 0 is left active.
static void save_state(RpSaved& s)
{
    p_glGetIntegerv(GL_VIEWPORT, s.viewport);
    p_glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
    GLint v = 0;
    p_glGetIntegerv(GL_SCISSOR_TEST, &v);
    s.scissor_on = v != 0;
    p_glGetIntegerv(GL_BLEND, &v);
    s.blend_on = v != 0;
    p_glGetIntegerv(GL_STENCIL_TEST, &v);
    s.stencil_on = v != 0;
    p_glActiveTexture(GL_TEXTURE1);
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex1);
    p_glActiveTexture(GL_TEXTURE2);
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex2);
    p_glActiveTexture(GL_TEXTURE0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
}

// Framebuffer, program and vertex array are left at 0 and the depth test off, whatever they were
// before, so code that draws afterwards has to bind its own.
static void restore_state(const RpSaved& s)
{
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex1));
    p_glActiveTexture(GL_TEXTURE2);
    p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex2));
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_DEPTH_TEST);
    p_glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    p_glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    if (s.scissor_on) p_glEnable(GL_SCISSOR_TEST);
    if (s.blend_on) p_glEnable(GL_BLEND);
    if (s.stencil_on) p_glEnable(GL_STENCIL_TEST);
}

// For failures after save_state. The target may already hold the base image by then.
static int32_t fail(const RpSaved& s)
{
    restore_state(s);
    s_rp_fallback++;
    return 0;
}

// Allocates one byte per source primitive and lets fg_hud_match fill it. s_rp_needle_n limits the
// lookups in classify_source and protect, so this must run before both of them.
static bool needles_mark(const GlFgList* src, const GlFgList* other)
{
    const uint32_t n = src->prims.count;
    if (n > s_rp_needle_cap) {
        void* p = std::realloc(s_rp_needle, n);
        if (p == nullptr) return false;
        s_rp_needle = static_cast<uint8_t*>(p);
        s_rp_needle_cap = n;
    }
    s_rp_needle_n = n;
    if (n > 0) fg_hud_match(&src->prims, other != nullptr ? &other->prims : nullptr, 24.0f, s_rp_needle);
    return true;
}

// Builds one generated frame in the target rectangle: base image, depth maps if not yet built for
// this flip, the warps, then the fill. t is the phase between the frames, 0 at other and 1 at src.
// s_fg_verts and s_fg_fit must describe src when this is called. Returns 1 when the frame is
// complete.
int32_t fg_reproject(const GlFgList* src, const GlFgList* other, float t, uint32_t target_fbo, int32_t x, int32_t y0,
                     int32_t w, int32_t h, float wide_off, int32_t S)
{
    const int32_t si = list_index(src), oi = list_index(other);
    // These checks precede save_state, so they return directly rather than through fail, which
    // would restore state that was never saved.
    if (si < 0 || w <= 0 || h <= 0 || S <= 0 || s_rp_zprog == 0 || s_rp_vao == 0 || s_fg_verts == nullptr ||
        s_fg_verts_cap < 3 * src->prims.count) {
        s_rp_fallback++;
        return 0;
    }
    RpViews vw;
    views_compute(src, vw);
    RpSaved saved;
    save_state(saved);

    // Previous images: the source list's own must be kept at this size.
    int32_t ss = -1;
    // Both slots can hold captures of the same list index, so the order matters: the newest one
    // that matches in list, scale and size wins.
    for (int32_t s : {s_rp_ls_new, s_rp_ls_new ^ 1})   // the newest capture first
        if (ss < 0 && s_rp_ls_li[s] == si && s_rp_ls_S[s] == S && s_rp_ls_w[s] == w * S && s_rp_ls_h[s] == h * S &&
            s_rp_ls_fbo[s] != 0)
            ss = s;
    if (ss < 0) return fail(saved);
    const int32_t os = ss ^ 1;
    const bool other_img = oi >= 0 && s_rp_ls_li[os] == oi && s_rp_ls_S[os] == S && s_rp_ls_w[os] == w * S &&
                           s_rp_ls_h[os] == h * S && s_rp_ls_fbo[os] != 0;
    // The base comes from the nearer frame: at t = 0.25 the older image shows through class 2
    // pixels and unfilled holes.
    const bool older_base = other_img && t < 0.5f;
    fg_blit2(older_base ? s_rp_ls_fbo[os] : s_rp_ls_fbo[ss], target_fbo, 0, 0, x * S, y0 * S, w * S, h * S);

    // Source map, once per flip, see (2).
    const uint64_t t0 = SDL_GetTicksNS();
    // With list 1, flip count 10 and width 320 the key is (1 + 40) * 1024 + 320 = 42304. Since w
    // is positive, it does not collide with 0, the empty mark. The phase is left out, which lets
    // the generated frames of one flip share the map.
    const uint64_t key = (static_cast<uint64_t>(si) + 4 * s_fg_flips) * 1024 + static_cast<uint64_t>(w);
    const RpGeom gs{src, wide_off, static_cast<float>(src->display.y - y0)};
    if (key != s_rp_z.key || s_rp_z.w != 2 * w || s_rp_z.h != 2 * h) {
        // Both keys are dropped before the work starts, so a failure halfway leaves no map that
        // looks current.
        s_rp_z.key = 0;
        s_rp_z2.key = 0;
        if ((s_rp_z.w != 2 * w || s_rp_z.h != 2 * h || s_rp_z.fbo == 0) && !map_make(s_rp_z, 2 * w, 2 * h))
            return fail(saved);
        if (!needles_mark(src, other)) return fail(saved);
        const float scale = rp_pz_scale(src);
        s_rp_pzs_last = scale;
        s_rp_vn = 0;
        if (!classify_source(gs, vw, scale) || !protect(gs, vw, true)) return fail(saved);
        if (other != nullptr && other->valid) {
            // The other list may have been recorded with a different wide offset; the difference
            // aligns its HUD with the source image's pixels.
            const RpGeom go{other, wide_off + static_cast<float>(other->wide_off - src->wide_off),
                            static_cast<float>(other->display.y - y0)};
            if (!protect(go, vw, false)) return fail(saved);
        }
        map_draw(s_rp_z);
        s_rp_zn = s_rp_vn;
        s_rp_z.key = key;
        s_rp_t_z = static_cast<double>(SDL_GetTicksNS() - t0) * 1e-6;
    }

    // Other-frame map, when its image is kept and the lists line up.
    bool have2 = false;
    // Close to t = 1 the source image alone is sufficient. The wide offsets must match because
    // both warps use the same offset and view centres.
    if (t < 0.999f && other_img && other != nullptr && other->valid && other->wide_off == src->wide_off) {
        // Built from the source key, so a new flip or width invalidates this map too. With other
        // list 0 and key 42304 it is 338433.
        const uint64_t key2 = static_cast<uint64_t>(oi) + 8 * key + 1;
        if (key2 == s_rp_z2.key && s_rp_z2.w == 2 * w && s_rp_z2.h == 2 * h) {
            have2 = true;
        } else {
            if ((s_rp_z2.w != 2 * w || s_rp_z2.h != 2 * h || s_rp_z2.fbo == 0) && !map_make(s_rp_z2, 2 * w, 2 * h))
                return fail(saved);
            if (!collect_sources(src)) return fail(saved);
            // The buffer still holds the source map's vertices if that map was built in this call.
            s_rp_vn = 0;
            const RpGeom go{other, wide_off, static_cast<float>(other->display.y - y0)};
            if (!classify_other(go, vw)) return fail(saved);
            map_draw(s_rp_z2);
            s_rp_z2.key = key2;
            have2 = true;
        }
    }

    // Warp into the target, the first pair's holes from the second, see (3).
    const uint64_t t1 = SDL_GetTicksNS();
    RpPair ps{&s_rp_z, s_rp_ls_tex[ss], {}}, po{&s_rp_z2, other_img ? s_rp_ls_tex[os] : 0, {}};
    motions(vw, t, false, ps.M);
    if (have2) motions(vw, t, true, po.M);
    // The nearer frame is warped first, since it moves less and tears less; the other one fills
    // its holes.
    const bool other_first = have2 && t < 0.5f;
    const RpPair& first = other_first ? po : ps;
    const RpPair& second = other_first ? ps : po;
    if (other_first) s_rp_older_frames++;
    // The target needs a depth and a stencil attachment: GL lets both tests pass when they are
    // absent, and the second warp would then overwrite the first.
    p_glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
    p_glViewport(x * S, y0 * S, w * S, h * S);
    p_glScissor(x * S, y0 * S, w * S, h * S);
    p_glEnable(GL_SCISSOR_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glDepthMask(GL_TRUE);
    p_glStencilMask(0xFF);
    p_glClearDepth(1.0);
    p_glClearStencil(0);
    // The scissor box limits the clear to the target rectangle, and the masks set above allow it
    // to reach all depth and stencil bits.
    p_glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glEnable(GL_DEPTH_TEST);
    p_glDepthFunc(GL_LESS);
    p_glEnable(GL_STENCIL_TEST);
    // At the older end of the interval the base copy already is the other frame's image, so no
    // warp is drawn. The fill still runs.
    if (!(have2 && t <= 0.001f)) {
        // Each surviving fragment marks its pixel with 1; discarded cells leave the 0 that the
        // second warp looks for.
        p_glStencilFunc(GL_ALWAYS, 1, 0xFF);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        warp_draw(first, vw, w, h, wide_off, S);
        if (have2) {
            p_glClear(GL_DEPTH_BUFFER_BIT);
            p_glStencilFunc(GL_EQUAL, 0, 0xFF);
            // The stencil is not updated here. If it were, the first fragment in a hole would
            // close the pixel to a nearer surface drawn later in the same warp.
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            warp_draw(second, vw, w, h, wide_off, S);
        }
    }

    // Fill: class 0 and uncovered pixels from the source image, moving HUD
    // elements from the other frame's.
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glStencilFunc(GL_ALWAYS, 0, 0xFF);
    p_glUseProgram(s_rp_rprog);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, first.map->tex);
    p_glActiveTexture(GL_TEXTURE2);
    p_glBindTexture(GL_TEXTURE_2D, first.image);
    p_glActiveTexture(GL_TEXTURE3);
    // Unit 3 always gets a real image, the source one when there is no other.
    p_glBindTexture(GL_TEXTURE_2D, other_img ? s_rp_ls_tex[os] : s_rp_ls_tex[ss]);
    p_glUniform1i(s_rpr_z, 1);
    p_glUniform1i(s_rpr_src, 2);
    p_glUniform1i(s_rpr_prev, 3);
    // Off when the other frame is warped first: its map contains no class 3, and its image is
    // already the one bound as u_src.
    p_glUniform1i(s_rpr_has_prev, other_img && !other_first && !s_rp_noprev ? 1 : 0);
    p_glUniform2f(s_rpr_zsize, static_cast<float>(first.map->w), static_cast<float>(first.map->h));
    p_glUniform2f(s_rpr_org, static_cast<float>(x * S), static_cast<float>(y0 * S));
    p_glUniform2f(s_rpr_srcorg, 0.0f, 0.0f);
    p_glUniform1f(s_rpr_S, static_cast<float>(S));
    p_glUniform1i(s_rpr_dbg, s_rp_dbg);
    p_glBindVertexArray(s_rp_evao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    // Unit 3 is still the active one; restore_state does not touch it, so it is unbound here.
    p_glBindTexture(GL_TEXTURE_2D, 0);
    s_rp_t_w = static_cast<double>(SDL_GetTicksNS() - t1) * 1e-6;

    restore_state(saved);
    s_rp_frames++;
    return 1;
}
