#version 450
// Textured primitives. A positive perspective weight w scales the clip
// position by 1/w (the projected position stays the same), so the
// perspective-correct copy of u, v interpolates in 1/w; the affine copy does
// not. The texture page, palette, mode and clamp rectangle reach the
// fragment stage as flat integers.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_page;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_mode;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_lim;
layout(location = 8) in float a_w;

layout(push_constant) uniform TexPush {
    float bias;
    float x_offset;
    float half_width;
    int pass;
    int set_mask;
    int filter_on;
    layout(offset = 32) ivec4 window;
} pc;

layout(location = 0) noperspective out vec2 v_uv_affine;
layout(location = 1) smooth out vec2 v_uv_persp;
layout(location = 2) noperspective out vec4 v_col;
layout(location = 3) flat out ivec2 v_page;
layout(location = 4) flat out ivec2 v_clut;
layout(location = 5) flat out int v_mode;
layout(location = 6) flat out int v_raw;
layout(location = 7) flat out ivec4 v_lim;
layout(location = 8) flat out int v_persp;

void main()
{
    vec2 ndc = vec2((a_pos.x + pc.bias + pc.x_offset) / pc.half_width - 1.0,
                    (a_pos.y + pc.bias) * (1.0 / 256.0) - 1.0);
    if (a_w > 0.0) {
        gl_Position = vec4(ndc / a_w, 0.0, 1.0 / a_w);
        v_persp = 1;
    } else {
        gl_Position = vec4(ndc, 0.0, 1.0);
        v_persp = 0;
    }
    v_uv_affine = a_uv;
    v_uv_persp = a_uv;
    v_col = a_col;
    v_page = ivec2(a_page + 0.5);
    v_clut = ivec2(a_clut + 0.5);
    v_mode = int(a_mode + 0.5);
    v_raw = int(a_raw + 0.5);
    v_lim = ivec4(floor(a_lim + 0.5));
}
