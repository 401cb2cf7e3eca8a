#version 450
// Console texturing from the raw mirror (native 16-bit VRAM words): 4- and
// 8-bit texels through their palette, 15-bit texels direct, the texture
// window or the clamp rectangle, texel 0x0000 transparent, modulation by the
// vertex colour (128 neutral), and the pass split by the texel's STP bit.
// All reads are exact integer fetches; bilinear filtering is made here from
// four of them with transparent texels left out of the weights.
layout(set = 0, binding = 0) uniform usampler2D u_raw;

layout(push_constant) uniform TexPush {
    float bias;
    float x_offset;
    float half_width;
    int pass;
    int set_mask;
    int filter_on;
    layout(offset = 32) ivec4 window;
} pc;

layout(location = 0) noperspective in vec2 v_uv_affine;
layout(location = 1) smooth in vec2 v_uv_persp;
layout(location = 2) noperspective in vec4 v_col;
layout(location = 3) flat in ivec2 v_page;
layout(location = 4) flat in ivec2 v_clut;
layout(location = 5) flat in int v_mode;
layout(location = 6) flat in int v_raw;
layout(location = 7) flat in ivec4 v_lim;
layout(location = 8) flat in int v_persp;

layout(location = 0) out vec4 o_col;

uint raw_at(int x, int y) { return texelFetch(u_raw, ivec2(x & 1023, y & 511), 0).r; }

uint texel(int u, int v)
{
    u &= 255;
    v &= 255;
    if (pc.window.x != 0 || pc.window.y != 0) {
        u = (u & ~(pc.window.x * 8)) | ((pc.window.z & pc.window.x) * 8);
        v = (v & ~(pc.window.y * 8)) | ((pc.window.w & pc.window.y) * 8);
    } else {
        u = clamp(u, v_lim.x, v_lim.z);
        v = clamp(v, v_lim.y, v_lim.w);
    }
    if (v_mode == 0) {
        uint word = raw_at(v_page.x + (u >> 2), v_page.y + v);
        int index = int((word >> uint((u & 3) * 4)) & 15u);
        return raw_at(v_clut.x + index, v_clut.y);
    }
    if (v_mode == 1) {
        uint word = raw_at(v_page.x + (u >> 1), v_page.y + v);
        int index = int((word >> uint((u & 1) * 8)) & 255u);
        return raw_at(v_clut.x + index, v_clut.y);
    }
    return raw_at(v_page.x + u, v_page.y + v);
}

vec3 colour_of(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) / 31.0; }

void main()
{
    vec2 uv = v_persp != 0 ? v_uv_persp : v_uv_affine;
    vec3 colour;
    bool stp;
    if (pc.filter_on == 0) {
        uint t = texel(int(floor(uv.x)), int(floor(uv.y)));
        if (t == 0u) discard;
        colour = colour_of(t);
        stp = (t & 0x8000u) != 0u;
    } else {
        vec2 p = uv + vec2(pc.bias);
        int iu = int(floor(p.x)), iv = int(floor(p.y));
        float fu = p.x - float(iu) - 0.5, fv = p.y - float(iv) - 0.5;
        int su = fu < 0.0 ? -1 : 1, sv = fv < 0.0 ? -1 : 1;
        uint t00 = texel(iu, iv), t10 = texel(iu + su, iv);
        uint t01 = texel(iu, iv + sv), t11 = texel(iu + su, iv + sv);
        if (t00 == 0u) discard;
        float au = abs(fu), av = abs(fv);
        float w00 = (1.0 - au) * (1.0 - av);
        float w10 = t10 == 0u ? 0.0 : au * (1.0 - av);
        float w01 = t01 == 0u ? 0.0 : (1.0 - au) * av;
        float w11 = t11 == 0u ? 0.0 : au * av;
        float sum = w00 + w10 + w01 + w11;
        colour = (colour_of(t00) * w00 + colour_of(t10) * w10 + colour_of(t01) * w01 + colour_of(t11) * w11) / sum;
        float s = (float(t00 >> 15) * w00 + float(t10 >> 15) * w10 + float(t01 >> 15) * w01 +
                   float(t11 >> 15) * w11) / sum;
        stp = s >= 0.5;
    }
    if (pc.pass == 1 && stp) discard;
    if (pc.pass == 2 && !stp) discard;
    if (v_raw == 0) colour = clamp(colour * v_col.rgb * 2.0, 0.0, 1.0);
    o_col = vec4(colour, (stp || pc.set_mask == 1) ? 1.0 : 0.0);
}
