// gl_shaders.cpp - the GLSL 330 sources of the backend's eight core programs.
//
// Conventions every drawing program shares:
//  (1) The scaled surface holds each 5-bit component k either as k/31 or as
//      8k/255 (accurate blending); alpha holds the mask bit (0.5 or more =
//      set). The pack stage reads either basis back exactly.
//  (2) Integer-valued vertex attributes arrive as floats and are rounded as
//      int(value + 0.5).
//  (3) The colour code in the geometry vertex's alpha carries the mask bit,
//      the dither flag and the precision-geometry depth; the textured
//      vertex's alpha carries only the depth (1.0 = none).
// Sections: full-screen stages, present, interpolation, geometry, textured,
// blit, pack, stencil.
#include "gl_shaders.h"

//---- full-screen stages ------------------------------------------------------------------------------
// Vertex i gets p = ((i << 1) & 2, i & 2): (0,0), (2,0), (0,2), a triangle
// over the whole viewport.
const char* const GL_VS_FULLSCREEN = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The top of the viewport samples y0 of u_uv_rect, the bottom y1.
const char* const GL_VS_PRESENT = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

//---- present -------------------------------------------------------------------------------------------
// Sampling by u_sharp (1 sharp bilinear, 2 bicubic, 3 area resolve, else
// one tap), chroma smoothing of 24-bit frames, scanlines, output gamma; the
// alpha is the one tap's.
const char* const GL_FS_PRESENT = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
uniform float u_gamma;
uniform int u_chroma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
out vec4 frag;

vec3 bicubic(vec2 uv, vec2 size) {
    vec2 sp = uv * size;
    vec2 t1 = floor(sp - 0.5) + 0.5;
    vec2 f = sp - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) / size;
    vec2 p12 = (t1 + w2 / w12) / size;
    vec2 p3 = (t1 + 2.0) / size;
    vec3 c = vec3(0.0);
    c += texture(u_tex, vec2(p0.x, p0.y)).rgb * w0.x * w0.y;
    c += texture(u_tex, vec2(p12.x, p0.y)).rgb * w12.x * w0.y;
    c += texture(u_tex, vec2(p3.x, p0.y)).rgb * w3.x * w0.y;
    c += texture(u_tex, vec2(p0.x, p12.y)).rgb * w0.x * w12.y;
    c += texture(u_tex, vec2(p12.x, p12.y)).rgb * w12.x * w12.y;
    c += texture(u_tex, vec2(p3.x, p12.y)).rgb * w3.x * w12.y;
    c += texture(u_tex, vec2(p0.x, p3.y)).rgb * w0.x * w3.y;
    c += texture(u_tex, vec2(p12.x, p3.y)).rgb * w12.x * w3.y;
    c += texture(u_tex, vec2(p3.x, p3.y)).rgb * w3.x * w3.y;
    return c;
}

vec3 area(vec2 uv, vec2 size, vec2 lo, vec2 hi) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));
    ivec2 nf = ivec2(clamp(ceil(0.5 * fp), 1.0, 8.0));
    vec2 st = fp / vec2(nf);
    vec2 base = uv * size - 0.5 * fp + 0.5 * st;
    vec3 c = vec3(0.0);
    for (int j = 0; j < nf.y; j++)
        for (int i = 0; i < nf.x; i++)
            c += texture(u_tex, clamp((base + vec2(i, j) * st) / size, lo, hi)).rgb;
    return c / float(nf.x * nf.y);
}

vec3 sharp_bilinear(vec2 uv, vec2 size, vec2 lo, vec2 hi) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 texel = uv * size;
    vec2 tf = floor(texel);
    vec2 cd = texel - tf - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 p = clamp((tf + (cd - clamp(cd, -band, band)) * scale + 0.5) / size, lo, hi);
    return texture(u_tex, p).rgb;
}

