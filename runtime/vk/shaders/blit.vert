#version 450
// A VRAM rectangle as two triangles from the vertex index alone.
layout(push_constant) uniform BlitPush {
    float bias;
    int pass;
    int set_mask;
    int divisor;
    ivec2 src_offset;
    layout(offset = 32) ivec4 rect;
} pc;

const vec2 k_corner[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));

void main()
{
    vec2 st = k_corner[gl_VertexIndex];
    float x = mix(float(pc.rect.x), float(pc.rect.z), st.x);
    float y = mix(float(pc.rect.y), float(pc.rect.w), st.y);
    gl_Position = vec4((x + pc.bias) * (1.0 / 512.0) - 1.0, (y + pc.bias) * (1.0 / 256.0) - 1.0, 0.0, 1.0);
}
