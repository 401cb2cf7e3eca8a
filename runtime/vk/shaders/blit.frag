#version 450
// Copies source texels exactly: target pixel / divisor + offset. The pass
// keeps the texels whose mask bit is clear (1) or set (2); the written mask
// bit is the source's, or 1 with set_mask.
layout(set = 0, binding = 0) uniform sampler2D u_src;

layout(push_constant) uniform BlitPush {
    float bias;
    int pass;
    int set_mask;
    int divisor;
    ivec2 src_offset;
    layout(offset = 32) ivec4 rect;
} pc;

layout(location = 0) out vec4 o_col;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) / pc.divisor + pc.src_offset;
    vec4 c = texelFetch(u_src, p, 0);
    if (pc.pass == 1 && c.a >= 0.5) discard;
    if (pc.pass == 2 && c.a < 0.5) discard;
    o_col = vec4(c.rgb, (c.a >= 0.5 || pc.set_mask != 0) ? 1.0 : 0.0);
}