// A variant compiled with PV_SHARP, PV_CHROMA, PV_SCAN and PV_GAMMA defined
// has its stages fixed, so a software rasteriser does not run the others
// under a mask; without them every stage follows its uniform.
#ifdef PV_SHARP
#define SHARP_MODE PV_SHARP
#define CHROMA_ON (PV_CHROMA != 0 && u_chroma != 0)
#define SCAN_ON (PV_SCAN != 0 && u_scanline != 0)
#define GAMMA_ON (PV_GAMMA != 0 && u_gamma > 0.0 && u_gamma != 1.0)
#else
#define SHARP_MODE u_sharp
#define CHROMA_ON (u_chroma != 0)
#define SCAN_ON (u_scanline != 0)
#define GAMMA_ON (u_gamma > 0.0 && u_gamma != 1.0)
#endif

void main() {
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw);
    vec2 hi = max(u_uv_rect.xy, u_uv_rect.zw);
    vec2 size = max(u_tex_size, vec2(1.0));
    vec3 rgb;
    if (SHARP_MODE == 2) rgb = bicubic(v_uv, size);
    else if (SHARP_MODE == 3) rgb = area(v_uv, size, lo, hi);
    else if (SHARP_MODE == 1) rgb = sharp_bilinear(v_uv, size, lo, hi);
    else rgb = texture(u_tex, v_uv).rgb;

    if (CHROMA_ON) {
        vec2 ts = 1.0 / size;
        vec2 base = (floor(v_uv * size) + 0.5) * ts;
        vec2 cc = vec2(0.0);
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++) {
                vec3 s = texture(u_tex, clamp(base + vec2(i, j) * ts, lo, hi)).rgb;
                float w = float((2 - abs(i)) * (2 - abs(j)));
                cc += w * vec2(dot(s, vec3(-0.168736, -0.331264, 0.5)), dot(s, vec3(0.5, -0.418688, -0.081312)));
            }
        cc /= 16.0;
        float y = dot(rgb, vec3(0.299, 0.587, 0.114));
        rgb = clamp(vec3(y + 1.402 * cc.y, y - 0.344136 * cc.x - 0.714136 * cc.y, y + 1.772 * cc.x), 0.0, 1.0);
    }
    if (SCAN_ON) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float p = fract(v_uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * p);
            rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);
        }
    }
    if (GAMMA_ON) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    frag = vec4(rgb, texture(u_tex, v_uv).a);
}
)";

//---- interpolation ---------------------------------------------------------------------------------------
// Linear (mode 0) or change-adaptive (mode 1) blend of two frames, then the
// present stage's scanlines and gamma.
const char* const GL_FS_INTERP = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform vec4 u_uv_rect;
uniform float u_alpha;
uniform int u_blend_mode;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
out vec4 frag;
void main() {
    vec4 prev = texture(u_prev, v_uv);
    vec4 curr = texture(u_curr, v_uv);
    float a = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(prev.rgb - curr.rgb);
        float change = max(d.r, max(d.g, d.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        a = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    vec4 c = mix(prev, curr, a);
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float p = fract(v_uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * p);
            c.rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);
        }
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    frag = c;
}
)";

//---- geometry --------------------------------------------------------------------------------------------
// The colour code a: a >= 0 is mask + 262,144 x dither + 2 x (depth +
// 65,536 x perspective colour); -1.5 <= a < 0 a depth-clear vertex; a < -1.5
// the far code, whose negated bit pattern is (depth + 2) with the mask bit,
// perspective colour and dither in bits 0..2.
const char* const GL_VS_GEOMETRY = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;
noperspective out vec4 v_col;
smooth out vec3 v_pcol;
flat out int v_cp;
flat out int v_dither;
noperspective out float v_3d;
noperspective out vec2 v_npos;
void main() {
    v_npos = a_pos;
    float a = a_col.a;
    float code = floor(a / 2.0);
    float m = a - 2.0 * code;
    int dither = 0;
    if (a >= 0.0 && code >= 131072.0) { dither = 1; code -= 131072.0; }
    int cp = code >= 65536.0 ? 1 : 0;
    float sz = code - 65536.0 * float(cp);
    bool far_code = a < -1.5;
    if (far_code) {
        uint bits = floatBitsToUint(-a);
        m = float(bits & 1u);
        cp = int((bits >> 1) & 1u);
        dither = int((bits >> 2) & 1u);
        sz = uintBitsToFloat(bits & 0xFFFFFFF8u) - 2.0;
    }
    float zn = 0.0;
    float w = 1.0;
    if (a >= -1.5 && a < 0.0) {
        m = 0.0; zn = 1.0; sz = 0.0; cp = 0;
    } else if (sz > 0.5) {
        zn = 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0) + 256.0);
        if (cp != 0) w = sz / 1024.0;
    }
    v_col = vec4(a_col.rgb, m);
    v_pcol = a_col.rgb;
    v_cp = cp;
    v_dither = dither;
    v_3d = ((a >= 0.0 || far_code) && sz > 0.5) ? 1.0 : 0.0;

    float x = a_pos.x;
    if (u_xscale < 0.0) {
        float s = -u_xscale;
        float h = u_xhalf / s;
        float l = u_xcenter - h;
        float r = u_xcenter + h;
        if (x < l) x = l + (x - l) * s;
        else if (x > r) x = r + (x - r) * s;
    } else {
        x = (x - u_xcenter) * u_xscale + u_xcenter;
    }
    gl_Position = vec4(((x + u_shift + u_xoff) / u_xhalf - 1.0) * w, ((a_pos.y + u_shift) / 256.0 - 1.0) * w,
                       zn * w, w);
}
)";

// With u_bcls set, no colour is produced: the fragment is dropped or writes zero. Class 1 keeps it
// only if u_badd is set or v_3d stays above 0.999, which needs a depth at all the primitive's
// vertices, as v_3d is interpolated from 0 or 1. Otherwise v_cp picks the perspective-correct
// colour, while the mask bit always comes from v_col.a. Dither indexes the 4x4 table by target
// pixel (u_dither 2) or by unscaled position, then cuts to 5 bits: 102 with offset -4 gives
// floor(98 / 8) = 12, with +3 gives floor(105 / 8) = 13. Undithered colour leaves here
// unquantised.
const char* const GL_FS_GEOMETRY = R"(#version 330 core
noperspective in vec4 v_col;
smooth in vec3 v_pcol;
flat in int v_cp;
flat in int v_dither;
noperspective in float v_3d;
noperspective in vec2 v_npos;
uniform int u_bcls;
uniform int u_badd;
uniform int u_dither;
uniform int u_accurate;
out vec4 frag;
const float k_dither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                     -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
void main() {
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_3d > 0.999 || u_badd != 0)) discard;
        frag = vec4(0.0);
        return;
    }
    vec4 c = v_cp != 0 ? vec4(v_pcol, v_col.a) : v_col;
    if (u_dither != 0 && v_dither != 0) {
        ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos))) & 3;
        float d = k_dither[p.y * 4 + p.x];
        vec3 k = clamp(floor((c.rgb * 255.0 + d) / 8.0), 0.0, 31.0);
        c.rgb = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    }
    frag = c;
}
)";

//---- textured ----------------------------------------------------------------------------------------------
const char* const GL_VS_TEXTURED = R"(#version 330 core
#ifdef GL_ARB_explicit_uniform_location
#extension GL_ARB_explicit_uniform_location : enable
#define LOC(n) layout(location = n)
#else
#define LOC(n)
#endif
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_twin;
layout(location = 11) in vec4 a_hd_source;
layout(location = 12) in float a_hd_mode;
layout(location = 13) in float a_filter;
LOC(0) uniform float u_shift;
LOC(1) uniform float u_xoff;
LOC(2) uniform float u_xhalf;
LOC(3) uniform float u_xscale;
LOC(4) uniform float u_xcenter;
LOC(5) uniform float u_zbias;
noperspective out vec2 v_uv_aff;
smooth out vec2 v_uv_persp;
noperspective out vec4 v_col;
smooth out vec3 v_pcol;
noperspective out vec2 v_npos;
noperspective out float v_3d;
flat out int v_persp;
flat out int v_cp;
flat out ivec2 v_tpage;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out ivec4 v_limits;
flat out int v_semi;
flat out int v_dither;
flat out int v_twin;
flat out vec4 v_hd_source;
flat out int v_hd_mode;
flat out int v_filter;
int rnd(float f) { return int(f + 0.5); }
void main() {
    v_uv_aff = a_uv;
    v_uv_persp = a_uv;
    v_col = a_col;
    v_pcol = a_col.rgb;
    v_npos = a_pos;
    v_persp = a_q > 0.0 ? 1 : 0;
    v_tpage = ivec2(rnd(a_tpage.x), rnd(a_tpage.y));
    v_clut = ivec2(rnd(a_clut.x), rnd(a_clut.y));
    v_depth = rnd(a_depth);
    v_raw = rnd(a_raw);
    v_limits = ivec4(floor(a_limits + 0.5));
    int semi = rnd(a_semi);
    v_dither = (semi >> 3) & 1;
    v_semi = semi & 7;
    v_twin = rnd(a_twin);
    v_hd_source = a_hd_source;
    v_hd_mode = rnd(a_hd_mode);
    v_filter = rnd(a_filter);

    float x = a_pos.x;
    if (u_xscale < 0.0) {
        float s = -u_xscale;
        float h = u_xhalf / s;
        float l = u_xcenter - h;
        float r = u_xcenter + h;
        if (x < l) x = l + (x - l) * s;
        else if (x > r) x = r + (x - r) * s;
    } else {
        x = (x - u_xcenter) * u_xscale + u_xcenter;
    }

    // Depth code: 1.0 none; negative -(z + 65536 cp); above 1.5 the far
    // code, the bit pattern of (z + 2) with cp in bit 1.
    float a = a_col.a;
    float sz = 0.0;
    int cp = 0;
    if (a < 0.0) {
        float v = -a;
        cp = v >= 65536.0 ? 1 : 0;
        sz = v - 65536.0 * float(cp);
    } else if (a > 1.5) {
        uint bits = floatBitsToUint(a);
        cp = int((bits >> 1) & 1u);
        sz = uintBitsToFloat(bits & 0xFFFFFFF8u) - 2.0;
    }
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    float z = 0.0;
    if (sz > 0.5) {
        z = 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0) + 256.0);
        if (a_q <= 0.0 && cp != 0) w = sz / 1024.0;
    }
    v_cp = cp;
    v_3d = sz > 0.5 ? 1.0 : 0.0;
    float xn = (x + u_shift + u_xoff) / u_xhalf - 1.0;
    float yn = (a_pos.y + u_shift) / 256.0 - 1.0;
    gl_Position = vec4(xn * w, yn * w, z * w, w);
}
)";

// The console's texel fetch from the raw 16-bit VRAM copy (4-bit and 8-bit
// indexed through the CLUT, 15-bit direct, texture window, texel 0
// transparent), the enhancement samplers, HD replacements, the
// semi-transparency passes and the dual-source blend factor. Built a second
// time with TEX_PLAIN defined: nearest sampling alone, for the batches that
// use nothing else (a software rasteriser runs every branch of a shader for
// every fragment, so the full program costs several times the plain one).
// Its uniforms have fixed locations, shared with the vertex program, so a
// value set by location reaches whichever variant is bound.
const char* const GL_FS_TEXTURED = R"(#version 330 core
#ifdef GL_ARB_explicit_uniform_location
#extension GL_ARB_explicit_uniform_location : enable
#define LOC(n) layout(location = n)
#else
#define LOC(n)
#endif
LOC(6) uniform usampler2D u_vram;
LOC(7) uniform usampler2D u_palette;
LOC(8) uniform sampler2D u_hd_texture;
LOC(9) uniform int u_semipass;
LOC(10) uniform int u_semimode;
LOC(11) uniform int u_maskset;
LOC(12) uniform int u_aniso;
LOC(0) uniform float u_shift;
LOC(13) uniform int u_dither;
LOC(14) uniform int u_accurate;
LOC(15) uniform int u_bcls;
noperspective in vec2 v_uv_aff;
smooth in vec2 v_uv_persp;
noperspective in vec4 v_col;
smooth in vec3 v_pcol;
noperspective in vec2 v_npos;
noperspective in float v_3d;
flat in int v_persp;
flat in int v_cp;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_limits;
flat in int v_semi;
flat in int v_dither;
flat in int v_twin;
flat in vec4 v_hd_source;
flat in int v_hd_mode;
flat in int v_filter;
out vec4 frag;
out vec4 blend_factor;

const float k_dither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                     -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);

uint vram_at(ivec2 p) {
    p = ivec2(p.x & 1023, p.y & 511);
    ivec2 size = textureSize(u_vram, 0);
    if (p.x >= size.x || p.y >= size.y) return 0u;
    return texelFetch(u_vram, p, 0).r;
}
uint palette_at(ivec2 p) {
    p = ivec2(p.x & 1023, p.y & 511);
    ivec2 size = textureSize(u_palette, 0);
    if (p.x >= size.x || p.y >= size.y) return 0u;
    return texelFetch(u_palette, p, 0).r;
}
bool has_window() { return (v_twin & 1023) != 0; }

// The console's texel at integer (u, v).
uint texel(ivec2 uv) {
    int u = uv.x & 255;
    int v = uv.y & 255;
    if (has_window()) {
        int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
        u = (u & ~(mx * 8)) | ((ox & mx) * 8);
        v = (v & ~(my * 8)) | ((oy & my) * 8);
    } else {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    if (v_depth == 0) {
        uint w = vram_at(v_tpage + ivec2(u >> 2, v));
        int index = int((w >> uint((u & 3) * 4)) & 15u);
        return palette_at(v_clut + ivec2(index, 0));
    }
    if (v_depth == 1) {
        uint w = vram_at(v_tpage + ivec2(u >> 1, v));
        int index = int((w >> uint((u & 1) * 8)) & 255u);
        return palette_at(v_clut + ivec2(index, 0));
    }
    return vram_at(v_tpage + ivec2(u, v));
}
// Clamped into the limits before the wrap, so a footprint left of u = 0 never reads u = 255.
uint stable_texel(ivec2 p) {
    if (!has_window()) p = clamp(p, v_limits.xy, v_limits.zw);
    return texel(p);
}
vec3 tcol(uint t) {
    vec3 k = vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u));
    return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
}
bool tstp(uint t) { return (t & 0x8000u) != 0u; }

vec4 stable_bilinear(vec2 uv, bool stp) {
    vec2 p = uv - 0.5;
    vec2 f = fract(p);
    ivec2 b = ivec2(floor(p));
    vec4 acc = vec4(0.0);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            uint t = stable_texel(b + ivec2(i, j));
            float w = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
            if (t != 0u && tstp(t) == stp) acc += vec4(tcol(t), 1.0) * w;
        }
    return acc;
}

float yuv_dist(uint p, uint q) {
    vec3 d = tcol(p) - tcol(q);
    float y = dot(d, vec3(0.299, 0.587, 0.114));
    float u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + (((p == 0u) != (q == 0u)) ? 64.0 : 0.0);
}

// The replacement texel at uv, nearest.
vec4 hd_nearest(vec2 uv) {
    ivec2 p = ivec2(floor(uv)) & 255;
    vec2 f = fract(uv);
    if (has_window()) {
        int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
        p.x = (p.x & ~(mx * 8)) | ((ox & mx) * 8);
        p.y = (p.y & ~(my * 8)) | ((oy & my) * 8);
    } else {
        ivec2 q = clamp(p, v_limits.xy, v_limits.zw);
        if (q.x > p.x) f.x = 0.0; else if (q.x < p.x) f.x = 0.999;
        if (q.y > p.y) f.y = 0.0; else if (q.y < p.y) f.y = 0.999;
        p = q;
    }
    vec2 size = vec2(textureSize(u_hd_texture, 0));
    vec2 t = (vec2(p) + f - v_hd_source.xy) / v_hd_source.zw;
    ivec2 tp = clamp(ivec2(floor(t * size)), ivec2(0), ivec2(size) - 1);
    return texelFetch(u_hd_texture, tp, 0);
}
vec4 hd_filtered(vec2 uv, vec2 dx, vec2 dy) {
    if (has_window() || uv.x < 0.0 || uv.y < 0.0 || uv.x >= 256.0 || uv.y >= 256.0) return hd_nearest(uv);
    vec2 size = vec2(textureSize(u_hd_texture, 0));
    vec2 lo = (vec2(v_limits.xy) - v_hd_source.xy) / v_hd_source.zw + 0.5 / size;
    vec2 hi = (vec2(v_limits.zw) + 1.0 - v_hd_source.xy) / v_hd_source.zw - 0.5 / size;
    vec2 t = clamp((uv - v_hd_source.xy) / v_hd_source.zw, lo, max(lo, hi));
    return textureGrad(u_hd_texture, t, dx / v_hd_source.zw, dy / v_hd_source.zw);
}

void main() {
    vec2 uv = v_persp != 0 ? v_uv_persp : v_uv_aff;
    vec3 rgb = vec3(0.0);
    bool stp = false;
#ifdef TEX_PLAIN
    // The plain variant: nearest sampling, no LOD, no replacement texture.
    {
        uint t = texel(ivec2(floor(uv)));
        if (t == 0u) discard;
        stp = tstp(t);
        rgb = tcol(t);
    }
#else
    vec2 dx = dFdx(uv);
    vec2 dy = dFdy(uv);
    vec2 uv0 = uv, dx0 = dx, dy0 = dy;
    int mode = v_filter & 15;
    bool lod = (v_filter & 16) != 0;

    if (v_hd_mode == 5) {
        vec2 hs = vec2(textureSize(u_hd_texture, 0)) / v_hd_source.zw;
        vec2 fx = abs(dx) * hs, fy = abs(dy) * hs;
        int n = int(clamp(ceil(max(max(fx.x + fy.x, fx.y + fy.y), 1.0)), 1.0, 4.0));
        vec3 sum = vec3(0.0);
        int hits = 0;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                vec2 o = dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
                vec4 s = hd_nearest(uv + o);
                if (s.a < 0.5) continue;
                uint t = palette_at(v_clut + ivec2(int(floor(s.r * 255.0 + 0.5)), 0));
                if (t == 0u) continue;
                if (hits == 0) stp = tstp(t);
                sum += tcol(t);
                hits++;
            }
        if (hits * 2 < n * n) discard;
        rgb = sum / float(hits);
    } else if (v_hd_mode != 0) {
        vec4 s = mode != 0 ? hd_filtered(uv, dx, dy) : hd_nearest(uv);
        rgb = s.rgb;
        if (v_hd_mode == 1) {
            uint t = texel(ivec2(floor(uv)));
            if (s.a == 0.0 || t == 0u) discard;
            stp = tstp(t);
        } else if (v_hd_mode == 2) {
            if (s.a < 128.0 / 255.0) discard;
            stp = false;
        } else if (v_hd_mode == 4) {
            if (s.a == 0.0) discard;
            stp = s.a < 1.0;
        } else {
            stp = s.a <= 242.0 / 255.0;
            if (s == vec4(0.0) || (!stp && rgb == vec3(0.0))) discard;
        }
    } else if (mode == 3) {
        ivec2 e = ivec2(floor(uv));
        uint E = stable_texel(e);
        if (E == 0u) discard;
        stp = tstp(E);
        rgb = tcol(E);
        vec2 f = fract(uv);
        ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
        vec2 l = vec2(s.x == 1 ? f.x : 1.0 - f.x, s.y == 1 ? f.y : 1.0 - f.y);
        vec2 fw = abs(dx) + abs(dy);
        if (max(fw.x, fw.y) < 0.5) {
            uint t10 = stable_texel(e + ivec2(s.x, 0)), t01 = stable_texel(e + ivec2(0, s.y));
            if (E != t10 && E != t01) {
                uint t11 = stable_texel(e + s), t1m = stable_texel(e + ivec2(s.x, -s.y));
                uint tm1 = stable_texel(e + ivec2(-s.x, s.y)), t02 = stable_texel(e + ivec2(0, 2 * s.y));
                uint t20 = stable_texel(e + ivec2(2 * s.x, 0)), tm0 = stable_texel(e + ivec2(-s.x, 0));
                uint t12 = stable_texel(e + ivec2(s.x, 2 * s.y)), t21 = stable_texel(e + ivec2(2 * s.x, s.y));
                uint t0m = stable_texel(e + ivec2(0, -s.y));
                float we = yuv_dist(E, t1m) + yuv_dist(E, tm1) + yuv_dist(t11, t02) + yuv_dist(t11, t20) +
                           4.0 * yuv_dist(t01, t10);
                float wi = yuv_dist(t01, tm0) + yuv_dist(t01, t12) + yuv_dist(t10, t21) + yuv_dist(t10, t0m) +
                           4.0 * yuv_dist(E, t11);
                if (we < wi) {
                    uint P = yuv_dist(E, t10) <= yuv_dist(E, t01) ? t10 : t01;
                    if (P != 0u) {
                        float a = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
                        rgb = mix(tcol(E), tcol(P), a);
                    }
                }
            }
        }
    } else if (mode == 2) {
        uv += u_shift;
        uint t = stable_texel(ivec2(floor(uv)));
        if (t == 0u) discard;
        stp = tstp(t);
        float lx = length(dx), ly = length(dy);
        vec2 ddx = dx * min(1.0, 8.0 / max(lx, 0.001));
        vec2 ddy = dy * min(1.0, 8.0 / max(ly, 0.001));
        int nx = int(clamp(ceil(lx), 1.0, 4.0)), ny = int(clamp(ceil(ly), 1.0, 4.0));
        vec4 sum = vec4(0.0);
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++)
                sum += stable_bilinear(uv + ddx * ((float(x) + 0.5) / float(nx) - 0.5) +
                                       ddy * ((float(y) + 0.5) / float(ny) - 0.5), stp);
        rgb = sum.a > 0.00001 ? sum.rgb / sum.a : tcol(t);
    } else if (mode == 1) {
        uv += u_shift;
        float iu = floor(uv.x), iv = floor(uv.y);
        float fx = uv.x - iu - 0.5, fy = uv.y - iv - 0.5;
        int sx = fx < 0.0 ? -1 : 1, sy = fy < 0.0 ? -1 : 1;
        fx = abs(fx);
        fy = abs(fy);
        ivec2 b = ivec2(int(iu), int(iv));
        uint c00 = texel(b);
        if (c00 == 0u) discard;
        uint c10 = texel(b + ivec2(sx, 0)), c01 = texel(b + ivec2(0, sy)), c11 = texel(b + ivec2(sx, sy));
        float w00 = (1.0 - fx) * (1.0 - fy);
        float w10 = c10 != 0u ? fx * (1.0 - fy) : 0.0;
        float w01 = c01 != 0u ? (1.0 - fx) * fy : 0.0;
        float w11 = c11 != 0u ? fx * fy : 0.0;
        float ws = w00 + w10 + w01 + w11;
        rgb = (tcol(c00) * w00 + tcol(c10) * w10 + tcol(c01) * w01 + tcol(c11) * w11) / ws;
        float sm = (float(tstp(c00)) * w00 + float(tstp(c10)) * w10 + float(tstp(c01)) * w01 +
                    float(tstp(c11)) * w11) / ws;
        stp = sm >= 0.5;
    } else {
        uint t = texel(ivec2(floor(uv)));
        if (t == 0u) discard;
        stp = tstp(t);
        rgb = tcol(t);
    }

    if (lod && v_hd_mode == 0) {
        float lx = length(dx0), ly = length(dy0);
        vec2 axis = lx >= ly ? dx0 : dy0;
        float major = max(lx, ly);
        float minor = max(min(lx, ly), 1.0);
        if (major > 1.0) {
            int n = int(clamp(ceil(major / minor), 1.0, float(max(u_aniso, 1))));
            float box = max(minor, major / float(n));
            int k = int(clamp(ceil(box), 1.0, 8.0));
            while (k > 1 && n * k * k > 64) k--;
            vec2 bx = lx < 1e-6 ? vec2(box, 0.0) : normalize(dx0) * box;
            vec2 by = ly < 1e-6 ? vec2(0.0, box) : normalize(dy0) * box;
            vec3 sum = vec3(0.0);
            int added = 0;
            for (int t = 0; t < n; t++) {
                vec2 centre = uv0 + axis * ((float(t) + 0.5) / float(n) - 0.5);
                for (int j = 0; j < k; j++)
                    for (int i = 0; i < k; i++) {
                        vec2 o = bx * ((float(i) + 0.5) / float(k) - 0.5) + by * ((float(j) + 0.5) / float(k) - 0.5);
                        uint s = stable_texel(ivec2(floor(centre + o)));
                        if (s != 0u && tstp(s) == stp) { sum += tcol(s); added++; }
                    }
            }
            if (added > 0) rgb = sum / float(added);
        }
    }
#endif

    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_3d > 0.999 || (stp && (v_semi == 2 || v_semi == 4)))) discard;
        if (u_bcls == 2 && stp && v_semi > 0) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;
    if (v_raw == 0) {
        vec3 m = v_cp != 0 ? v_pcol : v_col.rgb;
        rgb = clamp(rgb * m * 2.0, 0.0, 1.0);
    }
    if (u_dither != 0 && v_dither != 0) {
        ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos))) & 3;
        float d = k_dither[p.y * 4 + p.x];
        vec3 k = clamp(floor((rgb * 255.0 + d) / 8.0), 0.0, 31.0);
        rgb = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    }
    float factor = 0.0;
    if (u_semimode == 4 && v_semi > 0 && stp) {
        factor = v_semi == 1 ? 0.5 : 1.0;
        if (v_semi == 1) rgb *= 0.5;
        else if (v_semi == 4) rgb *= 0.25;
    }
    frag = vec4(rgb, (stp || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";

//---- blit ----------------------------------------------------------------------------------------------------
const char* const GL_VS_BLIT = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The blit vertex stage for a target that covers only a band of columns: u_xoff moves the band's
// left edge to 0 and u_xhalf is half its width, so it must not be zero. With u_shift 0, u_xoff
// -320 and u_xhalf 160, x = 320 lands at -1 and x = 640 at +1. Rows still span the full 512.
// Offset 0 and half width 512 give the same result as GL_VS_BLIT. The mapping has to match the
// geometry and textured vertex stages, which use the same formula once u_xscale is 1, or copied
// rectangles would not line up with drawn ones.
const char* const GL_VS_BLIT_WINDOW = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// u_src_div is the target's scale for a native-resolution source and 1 for a
// source at the target's scale; u_stp_pass 1 drops texels with the mask bit,
// 2 those without. Fragment centres lie at x + 0.5, so floor((x + 0.5) / S)
// is x / S exactly; the float divide runs vectorised in a software
// rasteriser, where an integer divide runs one lane at a time.
const char* const GL_FS_BLIT = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 p = ivec2(floor(gl_FragCoord.xy / float(max(u_src_div, 1))));
    vec4 c = texelFetch(u_src, p + u_src_off, 0);
    bool stp = c.a >= 0.5;
    if (u_stp_pass == 1 && stp) discard;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

//---- pack ------------------------------------------------------------------------------------------------------
// The top-left texel of each S x S block back to a 15-bit word with the mask
// bit in bit 15: (8-bit value + 0.5) >> 3 recovers k from k/31 and from 8k/255.
const char* const GL_FS_PACK = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uint r = uint(c.r * 255.0 + 0.5) >> 3;
    uint g = uint(c.g * 255.0 + 0.5) >> 3;
    uint b = uint(c.b * 255.0 + 0.5) >> 3;
    o_pix = r | (g << 5) | (b << 10) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

//---- stencil ---------------------------------------------------------------------------------------------------
// Keeps the pixels whose mask bit is set, for the caller's stencil operation
// to mark; colour writes are masked by the caller.
const char* const GL_FS_STENCIL = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0);
    if (c.a < 0.5) discard;
    frag = vec4(0.0);
}
)";
